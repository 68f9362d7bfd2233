#include "winport/MessageLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "LoopRegistry.h"
#include "winport/Clock.h"
#include "winport/Sync.h"
#include "winport/ThreadChecker.h"

namespace winport {

// ---- the set of living loops -------------------------------------------------------------------

namespace {
winport::Mutex& RegistryMutex() {
  static winport::Mutex mu;
  return mu;
}
std::set<int>& RegistryFds() {
  static std::set<int> fds;
  return fds;
}
void WakeFd(int fd) {
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;  // EAGAIN means the counter is already set: the loop wakes anyway.
}
// Timer ids are unique in the process, so a timer id of one thread never names another's.
std::atomic<uint64_t> g_next_timer_id{1};
}  // namespace

void RegisterLoopWakeFd(int event_fd) {
  winport::MutexLock lock(RegistryMutex());
  RegistryFds().insert(event_fd);
}

void UnregisterLoopWakeFd(int event_fd) {
  winport::MutexLock lock(RegistryMutex());
  RegistryFds().erase(event_fd);
}

void WakeAllLoops() {
  winport::MutexLock lock(RegistryMutex());
  for (int fd : RegistryFds()) WakeFd(fd);
}

// ---- the loop ----------------------------------------------------------------------------------

struct LoopPoster::State {
  winport::Mutex mu;
  MessageLoop* loop QX_GUARDED_BY(mu) = nullptr;  // null once the loop is gone
};

struct MessageLoop::Impl {
  struct Timer {
    uint32_t interval = 0;
    uint64_t due = 0;
    Task task;
    bool running = false;
  };
  struct Watch {
    FdCallback callback;
    uint32_t events = 0;
  };

  int epfd = -1;
  int evfd = -1;
  winport::ThreadChecker owner;  // bound in the loop's constructor
  std::atomic<bool> quit{false};
  int depth = 0;

  winport::Mutex qmu;
  std::deque<Task> queue QX_GUARDED_BY(qmu);
  bool closing QX_GUARDED_BY(qmu) = false;

  std::map<uint64_t, Timer> timers;
  std::unordered_map<int, std::shared_ptr<Watch>> watches;
  std::shared_ptr<LoopPoster::State> poster_state = std::make_shared<LoopPoster::State>();

  bool OnOwner() const { return owner.OnOwner(); }

  bool Enqueue(Task task) {
    {
      winport::MutexLock lock(qmu);
      if (closing) return false;
      queue.push_back(std::move(task));
    }
    WakeFd(evfd);
    return true;
  }

  bool PopTask(Task* out) {
    winport::MutexLock lock(qmu);
    if (queue.empty()) return false;
    *out = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  bool HasTasks() {
    winport::MutexLock lock(qmu);
    return !queue.empty();
  }

  // Milliseconds until the next timer is due, on the real clock; -1 when no timer waits or when a
  // manual clock drives them (it wakes the loop when it moves).
  int NextTimerWait() const {
    if (timers.empty() || ManualClockInstalled()) return -1;
    uint64_t now = NowMs();
    uint64_t next = UINT64_MAX;
    for (const auto& [id, t] : timers) {
      if (!t.running) next = std::min(next, t.due);
    }
    if (next == UINT64_MAX) return -1;
    return next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, 1u << 30));
  }

  size_t FireDueTimers() {
    uint64_t now = NowMs();
    std::vector<std::pair<uint64_t, uint64_t>> due;  // (due time, id)
    for (const auto& [id, t] : timers) {
      if (!t.running && t.due <= now) due.emplace_back(t.due, id);
    }
    std::sort(due.begin(), due.end());
    size_t fired = 0;
    for (const auto& [when, id] : due) {
      auto it = timers.find(id);
      // Killed by an earlier tick, or already fired (and re-armed) by a loop pumped inside one.
      if (it == timers.end() || it->second.running || it->second.due > now) continue;
      Timer& t = it->second;
      // Missed expirations merge into this one call.
      t.due = now + std::max<uint32_t>(t.interval, 1);
      t.running = true;
      Task task = t.task;  // the tick may kill or reset its own timer
      task();
      ++fired;
      auto again = timers.find(id);
      if (again != timers.end()) again->second.running = false;
    }
    return fired;
  }
};

namespace {
thread_local MessageLoop* t_loop = nullptr;
thread_local bool t_loop_gone = false;

// Owns the thread's loop and destroys it when the thread ends.
struct ThreadLoopHolder {
  MessageLoop* loop = nullptr;
  ~ThreadLoopHolder();
};
thread_local ThreadLoopHolder t_holder;
}  // namespace

struct LoopAccess {
  static MessageLoop* Make() { return new MessageLoop(); }
  static void Destroy(MessageLoop* loop) { delete loop; }
};

ThreadLoopHolder::~ThreadLoopHolder() {
  if (loop) {
    LoopAccess::Destroy(loop);
    loop = nullptr;
  }
  t_loop = nullptr;
  t_loop_gone = true;
}

MessageLoop& MessageLoop::ForCurrentThread() {
  if (!t_loop) {
    t_loop = LoopAccess::Make();
    if (!t_loop_gone) t_holder.loop = t_loop;  // after thread teardown the loop is leaked on purpose
  }
  return *t_loop;
}

MessageLoop* MessageLoop::Current() { return t_loop; }

MessageLoop::MessageLoop() : impl_(std::make_unique<Impl>()) {
  impl_->owner.Bind();
  impl_->epfd = epoll_create1(EPOLL_CLOEXEC);
  impl_->evfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = impl_->evfd;
  epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, impl_->evfd, &ev);
  impl_->poster_state->loop = this;
  RegisterLoopWakeFd(impl_->evfd);
}

MessageLoop::~MessageLoop() {
  {
    winport::MutexLock lock(impl_->poster_state->mu);
    impl_->poster_state->loop = nullptr;
  }
  {
    winport::MutexLock lock(impl_->qmu);
    impl_->closing = true;
  }
  UnregisterLoopWakeFd(impl_->evfd);
  // Tasks still queued are dropped without running: their thread is ending.
  std::deque<Task> dropped;
  {
    winport::MutexLock lock(impl_->qmu);
    dropped.swap(impl_->queue);
  }
  dropped.clear();
  impl_->timers.clear();
  impl_->watches.clear();
  close(impl_->evfd);
  close(impl_->epfd);
}

bool LoopPoster::Post(std::function<void()> task) {
  winport::MutexLock lock(state_->mu);
  if (!state_->loop) return false;
  return state_->loop->Post(std::move(task));
}

bool LoopPoster::Alive() const {
  winport::MutexLock lock(state_->mu);
  return state_->loop != nullptr;
}

bool MessageLoop::Post(Task task) {
  if (!task) return false;
  return impl_->Enqueue(std::move(task));
}

std::shared_ptr<LoopPoster> MessageLoop::Poster() {
  return std::shared_ptr<LoopPoster>(new LoopPoster(impl_->poster_state));
}

void MessageLoop::Run() {
  assert(impl_->OnOwner());
  do {
    RunOnce(impl_->quit.load() ? 0 : -1);
  } while (!impl_->quit.load());
  impl_->quit.store(false);
}

void MessageLoop::Quit() {
  impl_->quit.store(true);
  WakeFd(impl_->evfd);
}

bool MessageLoop::RunOnce(int wait_ms) {
  assert(impl_->OnOwner());
  Impl& d = *impl_;
  int timeout = wait_ms;
  if (d.HasTasks()) {
    timeout = 0;
  } else {
    int timer_wait = d.NextTimerWait();
    if (timer_wait >= 0 && (timeout < 0 || timer_wait < timeout)) timeout = timer_wait;
  }
  ++d.depth;
  epoll_event events[64];
  int n = epoll_wait(d.epfd, events, 64, timeout);
  size_t ran = 0;
  for (int i = 0; i < n; ++i) {
    int fd = events[i].data.fd;
    if (fd == d.evfd) {
      uint64_t value;
      ssize_t r = read(d.evfd, &value, sizeof value);
      (void)r;
      continue;
    }
    auto it = d.watches.find(fd);
    if (it == d.watches.end()) continue;  // unwatched by an earlier callback
    std::shared_ptr<Impl::Watch> watch = it->second;
    watch->callback(events[i].events);
    ++ran;
  }
  // Posted tasks one at a time, so nested pumping keeps posting order; only those queued now,
  // so a task that posts again cannot starve the descriptors and timers.
  size_t queued;
  {
    winport::MutexLock lock(d.qmu);
    queued = d.queue.size();
  }
  Task task;
  for (size_t i = 0; i < queued && d.PopTask(&task); ++i) {
    task();
    task = nullptr;
    ++ran;
  }
  ran += d.FireDueTimers();
  --d.depth;
  return ran > 0;
}

size_t MessageLoop::RunUntilIdle() {
  size_t total = 0;
  // A bound keeps a task that always re-posts itself from hanging the caller.
  for (int rounds = 0; rounds < 100000; ++rounds) {
    size_t before = total;
    if (RunOnce(0)) ++total;
    if (total == before) break;
  }
  return total;
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, uint32_t bound_ms) {
  uint64_t start = RealNowMs();
  while (!done()) {
    uint64_t elapsed = RealNowMs() - start;
    if (elapsed >= bound_ms) return false;
    RunOnce(static_cast<int>(std::min<uint64_t>(bound_ms - elapsed, 20)));
  }
  return true;
}

uint64_t MessageLoop::AddTimer(uint32_t interval_ms, Task on_tick) {
  assert(impl_->OnOwner());
  uint64_t id = g_next_timer_id.fetch_add(1);
  Impl::Timer t;
  t.interval = interval_ms;
  t.due = NowMs() + interval_ms;
  t.task = std::move(on_tick);
  impl_->timers.emplace(id, std::move(t));
  WakeFd(impl_->evfd);  // a loop already waiting recomputes its time-out
  return id;
}

bool MessageLoop::CancelTimer(uint64_t id) {
  return impl_->timers.erase(id) > 0;
}

bool MessageLoop::ResetTimer(uint64_t id, uint32_t interval_ms) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return false;
  it->second.interval = interval_ms;
  it->second.due = NowMs() + interval_ms;
  return true;
}

bool MessageLoop::WatchFd(int fd, uint32_t events, FdCallback callback) {
  assert(impl_->OnOwner());
  if (fd < 0 || !callback || impl_->watches.count(fd)) return false;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  auto watch = std::make_shared<Impl::Watch>();
  watch->callback = std::move(callback);
  watch->events = events;
  impl_->watches[fd] = std::move(watch);
  return true;
}

bool MessageLoop::ModifyFd(int fd, uint32_t events) {
  auto it = impl_->watches.find(fd);
  if (it == impl_->watches.end()) return false;
  if (it->second->events == events) return true;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (epoll_ctl(impl_->epfd, EPOLL_CTL_MOD, fd, &ev) != 0) return false;
  it->second->events = events;
  return true;
}

void MessageLoop::UnwatchFd(int fd) {
  auto it = impl_->watches.find(fd);
  if (it == impl_->watches.end()) return;
  epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
  impl_->watches.erase(it);  // a running callback keeps its own reference
}

int MessageLoop::NestingDepth() const { return impl_->depth; }

}  // namespace winport
