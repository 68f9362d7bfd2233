// CSingleton<T>: the one way to reach a long-lived object.
//
// Instance() builds the object on first use under the process-wide lock and answers it without a
// lock afterwards. The object lives until the library is unloaded (its destructor then runs with
// the other static objects, in reverse order of construction). A constructor that throws leaves
// the object unbuilt, the lock free, and the exception with the caller; the next call tries again.
#pragma once

#include <atomic>

#include "BaseCore/Lock.h"

template <typename T>
class CSingleton {
 public:
  static T& Instance() {
    static std::atomic<T*> me{nullptr};
    T* p = me.load(std::memory_order_acquire);
    if (p) return *p;
    GlobalMutexLock();
    struct Unlock {
      ~Unlock() { GlobalMutexUnLock(); }
    } unlock;
    p = me.load(std::memory_order_relaxed);
    if (!p) {
      // Built once; its destruction is registered for unload by the language runtime.
      static T obj;
      p = &obj;
      me.store(p, std::memory_order_release);
    }
    return *p;
  }

  // Never null: builds the object when needed.
  static T* InstancePtr() { return &Instance(); }

  CSingleton& operator=(const CSingleton&) { return *this; }
};
