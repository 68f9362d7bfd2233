// Locks of the core library.
#pragma once

#include <mutex>

#include "winport/Sync.h"

// The one process-wide lock: singleton creation holds it while a constructor runs. Re-entrant, so
// a constructor that logs (the loggers are singletons too) does not deadlock.
void GlobalMutexLock();
void GlobalMutexUnLock();

// A mutex that its holder may lock again; each lock needs its unlock. The thread-safety analysis
// checks what it guards as for winport::Mutex, but does not follow a second lock by the holder:
// take it once per scope.
class QX_CAPABILITY("mutex") Mutex {
 public:
  void lock() QX_ACQUIRE() { mu_.lock(); }
  void unlock() QX_RELEASE() { mu_.unlock(); }
  bool try_lock() QX_TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  std::recursive_mutex mu_;
};

// Holds a Mutex for a scope.
class QX_SCOPED_CAPABILITY MutexGuard {
 public:
  explicit MutexGuard(Mutex& m) QX_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexGuard() QX_RELEASE() { m_.unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex& m_;
};
