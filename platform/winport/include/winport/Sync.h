// Locks that the compiler checks. Clang's thread-safety analysis (-Wthread-safety, an error in
// the clang builds) proves that every member marked QX_GUARDED_BY(mu) is touched only while |mu|
// is held, and that a function marked QX_REQUIRES(mu) is only called with it held. Other
// compilers see plain locks.
//
// Every lock of the platform layers and the programs that guards data is a winport::Mutex (this
// is the lowest layer, so every other one can use it). A Mutex is not re-entrant; BaseCore's
// Mutex is the re-entrant one, for the singleton creation lock and the game starter's task lock.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QX_THREAD_ANNOTATION(x)
#endif

#define QX_CAPABILITY(name) QX_THREAD_ANNOTATION(capability(name))
#define QX_SCOPED_CAPABILITY QX_THREAD_ANNOTATION(scoped_lockable)
#define QX_GUARDED_BY(mu) QX_THREAD_ANNOTATION(guarded_by(mu))
#define QX_PT_GUARDED_BY(mu) QX_THREAD_ANNOTATION(pt_guarded_by(mu))
#define QX_REQUIRES(...) QX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QX_EXCLUDES(...) QX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QX_ACQUIRE(...) QX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QX_RELEASE(...) QX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QX_TRY_ACQUIRE(...) QX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QX_RETURN_CAPABILITY(x) QX_THREAD_ANNOTATION(lock_returned(x))
// For the rare function whose locking the analysis cannot follow; say why beside it.
#define QX_NO_THREAD_SAFETY_ANALYSIS QX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace winport {

class QX_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() QX_ACQUIRE() { mu_.lock(); }
  void unlock() QX_RELEASE() { mu_.unlock(); }
  bool try_lock() QX_TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  std::mutex mu_;
};

// Holds a Mutex for a scope. unlock() and lock() let a scope give the lock up for a while (the
// analysis follows both); a ConditionVariable waits on it.
class QX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) QX_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() QX_RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() QX_ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  void unlock() QX_RELEASE() {
    held_ = false;
    mu_.unlock();
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

// A condition variable for a MutexLock: a wait gives the lock up while it sleeps and holds it
// again when it returns, so to the analysis the lock is held throughout. Waits take no
// predicate, since the analysis checks a lambda as a function of its own that holds no lock:
// write the loop, `while (!ready) cv.wait(lock);`.
class ConditionVariable {
 public:
  void wait(MutexLock& lock) { cv_.wait(lock); }
  template <typename Duration>
  std::cv_status wait_for(MutexLock& lock, const Duration& d) {
    return cv_.wait_for(lock, d);
  }
  template <typename TimePoint>
  std::cv_status wait_until(MutexLock& lock, const TimePoint& t) {
    return cv_.wait_until(lock, t);
  }
  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace winport
