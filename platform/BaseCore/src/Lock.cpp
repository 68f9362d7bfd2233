/*
 * Gives callers one process-wide lock, created on first use.
 */
#include "BaseCore/Lock.h"

namespace {
std::recursive_mutex& GlobalMutex() {
  static std::recursive_mutex* mu = new std::recursive_mutex();  // outlives every static object
  return *mu;
}
}  // namespace

// The owning thread may nest calls, each needing its own unlock.
void GlobalMutexLock() { GlobalMutex().lock(); }
void GlobalMutexUnLock() { GlobalMutex().unlock(); }
