// LazyBlock<T>: a value that is only made when it is first written.
//
// The registry holds thousands of game instances, and most of them never use their rarely used
// parts (the host's own fields, patch progress, download speed samples). Kept behind a LazyBlock
// such a part costs its owner one pointer until something writes it. Reads of a block never
// made see a default T (one shared constant, so a read never allocates and never writes).
//
// Copies are deep: a copy owns a copy of the value, or nothing when the original has none.
// Plain value: no lock; the owner's thread rules apply.
#pragma once

#include <memory>

template <typename T>
class LazyBlock {
 public:
  LazyBlock() = default;
  LazyBlock(const LazyBlock& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  LazyBlock& operator=(const LazyBlock& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  ~LazyBlock() = default;

  // The value, or a default one when none was made.
  const T& get() const { return value_ ? *value_ : Default(); }
  // The value, made (default-initialised) when there is none yet.
  T& mutable_get() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  bool made() const { return value_ != nullptr; }
  // Back to reading as a default value, with nothing held.
  void reset() { value_.reset(); }

 private:
  static const T& Default() {
    static const T value{};
    return value;
  }

  std::unique_ptr<T> value_;
};
