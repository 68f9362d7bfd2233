// A per-thread message loop: posted tasks, timers on the process clock and watched descriptors.
//
// A thread gets its loop with MessageLoop::ForCurrentThread() (made on first call, destroyed when
// the thread ends) and pumps it with Run, RunOnce, RunUntilIdle or RunUntil. Everything a loop
// dispatches runs on its own thread. Post, Quit and the Poster handle may be used from any thread;
// every other member only on the owning thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace winport {

class MessageLoop;

// A handle to a loop that other threads keep to post back to it. Posting after the loop ended
// returns false and drops the task: a completion for a thread that is gone is never delivered.
class LoopPoster {
 public:
  bool Post(std::function<void()> task);
  // True while the loop exists.
  bool Alive() const;

 private:
  friend class MessageLoop;
  struct State;
  explicit LoopPoster(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class MessageLoop {
 public:
  using Task = std::function<void()>;
  using FdCallback = std::function<void(uint32_t epoll_events)>;

  // The loop of the calling thread, made on first call.
  static MessageLoop& ForCurrentThread();
  // The loop of the calling thread, or null when it has none yet.
  static MessageLoop* Current();

  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Any thread. Queues |task| to run on the loop's thread, in posting order. False when the loop
  // is shutting down.
  bool Post(Task task);
  // A handle for other threads to post to this loop, valid beyond the loop's life.
  std::shared_ptr<LoopPoster> Poster();

  // Runs until Quit. Quit may be called from any thread, also before Run (Run then returns at once
  // after dispatching what is ready).
  void Run();
  void Quit();
  // Waits at most |wait_ms| (real time; -1 for no bound) for something to do, dispatches what is
  // ready and returns whether anything ran.
  bool RunOnce(int wait_ms);
  // Dispatches until nothing is ready without waiting; returns how many things ran.
  size_t RunUntilIdle();
  // Pumps until |done| holds; false when it still does not hold after |bound_ms| of real time.
  bool RunUntil(const std::function<bool()>& done, uint32_t bound_ms = 10000);

  // Timers on the process clock. A repeating timer fires every |interval_ms|; expirations missed
  // while the thread was busy merge into one call. Returns a nonzero id.
  uint64_t AddTimer(uint32_t interval_ms, Task on_tick);
  // False when |id| is not a live timer of this loop. Safe from inside a tick.
  bool CancelTimer(uint64_t id);
  // Restarts a live timer's interval from now (SetTimer on an existing id).
  bool ResetTimer(uint64_t id, uint32_t interval_ms);

  // Watches |fd| with epoll |events| (EPOLLIN, EPOLLOUT...). The callback runs on this thread.
  bool WatchFd(int fd, uint32_t events, FdCallback callback);
  bool ModifyFd(int fd, uint32_t events);
  // Safe from inside that descriptor's own callback.
  void UnwatchFd(int fd);

  // How deep the calling code is nested in this loop's dispatching (0 outside).
  int NestingDepth() const;

 private:
  friend struct LoopAccess;
  MessageLoop();
  ~MessageLoop();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace winport
