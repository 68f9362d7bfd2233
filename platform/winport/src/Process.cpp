#include "winport/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <thread>
#include <unordered_map>

#include "ProcessInternal.h"
#include "winport/Clock.h"
#include "winport/Environment.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"
#include "winport/Sync.h"

namespace winport {
namespace proc {

ProcessObject::~ProcessObject() {
  if (pidfd_ >= 0) close(pidfd_);
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int PidfdSignal(int pidfd, pid_t pid, int sig) {
#ifdef SYS_pidfd_send_signal
  if (pidfd >= 0) return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
#endif
  return kill(pid, sig);
}

bool ReadExe(pid_t pid, std::string* exe) {
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
  char buf[PATH_MAX];
  ssize_t n = readlink(link, buf, sizeof buf - 1);
  if (n <= 0) return false;
  exe->assign(buf, static_cast<size_t>(n));
  static const char kDeleted[] = " (deleted)";
  const size_t dl = sizeof kDeleted - 1;
  if (exe->size() > dl && exe->compare(exe->size() - dl, dl, kDeleted) == 0) exe->resize(exe->size() - dl);
  return true;
}

namespace {

// ---- The reaper: one thread waits on the pidfds of the children winport started and reaps
// exactly those pids, so other code's waitpid on its own children keeps working.
class Reaper {
 public:
  std::shared_ptr<ChildState> Watch(pid_t pid) {
    auto state = std::make_shared<ChildState>();
    int fd = PidfdOpen(pid);
    winport::MutexLock lock(mu_);
    if (fd >= 0 && EnsureThread()) {
      children_[fd] = {pid, state};
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) == 0) return state;
      children_.erase(fd);
    }
    if (fd >= 0) close(fd);
    // No pidfds: a thread of its own waits for this child to end (without reaping it), then
    // reaps it like the epoll thread does.
    std::thread([pid, state] {
      siginfo_t info;
      int r;
      do {
        r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
      } while (r < 0 && errno == EINTR);
      Reap(pid, state, [] {});
    }).detach();
    return state;
  }

 private:
  struct Child {
    pid_t pid;
    std::shared_ptr<ChildState> state;
  };

  // Reaps |pid| when it has ended. The state's lock is held across waitpid, so that code which
  // signals the child under that lock while it is not marked ended cannot reach a reused pid.
  // |release| runs before waiters are told, so a waiter never sees the child's pidfd still open.
  // Returns false when the child is still running.
  template <typename Release>
  static bool Reap(pid_t pid, const std::shared_ptr<ChildState>& state, Release release) {
    winport::MutexLock lock(state->mu);
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    release();
    state->exited = true;
    state->exit_code = 0;  // reaped by someone else (r < 0): the code is lost
    if (r == pid && WIFEXITED(status)) state->exit_code = WEXITSTATUS(status);
    if (r == pid && WIFSIGNALED(status)) state->exit_code = 128 + WTERMSIG(status);
    state->cv.notify_all();
    return true;
  }

  bool EnsureThread() QX_REQUIRES(mu_) {
    if (epfd_ >= 0) return true;
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epfd_ < 0) return false;
    // The thread waits on its own copy: the descriptor never changes once made.
    std::thread([this, epfd = epfd_] { Run(epfd); }).detach();
    return true;
  }

  void Run(int epfd) {
    epoll_event events[16];
    for (;;) {
      int n = epoll_wait(epfd, events, 16, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        Child child;
        {
          winport::MutexLock lock(mu_);
          auto it = children_.find(fd);
          if (it == children_.end()) continue;
          child = it->second;
        }
        Reap(child.pid, child.state, [this, fd] {  // nothing when the child is not yet reapable
          winport::MutexLock lock(mu_);
          epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
          children_.erase(fd);
          close(fd);
        });
      }
    }
  }

  winport::Mutex mu_;
  int epfd_ QX_GUARDED_BY(mu_) = -1;
  std::unordered_map<int, Child> children_ QX_GUARDED_BY(mu_);
};

Reaper& reaper() {
  static Reaper* r = new Reaper();  // its thread runs to process exit
  return *r;
}

}  // namespace

std::shared_ptr<ChildState> WatchChild(pid_t pid) { return reaper().Watch(pid); }

// ---- Snapshots

std::wstring FoldCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

namespace {

// |dir| as an absolute native path ("/..." with "/" or "\\" separators) with single "/"
// separators and no trailing one, when it has no "." or ".." component; empty otherwise.
std::string PlainNativeDir(const std::wstring& dir) {
  if (dir.empty() || dir[0] != L'/') return {};
  const std::string text = text::WideToUtf8(dir);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("/\\", i);
    if (j == std::string::npos) j = text.size();
    const std::string comp = text.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    if (comp == "." || comp == ".." || comp.find('\0') != std::string::npos) return {};
    out += "/" + comp;
  }
  return out.empty() ? std::string("/") : out;
}

// The folder and the names of |entry| from its program path.
void NameEntry(ProcessEntry* entry) {
  size_t slash = entry->exe.rfind('/');
  entry->exe_dir = slash == 0 ? std::string("/") : entry->exe.substr(0, slash == std::string::npos ? 0 : slash);
  entry->image = text::Utf8ToWide(slash == std::string::npos ? entry->exe : entry->exe.substr(slash + 1));
  entry->image_key = FoldCase(entry->image);
}

}  // namespace

bool DescribeProcess(DWORD pid, ProcessEntry* entry) {
  ProcessEntry found;
  if (pid == 0 || pid > INT_MAX || !ReadExe(static_cast<pid_t>(pid), &found.exe)) return false;
  found.pid = pid;
  ProgramReader().Read(static_cast<long>(pid), &found.exe, &found.runner);
  // One process: the path of a Windows program is resolved (links, names in another case), so
  // that it is canonical like the executables /proc gives.
  if (!found.runner.empty()) found.exe = CanonicalProgramPath(found.exe);
  NameEntry(&found);
  *entry = std::move(found);
  return true;
}

std::shared_ptr<const ProcessSnapshot> ProcessSnapshot::Take() {
  auto snap = std::make_shared<ProcessSnapshot>();
  DIR* d = opendir("/proc");
  if (!d) return snap;
  int procfd = dirfd(d);
  // A Windows program runs as Wine's loader or the runner: such a process is listed as the
  // program it runs.
  ProgramReader programs(true);
  char buf[PATH_MAX];
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid > INT_MAX) continue;
    char link[48];
    snprintf(link, sizeof link, "%ld/exe", pid);
    ssize_t n = readlinkat(procfd, link, buf, sizeof buf - 1);
    if (n <= 0) continue;  // kernel thread, zombie or another user's process
    ProcessEntry entry;
    entry.pid = static_cast<DWORD>(pid);
    entry.exe.assign(buf, static_cast<size_t>(n));
    static const char kDeleted[] = " (deleted)";
    const size_t dl = sizeof kDeleted - 1;
    if (entry.exe.size() > dl && entry.exe.compare(entry.exe.size() - dl, dl, kDeleted) == 0) {
      entry.exe.resize(entry.exe.size() - dl);
    }
    programs.Read(pid, &entry.exe, &entry.runner);
    NameEntry(&entry);
    snap->entries_.push_back(std::move(entry));
  }
  closedir(d);
  return snap;
}

std::string ProcessSnapshot::ResolvedDir(const std::wstring& dir) const {
  winport::MutexLock lock(dirs_mu_);
  auto it = dirs_.find(dir);
  if (it != dirs_.end()) return it->second;
  std::string native = path::ToNative(dir);
  std::string resolved;
  if (!native.empty()) {
    char* real = realpath(native.c_str(), nullptr);
    if (real) {
      resolved = real;
      free(real);
    }
  }
  dirs_.emplace(dir, resolved);
  return resolved;
}

std::vector<const ProcessEntry*> ProcessSnapshot::Find(const std::wstring& image, const std::wstring& dir) const {
  std::vector<const ProcessEntry*> out;
  std::wstring key = FoldCase(image);
  for (const auto& e : entries_) {
    if (e.image_key == key) out.push_back(&e);
  }
  // Most watched games are not running: the directory is resolved only when a name matched.
  if (out.empty() || dir.empty()) return out;
  // The executable paths of /proc are canonical, so a plain absolute native directory that equals
  // one of them names that directory: no resolving (a walk of the file system) is needed. Only
  // processes elsewhere make the directory be resolved, once per snapshot.
  const std::string plain = PlainNativeDir(dir);
  bool others = plain.empty();
  for (const ProcessEntry* e : out) others = others || e->exe_dir != plain;
  std::string want_dir = others ? ResolvedDir(dir) : plain;
  size_t kept = 0;
  for (const ProcessEntry* e : out) {
    // The path of a Windows program is as Wine was given it: lexical, maybe in another case or
    // through links. Only when it differs is its folder resolved.
    bool in = !want_dir.empty() && (e->exe_dir == want_dir ||
                                    (!e->runner.empty() && ResolvedDir(text::Utf8ToWide(e->exe_dir)) == want_dir));
    if (in) out[kept++] = e;
  }
  out.resize(kept);  // a directory that does not exist holds no process
  return out;
}

int ProcessSnapshot::Count(const std::wstring& image, const std::wstring& dir) const {
  return static_cast<int>(Find(image, dir).size());
}

namespace {

constexpr uint64_t kSharedSnapshotMs = 200;

struct SharedState {
  winport::Mutex mu;
  std::shared_ptr<const ProcessSnapshot> snap QX_GUARDED_BY(mu);
  uint64_t taken_ms QX_GUARDED_BY(mu) = 0;
};

SharedState& shared() {
  static SharedState* s = new SharedState();
  return *s;
}

}  // namespace

std::shared_ptr<const ProcessSnapshot> SharedSnapshot() {
  SharedState& s = shared();
  uint64_t now = NowMs();
  winport::MutexLock lock(s.mu);
  if (!s.snap || now < s.taken_ms || now - s.taken_ms >= kSharedSnapshotMs) {
    s.snap = ProcessSnapshot::Take();
    s.taken_ms = now;
  }
  return s.snap;
}

void InvalidateSharedSnapshot() {
  SharedState& s = shared();
  winport::MutexLock lock(s.mu);
  s.snap.reset();
}

// ---- Stopping

namespace {

uint64_t RealMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

struct Victim {
  pid_t pid;
  int pidfd;
  bool gone;
};

bool Gone(const Victim& v) {
  if (v.pidfd >= 0) {
    pollfd p{v.pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  std::string exe;
  return !ReadExe(v.pid, &exe);  // a zombie has no readable executable either
}

// Waits until every victim is gone or |ms| of real time passed.
void WaitGone(std::vector<Victim>* victims, unsigned ms) {
  uint64_t deadline = RealMs() + ms;
  for (;;) {
    bool all = true;
    for (auto& v : *victims) {
      if (!v.gone) v.gone = Gone(v);
      all = all && v.gone;
    }
    if (all) return;
    uint64_t now = RealMs();
    if (now >= deadline) return;
    std::vector<pollfd> fds;
    for (auto& v : *victims) {
      if (!v.gone && v.pidfd >= 0) fds.push_back({v.pidfd, POLLIN, 0});
    }
    int wait = static_cast<int>(std::min<uint64_t>(deadline - now, 10));
    poll(fds.empty() ? nullptr : fds.data(), fds.size(), wait);
  }
}

}  // namespace

int StopMatching(const std::wstring& image, const std::wstring& dir, unsigned grace_ms) {
  auto snap = ProcessSnapshot::Take();
  std::vector<Victim> victims;
  pid_t self = getpid();
  const std::vector<const ProcessEntry*> matching = snap->Find(image, dir);
  // The reader holds its cache's lock: it ends before any other lock is taken below.
  std::unique_ptr<ProgramReader> programs = std::make_unique<ProgramReader>();
  for (const ProcessEntry* e : matching) {
    pid_t pid = static_cast<pid_t>(e->pid);
    if (pid == self) continue;
    int fd = PidfdOpen(pid);
    // The pid may have been reused since the walk: check the program through the pidfd's pid.
    // Only the matching processes are signalled: the server of a Wine prefix, which other games
    // may share, never matches a game's name.
    std::string exe;
    std::string runner;
    if (ReadExe(pid, &exe)) programs->Read(pid, &exe, &runner);
    if (exe != e->exe || runner != e->runner) {
      if (fd >= 0) close(fd);
      continue;
    }
    victims.push_back({pid, fd, false});
  }
  programs.reset();
  for (auto& v : victims) {
    if (PidfdSignal(v.pidfd, v.pid, SIGTERM) != 0) v.gone = (errno == ESRCH);
  }
  WaitGone(&victims, grace_ms);
  bool killed = false;
  for (auto& v : victims) {
    if (!v.gone) {
      PidfdSignal(v.pidfd, v.pid, SIGKILL);
      killed = true;
    }
  }
  if (killed) WaitGone(&victims, 2000);
  int gone = 0;
  for (auto& v : victims) {
    gone += v.gone ? 1 : 0;
    if (v.pidfd >= 0) close(v.pidfd);
  }
  InvalidateSharedSnapshot();
  return gone;
}

}  // namespace proc
}  // namespace winport

// ---- Tool-help and process handles

using winport::proc::ProcessObject;
using winport::proc::ProcessSnapshot;

namespace {

class SnapshotObject : public winport::handles::Object {
 public:
  explicit SnapshotObject(std::shared_ptr<const ProcessSnapshot> snap) : snap_(std::move(snap)) {}
  std::shared_ptr<const ProcessSnapshot> snap_;
  winport::Mutex mu_;
  size_t next_ QX_GUARDED_BY(mu_) = 0;
};

constexpr DWORD kErrorNoMoreFiles = 18;
constexpr DWORD kErrorBadLength = 24;

void FillEntry(const winport::proc::ProcessEntry& e, LPPROCESSENTRY32W out) {
  DWORD size = out->dwSize;
  std::memset(out, 0, sizeof *out);
  out->dwSize = size;
  out->th32ProcessID = e.pid;
  size_t n = std::min<size_t>(e.image.size(), MAX_PATH - 1);
  std::wmemcpy(out->szExeFile, e.image.data(), n);
  out->szExeFile[n] = L'\0';
  // Parent and thread count from /proc/PID/stat: "pid (comm) state ppid ... num_threads(20th)".
  char path[48];
  snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(e.pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[1024];
  ssize_t len = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (len <= 0) return;
  buf[len] = '\0';
  char* p = strrchr(buf, ')');
  if (!p) return;
  ++p;
  // fields after comm: state(3) ppid(4) ... num_threads(20)
  int field = 2;
  char* save = nullptr;
  for (char* tok = strtok_r(p, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
    ++field;
    if (field == 4) out->th32ParentProcessID = static_cast<DWORD>(strtoul(tok, nullptr, 10));
    if (field == 20) {
      out->cntThreads = static_cast<DWORD>(strtoul(tok, nullptr, 10));
      break;
    }
  }
}

BOOL NextEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto obj = winport::handles::GetAs<SnapshotObject>(snapshot);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(kErrorBadLength);
    return FALSE;
  }
  winport::MutexLock lock(obj->mu_);
  if (first) obj->next_ = 0;
  const auto& entries = obj->snap_->entries();
  if (obj->next_ >= entries.size()) {
    SetLastError(kErrorNoMoreFiles);
    return FALSE;
  }
  FillEntry(entries[obj->next_++], entry);
  return TRUE;
}

std::shared_ptr<ProcessObject> ProcessOf(HANDLE h) {
  auto obj = winport::handles::GetAs<ProcessObject>(h);
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD /*process_id*/) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return winport::handles::Add(std::make_shared<SnapshotObject>(ProcessSnapshot::Take()));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return NextEntry(snapshot, entry, true); }
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return NextEntry(snapshot, entry, false); }

HANDLE OpenProcess(DWORD /*desired_access*/, BOOL /*inherit*/, DWORD process_id) {
  pid_t pid = static_cast<pid_t>(process_id);
  if (process_id == 0 || process_id > static_cast<DWORD>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  char dir[48];
  snprintf(dir, sizeof dir, "/proc/%d", pid);
  if (access(dir, F_OK) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string exe;
  if (!winport::proc::ReadExe(pid, &exe)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int fd = winport::proc::PidfdOpen(pid);
  return winport::handles::Add(std::make_shared<ProcessObject>(pid, fd, nullptr));
}

// The child's lock is taken only for a child of ours, and then held to the end, so that its pid
// cannot name another process meanwhile: a conditional hold the analysis cannot follow.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE /*module*/, LPWSTR file_name, DWORD size)
    QX_NO_THREAD_SAFETY_ANALYSIS {
  auto obj = ProcessOf(process);
  if (!obj) return 0;
  if (!file_name || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string exe;
  // The pid of an ended process may already name another one.
  bool ended = false;
  std::unique_lock<winport::Mutex> child_lock;
  if (const auto& child = obj->child()) {
    child_lock = std::unique_lock<winport::Mutex>(child->mu);
    ended = child->exited;
  } else if (obj->pidfd() >= 0) {
    pollfd p{obj->pidfd(), POLLIN, 0};
    ended = poll(&p, 1, 0) > 0;
  }
  winport::proc::ProcessEntry entry;
  if (!ended && winport::proc::DescribeProcess(static_cast<DWORD>(obj->pid()), &entry)) exe = entry.exe;
  if (exe.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    file_name[0] = L'\0';
    return 0;
  }
  std::wstring wide = winport::text::Utf8ToWide(exe);
  size_t n = wide.size();
  if (n >= size) {
    n = size - 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  std::wmemcpy(file_name, wide.data(), n);
  file_name[n] = L'\0';
  return static_cast<DWORD>(n);
}

BOOL CloseHandle(HANDLE handle) {
  if (!winport::handles::Remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT /*exit_code*/) {
  auto obj = ProcessOf(process);
  if (!obj) return FALSE;
  int r;
  if (const auto& child = obj->child()) {
    // Our child: its pid stays ours until the reaper marks it ended under this lock.
    winport::MutexLock lock(child->mu);
    if (child->exited) {
      SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a process that has ended
      return FALSE;
    }
    r = kill(obj->pid(), SIGKILL);
  } else {
    r = winport::proc::PidfdSignal(obj->pidfd(), obj->pid(), SIGKILL);
  }
  if (r != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  winport::proc::InvalidateSharedSnapshot();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  auto obj = winport::handles::GetAs<ProcessObject>(handle);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (const auto& child = obj->child()) {
    winport::MutexLock lock(child->mu);
    if (ms == INFINITE) {
      while (!child->exited) child->cv.wait(lock);
      return WAIT_OBJECT_0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!child->exited && child->cv.wait_until(lock, deadline) == std::cv_status::no_timeout) {
    }
    return child->exited ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  if (obj->pidfd() < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  pollfd p{obj->pidfd(), POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(ms, INT_MAX)));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return WAIT_FAILED;
  return r > 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto obj = ProcessOf(process);
  if (!obj || !exit_code) return FALSE;
  if (const auto& child = obj->child()) {
    winport::MutexLock lock(child->mu);
    *exit_code = child->exited ? static_cast<DWORD>(child->exit_code) : STILL_ACTIVE;
    return TRUE;
  }
  bool ended = false;
  if (obj->pidfd() >= 0) {
    pollfd p{obj->pidfd(), POLLIN, 0};
    ended = poll(&p, 1, 0) > 0;
  }
  *exit_code = ended ? 0 : STILL_ACTIVE;  // the code of another parent's child is not ours to read
  return TRUE;
}

// ---- Run-time loading

namespace {
const uintptr_t kPsapiModule = 0x5053'4100;
const uintptr_t kKernelModule = 0x4B45'5200;
}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
  std::wstring n = name ? winport::proc::FoldCase(name) : std::wstring();
  if (n == L"psapi.dll" || n == L"psapi") return reinterpret_cast<HMODULE>(kPsapiModule);
  if (n == L"kernel32.dll" || n == L"kernel32") return reinterpret_cast<HMODULE>(kKernelModule);
  SetLastError(126);  // ERROR_MOD_NOT_FOUND
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  uintptr_t m = reinterpret_cast<uintptr_t>(module);
  if (name && (m == kPsapiModule || m == kKernelModule)) {
    if (std::strcmp(name, "GetModuleFileNameExW") == 0 || std::strcmp(name, "K32GetModuleFileNameExW") == 0) {
      return reinterpret_cast<FARPROC>(&GetModuleFileNameExW);
    }
  }
  SetLastError(127);  // ERROR_PROC_NOT_FOUND
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  uintptr_t m = reinterpret_cast<uintptr_t>(module);
  return (m == kPsapiModule || m == kKernelModule) ? TRUE : FALSE;
}
