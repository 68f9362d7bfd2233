// The event processor: how the library tells its host that something happened.
//
// An event is a number, two integers and a ProtoValue payload. The host receives events by
// registering a slot on the global processor qx_event_process_:
//
//   struct Slot : IQXSlotFunctor {
//     void operator()(int id, unsigned int wparam, long lparam, const ProtoValue& payload) const override;
//     IQXSlotFunctor* Clone() const override { return new Slot(*this); }
//   };
//   qx_event_process_.Register(519, Slot());      // one event
//   qx_event_process_.Register(kAnyEvent, Slot());  // every event without a slot of its own
//
// FireQXEvent calls the slot registered for the event (else the catch-all slot) synchronously on
// the firing thread; an event without a slot is dropped. The library fires on the host's thread
// except where a unit's header says otherwise. Register, UnRegister and FireQXEvent may be called
// from any thread; a slot may register or unregister slots (it runs on its own copy).
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "BaseCore/ProtoValue.h"
#include "winport/Sync.h"

class IQXSlotFunctor {
 public:
  virtual ~IQXSlotFunctor() = default;
  virtual void operator()(int event_id, unsigned int wparam, long lparam, const ProtoValue& payload) const = 0;
  virtual IQXSlotFunctor* Clone() const = 0;
};

// A slot made from any callable, for hosts and tests.
template <typename F>
class QXSlot : public IQXSlotFunctor {
 public:
  explicit QXSlot(F f) : f_(std::move(f)) {}
  void operator()(int id, unsigned int wparam, long lparam, const ProtoValue& payload) const override {
    f_(id, wparam, lparam, payload);
  }
  IQXSlotFunctor* Clone() const override { return new QXSlot(*this); }

 private:
  F f_;
};
template <typename F>
QXSlot<F> MakeQXSlot(F f) {
  return QXSlot<F>(std::move(f));
}

class QXEventProcessorImpl {
 public:
  // The event id that registers a slot for every event without a slot of its own.
  static constexpr int kAnyEvent = -1;

  QXEventProcessorImpl() = default;
  QXEventProcessorImpl(const QXEventProcessorImpl& other);
  QXEventProcessorImpl& operator=(const QXEventProcessorImpl& other);
  virtual ~QXEventProcessorImpl();

  // Calls the slot of |event_id| (or the catch-all slot); false when no slot took the event. The
  // last argument is kept for the callers' convention (they pass true) and changes nothing.
  virtual bool FireQXEvent(int event_id, unsigned int wparam, long lparam, const ProtoValue& payload, bool sync);
  // Replaces any slot of |event_id| by a copy of |slot|.
  void Register(int event_id, const IQXSlotFunctor& slot);
  void UnRegister(int event_id);

 private:
  mutable winport::Mutex mu_;
  std::map<int, std::shared_ptr<IQXSlotFunctor>> slots_ QX_GUARDED_BY(mu_);
};

class QXEventProcessor : public QXEventProcessorImpl {};

// The global processor the library fires its events on.
extern QXEventProcessor qx_event_process_;
