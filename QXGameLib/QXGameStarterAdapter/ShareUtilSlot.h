// Handlers of the game starter channel: a request in, an answer out, a bool for "handled".
#pragma once

#include "BaseCore/ProtoValue.h"

class IShareUtilSlotFunctor {
 public:
  virtual ~IShareUtilSlotFunctor() = default;
  virtual bool operator()(const ProtoValue& request, ProtoValue& reply) = 0;
  // A new copy, owned by the caller.
  virtual IShareUtilSlotFunctor* clone() const = 0;
  virtual bool equals(const IShareUtilSlotFunctor& other) const = 0;
  virtual int kind() const = 0;
};

// A member function of an object; the object is not owned and must outlive the slot.
template <typename T>
class ShareUtilClassMethodSlot : public IShareUtilSlotFunctor {
 public:
  using Method = bool (T::*)(const ProtoValue&, ProtoValue&);
  static constexpr int kKind = 1;

  ShareUtilClassMethodSlot(T* object, Method method) : object_(object), method_(method) {}
  bool operator()(const ProtoValue& request, ProtoValue& reply) override { return (object_->*method_)(request, reply); }
  IShareUtilSlotFunctor* clone() const override { return new ShareUtilClassMethodSlot(object_, method_); }
  bool equals(const IShareUtilSlotFunctor& other) const override {
    if (other.kind() != kKind) return false;
    const auto* slot = dynamic_cast<const ShareUtilClassMethodSlot*>(&other);
    return slot && slot->object_ == object_ && slot->method_ == method_;
  }
  int kind() const override { return kKind; }

 private:
  T* object_;
  Method method_;
};
