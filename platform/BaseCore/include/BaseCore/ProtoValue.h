// ProtoValue: the variant value of every event payload, agent message and JSON exchange.
//
// Kinds (the public first member ValueType): 0 null, 1 integer (signed 64-bit storage), 3 narrow
// byte string, 4 wide string, 5 array, 6 object. Objects keep their members in insertion order.
// Copies are deep. A value is not thread-safe; hand copies between threads.
//
// Conversions never fail: a null gives 0, false or empty text; an integer asked for as text gives
// its decimal form; a text asked for as a number gives its leading decimal number (as _wtoi64
// reads it); arrays and objects give 0 and empty text.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "winport/Types.h"

class ProtoValue;

class ProtoIterator {
 public:
  ProtoIterator() = default;
  bool operator!=(const ProtoIterator& other) const { return owner_ != other.owner_ || index_ != other.index_; }
  bool operator==(const ProtoIterator& other) const { return !(*this != other); }
  ProtoIterator& operator++() {
    ++index_;
    return *this;
  }
  ProtoValue& operator*() const;
  ProtoValue* operator->() const;
  // The member's name for an object, the decimal index for an array.
  std::string key() const;
  size_t index() const { return index_; }

 private:
  friend class ProtoValue;
  ProtoIterator(ProtoValue* owner, size_t index) : owner_(owner), index_(index) {}
  ProtoValue* owner_ = nullptr;
  size_t index_ = 0;
};

class ProtoValue {
 public:
  enum Kind : uint32_t {
    nullValue = 0,
    intValue = 1,
    binValue = 3,
    stringValue = 4,
    arrayValue = 5,
    objectValue = 6,
  };

  // The kind, read directly by callers. Changing it by hand is not supported.
  uint32_t ValueType;

  static const ProtoValue null;

  ProtoValue() : ValueType(nullValue) { d_.i = 0; }
  // An empty value of |kind| (null, 0, "", [], {}).
  ProtoValue(Kind kind);  // NOLINT(google-explicit-constructor)
  ProtoValue(int v) : ValueType(intValue) { d_.i = v; }                               // NOLINT
  ProtoValue(unsigned int v) : ValueType(intValue) { d_.i = v; }                      // NOLINT
  ProtoValue(long v) : ValueType(intValue) { d_.i = v; }                              // NOLINT
  ProtoValue(unsigned long v) : ValueType(intValue) { d_.i = static_cast<int64_t>(v); }  // NOLINT
  ProtoValue(long long v) : ValueType(intValue) { d_.i = v; }                         // NOLINT
  ProtoValue(unsigned long long v) : ValueType(intValue) { d_.i = static_cast<int64_t>(v); }  // NOLINT
  ProtoValue(bool v) : ValueType(intValue) { d_.i = v ? 1 : 0; }                      // NOLINT
  ProtoValue(const wchar_t* v);                                                        // NOLINT
  ProtoValue(const std::wstring& v);                                                   // NOLINT
  ProtoValue(std::wstring&& v);                                                        // NOLINT
  ProtoValue(const std::string& v);                                                    // NOLINT
  ProtoValue(std::string&& v);                                                         // NOLINT
  // A narrow C string is byte text, like std::string.
  ProtoValue(const char* v);                                                           // NOLINT
  ProtoValue(const ProtoValue& other);
  ProtoValue(ProtoValue&& other) noexcept : ValueType(other.ValueType), d_(other.d_) {
    // A text kept in its object's block is copied out: that block may go before this value.
    if (other.IsInnerText()) {
      ValueType = nullValue;
      d_.i = 0;
      CopyFrom(other);
    }
    other.ValueType = nullValue;
    other.d_.i = 0;
  }
  ~ProtoValue() {
    // Null, integers and texts kept in their object's block own nothing.
    if (ValueType > intValue && !IsInnerText()) Reset();
  }

  ProtoValue& operator=(const ProtoValue& other);
  ProtoValue& operator=(ProtoValue&& other) noexcept {
    if (this != &other) {
      if (other.IsInnerText()) return *this = ProtoValue(std::move(other));
      // |other| is taken first, as it may live inside this value.
      const Data taken = other.d_;
      const uint32_t kind = other.ValueType;
      other.ValueType = nullValue;
      other.d_.i = 0;
      if (ValueType > intValue) Reset();
      ValueType = kind;
      d_ = taken;
    }
    return *this;
  }

  // Object access. The non-const form makes a missing member (a null becomes an object; any
  // other non-object kind is replaced by an empty object). The const form answers null.
  ProtoValue& operator[](const char* key) { return MakeMember(key ? key : "", key ? std::strlen(key) : 0); }
  ProtoValue& operator[](const std::string& key) { return MakeMember(key.data(), key.size()); }
  ProtoValue& operator[](std::string_view key) { return MakeMember(key.data(), key.size()); }
  const ProtoValue& operator[](const char* key) const {
    return OrNull(FindMember(key ? key : "", key ? std::strlen(key) : 0));
  }
  const ProtoValue& operator[](const std::string& key) const { return OrNull(FindMember(key.data(), key.size())); }
  const ProtoValue& operator[](std::string_view key) const { return OrNull(FindMember(key.data(), key.size())); }
  bool has_member(const char* key) const { return FindMember(key ? key : "", key ? std::strlen(key) : 0) != nullptr; }
  bool has_member(const std::string& key) const { return FindMember(key.data(), key.size()) != nullptr; }
  bool has_member(std::string_view key) const { return FindMember(key.data(), key.size()) != nullptr; }
  // Removes a member; false when there was none.
  bool removeMember(const std::string& key);

  // Array access. append turns a null (or any non-array) into an array first. The non-const
  // index form grows the array with nulls; the const form answers null past the end.
  ProtoValue& append(const ProtoValue& v);
  ProtoValue& append(ProtoValue&& v);
  ProtoValue& operator[](int index);
  const ProtoValue& operator[](int index) const;

  // For an array or an object: makes room for |n| elements or members in all, so that adding
  // up to that many allocates no further room for them. Other kinds are left as they are.
  void reserve(size_t n);
  // For an object that has no room yet: room for |n| members and, in the same block, for |texts|
  // wide texts of |chars| characters in all, which SetText places there. Otherwise as reserve(n).
  void reserve(size_t n, size_t texts, size_t chars);
  // Makes this an object if it is not one and sets its member |key| to the wide text |text|,
  // kept in the object's own block while the room reserved for texts lasts. Such a text reads,
  // copies and compares as any other; moved out of the object, it is copied.
  ProtoValue& SetText(std::string_view key, std::wstring_view text);
  // Makes this an object if it is not one and adds the member |key|, which the caller knows it
  // does not have yet, without looking for it (a second member of that name would never be
  // found). Its value starts null.
  ProtoValue& AddNewMember(std::string_view key);
  // As AddNewMember, the member being a wide text of |n| characters kept as SetText keeps one:
  // the caller writes its characters into the room returned, which is terminated already.
  wchar_t* AddNewText(std::string_view key, size_t n);

  // Elements of an array, members of an object, 0 for other kinds.
  size_t size() const;
  bool isArray() const { return ValueType == arrayValue; }
  bool isObject() const { return ValueType == objectValue; }
  bool isNull() const { return ValueType == nullValue; }
  bool isInt() const { return ValueType == intValue; }
  bool isString() const { return ValueType == stringValue; }
  bool isBin() const { return ValueType == binValue; }
  void clear() { Reset(); }

  // Elements in index order, members in insertion order.
  ProtoIterator begin() const { return ProtoIterator(const_cast<ProtoValue*>(this), 0); }
  ProtoIterator end() const { return ProtoIterator(const_cast<ProtoValue*>(this), size()); }

  operator int() const { return static_cast<int>(integer()); }                        // NOLINT
  operator unsigned int() const { return static_cast<unsigned int>(integer()); }      // NOLINT
  operator unsigned char() const { return static_cast<unsigned char>(integer()); }    // NOLINT
  operator bool() const { return integer() != 0; }                                    // NOLINT
  operator unsigned long long() const { return static_cast<unsigned long long>(integer()); }  // NOLINT
  operator unsigned long() const { return static_cast<unsigned long>(integer()); }    // NOLINT
  operator long long() const { return static_cast<long long>(integer()); }            // NOLINT
  operator long() const { return static_cast<long>(integer()); }                      // NOLINT
  // Points into the value's own text (an empty text for other kinds); valid while the value is
  // unchanged.
  operator const wchar_t*() const;                                                     // NOLINT

  int64_t integer() const;
  // The wide text (a byte string is read as UTF-8; an integer gives its decimal form).
  std::wstring string() const;
  // The narrow text (a wide string gives its UTF-8 form; an integer its decimal form).
  std::string bin() const;

  // Deep comparison: same kind, same value, same elements or members in the same order.
  bool operator==(const ProtoValue& other) const;
  bool operator!=(const ProtoValue& other) const { return !(*this == other); }

  // For an object: the name of the |i|-th member. Empty otherwise.
  const std::string& memberName(size_t i) const;
  // For an array or object: the |i|-th element or member value (no bounds growth).
  ProtoValue& at(size_t i);
  const ProtoValue& at(size_t i) const;

 private:
  struct Object;
  struct Array;
  struct WideText;
  void Reset();
  void CopyFrom(const ProtoValue& other);
  void MoveFrom(ProtoValue& other) noexcept;
  ProtoValue& MakeMember(const char* key, size_t len);
  // Makes this an object with room for members of its own, if it is not one, and returns it
  // (inline, in the source of this class only).
  Object* OwnObject();
  const ProtoValue* FindMember(const char* key, size_t len) const;
  static const ProtoValue& OrNull(const ProtoValue* found) { return found ? *found : null; }
  // A wide text kept in its object's block carries this mark in its pointer's lowest bit; its
  // object frees it.
  static constexpr uintptr_t kInnerText = 1;
  bool IsInnerText() const { return ValueType == stringValue && (d_.bits & kInnerText) != 0; }
  const WideText* Text() const { return reinterpret_cast<const WideText*>(d_.bits & ~kInnerText); }

  // Elements and members never move once made: a reference to one stays valid while others are
  // added, so "v[new_key] = v[old_key]" (whose right side is evaluated first) is safe.
  union Data {
    int64_t i;
    uintptr_t bits;
    std::string* bin;
    WideText* str;
    Array* arr;
    Object* obj;
  } d_;
};

// A reference-counted holder of one value, passed as CRefPtr<ProtoValueCount>.
class CRefThreadSafeBase {
 public:
  CRefThreadSafeBase() = default;
  CRefThreadSafeBase(const CRefThreadSafeBase&) = delete;
  CRefThreadSafeBase& operator=(const CRefThreadSafeBase&) = delete;
  virtual ~CRefThreadSafeBase() = default;
  // Counts start at 0; the holder that takes the object calls AddRef.
  long AddRef() { return ++refs_; }
  // The release that brings the count to 0 destroys the object.
  long Release() {
    long left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  long RefCount() const { return refs_.load(); }

 private:
  std::atomic<long> refs_{0};
};

template <typename T>
class CRefPtr {
 public:
  CRefPtr() = default;
  CRefPtr(T* p) : p_(p) {  // NOLINT(google-explicit-constructor): takes a reference
    if (p_) p_->AddRef();
  }
  CRefPtr(const CRefPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  CRefPtr(CRefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~CRefPtr() {
    if (p_) p_->Release();
  }
  CRefPtr& operator=(CRefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class ProtoValueCount : public CRefThreadSafeBase {
 public:
  ProtoValueCount() = default;
  explicit ProtoValueCount(const ProtoValue& v) : value(v) {}
  explicit ProtoValueCount(ProtoValue&& v) : value(std::move(v)) {}
  ProtoValue value;
};
