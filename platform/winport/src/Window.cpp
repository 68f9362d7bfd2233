#include "winport/Window.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/Sync.h"

namespace {

struct WindowRec {
  bool foreign = false;
  std::thread::id owner;
  DWORD thread_id = 0;
  DWORD process_id = 0;
  std::shared_ptr<winport::LoopPoster> poster;
  WNDPROC proc = nullptr;
  std::atomic<LONG_PTR> user_data{0};
  std::function<bool()> alive;             // foreign handles only
  std::map<UINT_PTR, uint64_t> timers;     // window timer id -> loop timer id; owner thread only
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroying{false};     // DestroyWindow has begun (WM_DESTROY may be running)
};

// Thread timers, by the id SetTimer returned. Only these ids are answered by SetTimer(NULL, id)
// and KillTimer(NULL, id), and only on the thread that made them: the loop's other timers (window
// timers, WTimer) share its id space and must never be reset or killed through a thread timer id.
// The loop's tick task owns the record; when the timer is killed or its loop ends, the record
// leaves the table. The table lives in Tables, which outlives every thread, so that KillTimer at
// exit is safe.
struct ThreadTimer {
  TIMERPROC proc = nullptr;  // owner thread only
  UINT_PTR id = 0;
  ~ThreadTimer();
};

struct Tables {
  winport::Mutex mu;
  std::unordered_map<HWND, std::shared_ptr<WindowRec>> windows QX_GUARDED_BY(mu);
  std::map<std::wstring, WNDCLASSEXW> classes QX_GUARDED_BY(mu);
  uintptr_t next_handle QX_GUARDED_BY(mu) = 0x10000;
  ATOM next_atom QX_GUARDED_BY(mu) = 0xC000;
  struct ThreadTimerEntry {
    std::thread::id owner;
    std::weak_ptr<ThreadTimer> timer;
  };
  std::unordered_map<UINT_PTR, ThreadTimerEntry> thread_timers QX_GUARDED_BY(mu);
};

Tables& T() {
  static Tables* tables = new Tables();  // never destroyed: handles may be asked about at exit
  return *tables;
}

std::shared_ptr<WindowRec> Find(HWND hwnd) {
  winport::MutexLock lock(T().mu);
  auto it = T().windows.find(hwnd);
  return it == T().windows.end() ? nullptr : it->second;
}

ThreadTimer::~ThreadTimer() {
  winport::MutexLock lock(T().mu);
  T().thread_timers.erase(id);
}

// This thread's live thread timer of |id|, or null.
std::shared_ptr<ThreadTimer> FindThreadTimer(UINT_PTR id) {
  winport::MutexLock lock(T().mu);
  auto it = T().thread_timers.find(id);
  if (it == T().thread_timers.end() || it->second.owner != std::this_thread::get_id()) return nullptr;
  return it->second.timer.lock();
}

HWND AddWindow(std::shared_ptr<WindowRec> rec) {
  winport::MutexLock lock(T().mu);
  T().next_handle += 0x10;  // handles are never reused, so a stale one never names a new window
  HWND hwnd = reinterpret_cast<HWND>(T().next_handle);
  T().windows.emplace(hwnd, std::move(rec));
  return hwnd;
}

DWORD ThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// A window counts as alive until it is destroyed or the thread that owns it has ended.
bool Alive(const WindowRec& rec) {
  if (rec.foreign) return rec.alive && rec.alive();
  return !rec.destroyed.load() && rec.poster && rec.poster->Alive();
}


void Dispatch(HWND hwnd, const std::shared_ptr<WindowRec>& rec, UINT msg, WPARAM wp, LPARAM lp) {
  if (!rec->destroyed.load() && rec->proc) rec->proc(hwnd, msg, wp, lp);
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
  if (!hwnd) {
    // A thread timer: a live thread timer id of this thread is restarted (with the new callback,
    // when one is given), otherwise a new id is made.
    if (id != 0) {
      if (std::shared_ptr<ThreadTimer> live = FindThreadTimer(id)) {
        if (loop.ResetTimer(id, elapse_ms)) {
          if (proc) live->proc = proc;
          return id;
        }
      }
    }
    if (!proc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto timer = std::make_shared<ThreadTimer>();
    timer->proc = proc;
    uint64_t new_id = loop.AddTimer(elapse_ms, [timer] {
      timer->proc(nullptr, WM_TIMER, timer->id, GetTickCount());
    });
    timer->id = static_cast<UINT_PTR>(new_id);
    {
      winport::MutexLock lock(T().mu);
      T().thread_timers[timer->id] = Tables::ThreadTimerEntry{std::this_thread::get_id(), timer};
    }
    return timer->id;
  }
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || rec->foreign || rec->owner != std::this_thread::get_id()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto old = rec->timers.find(id);
  if (old != rec->timers.end()) loop.CancelTimer(old->second);
  std::weak_ptr<WindowRec> weak = rec;
  uint64_t loop_id = loop.AddTimer(elapse_ms, [weak, hwnd, id, proc] {
    std::shared_ptr<WindowRec> r = weak.lock();
    if (!r || r->destroyed.load()) return;
    if (proc) {
      proc(hwnd, WM_TIMER, id, GetTickCount());
    } else {
      Dispatch(hwnd, r, WM_TIMER, id, 0);
    }
  });
  rec->timers[id] = loop_id;
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  winport::MessageLoop* loop = winport::MessageLoop::Current();
  if (!loop) return FALSE;
  if (!hwnd) {
    if (!FindThreadTimer(id)) return FALSE;
    // Cancelling drops the loop's task, whose record then leaves the table.
    return loop->CancelTimer(id) ? TRUE : FALSE;
  }
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || rec->owner != std::this_thread::get_id()) return FALSE;
  auto it = rec->timers.find(id);
  if (it == rec->timers.end()) return FALSE;
  loop->CancelTimer(it->second);
  rec->timers.erase(it);
  return TRUE;
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  winport::MutexLock lock(T().mu);
  std::wstring name = wc->lpszClassName;
  if (T().classes.count(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WNDCLASSEXW copy = *wc;
  copy.lpszClassName = nullptr;  // the key holds the name; the caller's buffer may go away
  T().classes.emplace(std::move(name), copy);
  return ++T().next_atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  if (!class_name) return FALSE;
  winport::MutexLock lock(T().mu);
  if (T().classes.erase(class_name) == 0) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

HWND CreateWindowExW(DWORD, LPCWSTR class_name, LPCWSTR, DWORD, int, int, int, int, HWND, void*,
                     HINSTANCE, LPVOID) {
  if (!class_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WNDPROC proc = nullptr;
  {
    winport::MutexLock lock(T().mu);
    auto it = T().classes.find(class_name);
    if (it == T().classes.end()) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    proc = it->second.lpfnWndProc;
  }
  auto rec = std::make_shared<WindowRec>();
  rec->owner = std::this_thread::get_id();
  rec->thread_id = ThreadId();
  rec->process_id = static_cast<DWORD>(getpid());
  rec->poster = winport::MessageLoop::ForCurrentThread().Poster();
  rec->proc = proc;
  return AddWindow(std::move(rec));
}

BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || rec->foreign || rec->owner != std::this_thread::get_id()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A procedure that destroys its window again while handling WM_DESTROY gets FALSE instead of
  // recursing without end.
  if (rec->destroying.exchange(true)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Dispatch(hwnd, rec, WM_DESTROY, 0, 0);
  rec->destroyed.store(true);
  if (winport::MessageLoop* loop = winport::MessageLoop::Current()) {
    for (const auto& [id, loop_id] : rec->timers) loop->CancelTimer(loop_id);
  }
  rec->timers.clear();
  winport::MutexLock lock(T().mu);
  T().windows.erase(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  return rec && Alive(*rec) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || rec->foreign || rec->destroyed.load()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::weak_ptr<WindowRec> weak = rec;
  return rec->poster->Post([weak, hwnd, msg, wparam, lparam] {
    if (std::shared_ptr<WindowRec> r = weak.lock()) Dispatch(hwnd, r, msg, wparam, lparam);
  }) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || rec->foreign || rec->destroyed.load() || !rec->proc) return 0;
  if (rec->owner == std::this_thread::get_id()) return rec->proc(hwnd, msg, wparam, lparam);
  struct Wait {
    winport::Mutex mu;
    winport::ConditionVariable cv;
    bool done QX_GUARDED_BY(mu) = false;
    LRESULT result QX_GUARDED_BY(mu) = 0;
  };
  auto wait = std::make_shared<Wait>();
  // Releases the sender when the task has run, and also when it is dropped unrun because the
  // owner's loop went away with the message still queued.
  struct Release {
    std::shared_ptr<Wait> wait;
    ~Release() {
      winport::MutexLock lock(wait->mu);
      wait->done = true;
      wait->cv.notify_all();
    }
  };
  auto release = std::make_shared<Release>(Release{wait});
  std::weak_ptr<WindowRec> weak = rec;
  bool posted = rec->poster->Post([release, weak, hwnd, msg, wparam, lparam] {
    LRESULT r = 0;
    if (std::shared_ptr<WindowRec> w = weak.lock()) {
      if (!w->destroyed.load() && w->proc) r = w->proc(hwnd, msg, wparam, lparam);
    }
    winport::MutexLock lock(release->wait->mu);
    release->wait->result = r;
  });
  release.reset();
  if (!posted) return 0;
  winport::MutexLock lock(wait->mu);
  while (!wait->done) wait->cv.wait(lock);
  return wait->result;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || index != GWLP_USERDATA) {
    SetLastError(rec ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return rec->user_data.exchange(value);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  if (!rec || index != GWLP_USERDATA) {
    SetLastError(rec ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return rec->user_data.load();
}

LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
  return SetWindowLongPtrW(hwnd, index, value);
}

LONG_PTR GetWindowLongW(HWND hwnd, int index) { return GetWindowLongPtrW(hwnd, index); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  std::shared_ptr<WindowRec> rec = Find(hwnd);
  bool live = rec && Alive(*rec);
  if (!live) {
    if (process_id) *process_id = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (process_id) *process_id = rec->process_id;
  return rec->foreign ? 1 : rec->thread_id;
}

HMODULE GetModuleHandleW(LPCWSTR) {
  static int module_marker;
  return reinterpret_cast<HMODULE>(&module_marker);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return ThreadId(); }

namespace winport {

HWND RegisterForeignWindow(DWORD process_id, std::function<bool()> alive) {
  auto rec = std::make_shared<WindowRec>();
  rec->foreign = true;
  rec->process_id = process_id;
  rec->alive = std::move(alive);
  return AddWindow(std::move(rec));
}

void UnregisterForeignWindow(HWND hwnd) {
  winport::MutexLock lock(T().mu);
  auto it = T().windows.find(hwnd);
  if (it != T().windows.end() && it->second->foreign) T().windows.erase(it);
}

}  // namespace winport
