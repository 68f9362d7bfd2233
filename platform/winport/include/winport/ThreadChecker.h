// The one way to check that a member runs on the thread that owns its object. An object bound to
// a thread (a message loop, an agent, a request) holds a ThreadChecker made or bound on that
// thread and asks OnOwner() at the top of each member that touches unlocked state; what such a
// member does on another thread (fail with a log line, or stop in a debug build) is the
// object's contract, said in its header.
#pragma once

#include <atomic>
#include <thread>

namespace winport {

class ThreadChecker {
 public:
  // Bound to the thread that makes it.
  ThreadChecker() : owner_(std::this_thread::get_id()) {}

  // Binds the checker to the calling thread (an object that starts its work later than it is
  // made, such as a request, binds when it starts).
  void Bind() { owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }

  bool OnOwner() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::atomic<std::thread::id> owner_;
};

}  // namespace winport
