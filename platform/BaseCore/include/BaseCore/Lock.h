// Locks of the core library.
#pragma once

#include <mutex>

// The one process-wide lock: singleton creation holds it while a constructor runs. Re-entrant, so
// a constructor that logs (the loggers are singletons too) does not deadlock.
void GlobalMutexLock();
void GlobalMutexUnLock();

// A mutex that its holder may lock again; each lock needs its unlock.
class Mutex {
 public:
  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }
  bool try_lock() { return mu_.try_lock(); }

 private:
  std::recursive_mutex mu_;
};

// Holds a Mutex for a scope.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& m) : m_(m) { m_.lock(); }
  ~MutexGuard() { m_.unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex& m_;
};
