/*
 * Keeps one slot per event id and fires events at them, on the thread that calls FireQXEvent.
 */
#include "QXCommonLib/QXEventProcessor.h"
#include "winport/Sync.h"

QXEventProcessor qx_event_process_;

QXEventProcessorImpl::QXEventProcessorImpl(const QXEventProcessorImpl& other) {
  winport::MutexLock lock(other.mu_);
  // Copies the pointers, so both processors share the same functor objects.
  slots_ = other.slots_;
}

QXEventProcessorImpl& QXEventProcessorImpl::operator=(const QXEventProcessorImpl& other) {
  if (this == &other) return *this;
  // Goes through a local map so the two locks are never held together; a = b and b = a on two
  // threads cannot deadlock.
  std::map<int, std::shared_ptr<IQXSlotFunctor>> copy;
  {
    winport::MutexLock lock(other.mu_);
    copy = other.slots_;
  }
  winport::MutexLock lock(mu_);
  slots_.swap(copy);
  return *this;
}

QXEventProcessorImpl::~QXEventProcessorImpl() = default;

bool QXEventProcessorImpl::FireQXEvent(int event_id, unsigned int wparam, long lparam, const ProtoValue& payload,
                                       bool) {
  // Holding its own reference and calling after the lock is released lets a slot unregister itself
  // while it runs.
  std::shared_ptr<IQXSlotFunctor> slot;
  {
    winport::MutexLock lock(mu_);
    auto it = slots_.find(event_id);
    // The kAnyEvent slot is only a fallback: an exact match keeps it from running.
    if (it == slots_.end()) it = slots_.find(kAnyEvent);
    if (it == slots_.end()) return false;
    slot = it->second;
  }
  (*slot)(event_id, wparam, lparam, payload);
  return true;
}

void QXEventProcessorImpl::Register(int event_id, const IQXSlotFunctor& slot) {
  std::shared_ptr<IQXSlotFunctor> copy(slot.Clone());
  winport::MutexLock lock(mu_);
  // Replaces an earlier slot for the same id.
  slots_[event_id] = std::move(copy);
}

void QXEventProcessorImpl::UnRegister(int event_id) {
  winport::MutexLock lock(mu_);
  slots_.erase(event_id);
}
