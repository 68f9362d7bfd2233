#include "BaseCore/ProtoValue.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "winport/TextCodec.h"

namespace {

// FNV-1a: member lookups compare hashes before names.
uint32_t HashKey(const char* key, size_t len) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; ++i) {
    h ^= static_cast<unsigned char>(key[i]);
    h *= 16777619u;
  }
  return h;
}

const std::string kEmptyName;

int64_t ParseDecimal(const wchar_t* s) {
  while (*s == L' ' || (*s >= L'\t' && *s <= L'\r')) ++s;
  bool neg = false;
  if (*s == L'+' || *s == L'-') neg = (*s++ == L'-');
  uint64_t v = 0;
  bool overflow = false;
  for (; *s >= L'0' && *s <= L'9'; ++s) {
    unsigned d = static_cast<unsigned>(*s - L'0');
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) v = v * 10 + d;
  }
  const uint64_t limit = neg ? (static_cast<uint64_t>(INT64_MAX) + 1) : static_cast<uint64_t>(INT64_MAX);
  if (overflow || v > limit) return neg ? INT64_MIN : INT64_MAX;
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace

// A sequence whose elements never move once made: a reference to one stays valid while others
// are added. The elements live in a few contiguous blocks; reserve() sizes the next block, so a
// sequence whose length is known up front (a parsed document, a copy) takes a single block.
// Without reserve the blocks double, so that a long sequence has only a few of them.
template <typename T>
class StableVector {
 public:
  StableVector() = default;
  StableVector(const StableVector& other) {
    reserve(other.size_);
    try {
      for (size_t i = 0; i < other.size_; ++i) emplace_back(other[i]);
    } catch (...) {
      Free();
      throw;
    }
  }
  StableVector& operator=(const StableVector&) = delete;
  ~StableVector() { Free(); }

  size_t size() const { return size_; }
  T& operator[](size_t i) { return *Slot(i); }
  const T& operator[](size_t i) const { return *Slot(i); }
  T& back() { return *Slot(size_ - 1); }

  // Makes |data| (room for |n| elements, owned by the caller, who frees it after this sequence)
  // the first block of an empty sequence that has no block yet.
  void AdoptFirstBlock(T* data, size_t n) {
    first_ = Block{data, 0, n};
    first_owned_ = false;
    cap_ = n;
  }

  size_t capacity() const { return cap_; }

  // Room for |n| elements in all. A sequence that has room already grows by at least as much
  // again, so that a caller reserving one more at a time does not make a block per element.
  void reserve(size_t n) {
    if (n <= cap_) return;
    AddBlock(cap_ == 0 ? n : std::max(n - cap_, cap_));
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == cap_) AddBlock(std::max(cap_, kMinBlock));
    T* slot = Slot(size_);
    new (slot) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }

  // Removes element |i|; the later ones move down one place.
  void erase(size_t i) {
    for (size_t k = i; k + 1 < size_; ++k) *Slot(k) = std::move(*Slot(k + 1));
    Slot(size_ - 1)->~T();
    --size_;
  }

 private:
  struct Block {
    T* data;
    size_t begin;  // index of the block's first element
    size_t cap;
  };
  static constexpr size_t kMinBlock = 8;

  T* Slot(size_t i) const {
    if (i < first_.cap) return first_.data + i;
    // Appending and reading near the end land in the last block.
    const Block& last = more_.back();
    if (i >= last.begin) return last.data + (i - last.begin);
    // The last block that begins at or before |i|.
    auto it = std::upper_bound(more_.begin(), more_.end(), i, [](size_t v, const Block& b) { return v < b.begin; });
    --it;
    return it->data + (i - it->begin);
  }

  void AddBlock(size_t n) {
    T* data = static_cast<T*>(::operator new(n * sizeof(T)));
    if (first_.cap == 0) {
      first_ = Block{data, 0, n};
    } else {
      try {
        if (more_.empty()) more_.reserve(8);
        more_.push_back(Block{data, cap_, n});
      } catch (...) {
        ::operator delete(data);
        throw;
      }
    }
    cap_ += n;
  }

  void Free() {
    size_t left = size_;
    for (size_t i = 0; i < first_.cap && left > 0; ++i, --left) first_.data[i].~T();
    for (const Block& b : more_) {
      for (size_t i = 0; i < b.cap && left > 0; ++i, --left) b.data[i].~T();
    }
    if (first_.data && first_owned_) ::operator delete(first_.data);
    for (const Block& b : more_) ::operator delete(b.data);
    first_ = Block{nullptr, 0, 0};
    first_owned_ = true;
    more_.clear();
    size_ = 0;
    cap_ = 0;
  }

  Block first_{nullptr, 0, 0};
  bool first_owned_ = true;
  std::vector<Block> more_;  // the blocks after the first, in index order
  size_t size_ = 0;
  size_t cap_ = 0;
};

struct ProtoValue::Array : StableVector<ProtoValue> {};

// A wide text in one allocation: its length, then the characters and a terminating zero.
struct ProtoValue::WideText {
  size_t size;

  const wchar_t* chars() const { return reinterpret_cast<const wchar_t*>(this + 1); }
  std::wstring_view view() const { return std::wstring_view(chars(), size); }

  // A text of |n| characters left for the caller to write, terminated.
  static WideText* MakeRoom(size_t n) {
    static_assert(sizeof(WideText) % alignof(wchar_t) == 0, "the characters follow the length");
    void* block = ::operator new(sizeof(WideText) + (n + 1) * sizeof(wchar_t));
    auto* t = new (block) WideText{n};
    reinterpret_cast<wchar_t*>(t + 1)[n] = L'\0';
    return t;
  }
  wchar_t* mutable_chars() { return reinterpret_cast<wchar_t*>(this + 1); }
  static WideText* Make(const wchar_t* text, size_t n) {
    WideText* t = MakeRoom(n);
    if (n) std::wmemcpy(t->mutable_chars(), text, n);
    return t;
  }
  static WideText* Make(std::wstring_view text) { return Make(text.data(), text.size()); }
  static void Free(WideText* t) { ::operator delete(t); }
};

struct ProtoValue::Object {
  struct Member {
    // Flattened: the name's copy is made here rather than in a library call (names are short,
    // and objects are made a member at a time).
    __attribute__((flatten)) Member(const char* k, size_t len) : key(k, len) {}
    std::string key;
    ProtoValue value;
  };
  // Up to this many members are found by comparing names directly; a larger object keeps the
  // hash of every name and compares hashes first.
  static constexpr size_t kDirect = 16;

  // The room for members that an object gets with its first member.
  static constexpr size_t kFirstRoom = 8;

  // From this many members on, an object also keeps a table from hashes to members, so that a
  // look-up in a large object (a section of thousands of keys) does not scan every hash.
  static constexpr size_t kIndexFrom = 128;

  // Open addressing: a power of two of slots, at least twice the members, each 0 when free or a
  // member's position plus 1.
  struct Index {
    std::vector<uint32_t> slots;
  };

  StableVector<Member> members;  // never moves a member while others are added
  std::vector<uint32_t> hashes;  // once hashed: hashes[i] belongs to members[i]; scanned contiguously
  std::unique_ptr<Index> index;  // once the object has kIndexFrom members
  bool hashed = false;
  char* text_room = nullptr;  // where the next kept text goes
  size_t text_left = 0;       // bytes of room left there

  // An object is one allocation with room for its first |n| (>= 1) members behind it, so that a
  // small object costs a single allocation.
  // Behind the members, |text_bytes| of room for texts that the object keeps (TakeText).
  static Object* Make(size_t n, size_t text_bytes = 0) {
    static_assert(sizeof(Object) % alignof(Member) == 0, "the members follow the object");
    static_assert(sizeof(Member) % alignof(WideText) == 0, "the texts follow the members");
    void* block = ::operator new(sizeof(Object) + n * sizeof(Member) + text_bytes);
    Object* o = new (block) Object;  // its members say their starting values: no clearing first
    auto* first = reinterpret_cast<Member*>(o + 1);
    o->members.AdoptFirstBlock(first, n);
    o->text_room = reinterpret_cast<char*>(first + n);
    o->text_left = text_bytes;
    return o;
  }
  // The room that a text of |n| characters takes, kept aligned for the next one.
  static size_t TextBytes(size_t n) {
    const size_t bytes = sizeof(WideText) + (n + 1) * sizeof(wchar_t);
    return (bytes + alignof(WideText) - 1) / alignof(WideText) * alignof(WideText);
  }
  // A text of |text| made in the object's room, or null when the room left is too small.
  WideText* TakeText(std::wstring_view text) {
    WideText* t = TakeRoom(text.size());
    if (t != nullptr && !text.empty()) std::wmemcpy(t->mutable_chars(), text.data(), text.size());
    return t;
  }
  // Room for a text of |n| characters in the object's block, terminated, or null when the room
  // left is too small.
  WideText* TakeRoom(size_t n) {
    const size_t bytes = TextBytes(n);
    if (bytes > text_left) return nullptr;
    auto* t = new (text_room) WideText{n};
    t->mutable_chars()[n] = L'\0';
    text_room += bytes;
    text_left -= bytes;
    return t;
  }
  static Object* Copy(const Object& other) {
    if (other.members.size() == 0) return Empty();
    Object* o = Make(other.members.size());
    try {
      for (size_t i = 0; i < other.members.size(); ++i) o->members.emplace_back(other.members[i]);
      o->hashes = other.hashes;
      o->hashed = other.hashed;
      if (other.index) o->index = std::make_unique<Index>(*other.index);
    } catch (...) {
      Free(o);
      throw;
    }
    return o;
  }
  static void Free(Object* o) {
    if (o->members.capacity() == 0) return;  // the shared empty object
    o->~Object();
    ::operator delete(o);
  }
  // The object without members and without room that every empty object value shares: reading
  // it finds nothing, and the first member (or a reserve) gives the value an object of its own.
  // It is never changed; made once and kept for the life of the process.
  static Object* Empty() {
    static Object* const empty = new Object();
    return empty;
  }
  // This object, or one that takes it over, with room for |n| members; for the shared empty one
  // a new object with room for exactly |n|, so that an object whose size its maker knows (a
  // parsed record) takes no more than it needs.
  static Object* WithRoom(Object* o, size_t n, size_t text_bytes = 0) {
    if (o->members.capacity() != 0) {
      o->reserve(n);
      return o;
    }
    Object* made = Make(n, text_bytes);
    try {
      if (n > kDirect) made->hashes.reserve(n);
    } catch (...) {
      Free(made);
      throw;
    }
    return made;
  }

  void reserve(size_t n) {
    members.reserve(n);
    if (n > kDirect) hashes.reserve(n);
  }

  // The index of the member named |key|, or -1.
  ptrdiff_t Find(const char* key, size_t len) const {
    if (!hashed) {
      for (size_t i = 0, n = members.size(); i < n; ++i) {
        const std::string& k = members[i].key;
        // Most names differ in length or in their first byte: no call for those.
        if (k.size() == len && (len == 0 || (k[0] == key[0] && std::memcmp(k.data(), key, len) == 0))) {
          return static_cast<ptrdiff_t>(i);
        }
      }
      return -1;
    }
    const uint32_t h = HashKey(key, len);
    const uint32_t* hs = hashes.data();
    if (index) {
      const std::vector<uint32_t>& slots = index->slots;
      const size_t mask = slots.size() - 1;
      for (size_t s = h & mask;; s = (s + 1) & mask) {
        if (slots[s] == 0) return -1;
        const size_t i = slots[s] - 1;
        if (hs[i] != h) continue;
        const std::string& k = members[i].key;
        if (k.size() == len && std::memcmp(k.data(), key, len) == 0) return static_cast<ptrdiff_t>(i);
      }
    }
    for (size_t i = 0, n = hashes.size(); i < n; ++i) {
      if (hs[i] != h) continue;
      const std::string& k = members[i].key;
      if (k.size() == len && std::memcmp(k.data(), key, len) == 0) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }

  // Adds a member (the caller checked that there is none of that name).
  ProtoValue& Add(const char* key, size_t len) {
    if (!hashed && members.size() < kDirect) return members.emplace_back(key, len).value;  // no hashes kept
    return AddHashed(key, len);
  }
  // As Add, for an object that keeps (or is about to keep) the hashes of its names.
  ProtoValue& AddHashed(const char* key, size_t len) {
    if (!hashed) {
      hashes.reserve(std::max<size_t>(2 * kDirect, members.size() + 1));
      for (size_t i = 0; i < members.size(); ++i) hashes.push_back(HashKey(members[i].key.data(), members[i].key.size()));
      hashed = true;
    }
    if (hashes.size() == hashes.capacity()) hashes.reserve(hashes.size() * 2);
    hashes.push_back(HashKey(key, len));
    ProtoValue* added;
    try {
      added = &members.emplace_back(key, len).value;
    } catch (...) {
      hashes.pop_back();
      throw;
    }
    if (index && members.size() * 2 <= index->slots.size()) {
      Place(members.size() - 1);
    } else if (members.size() >= kIndexFrom) {
      Reindex();
    }
    return *added;
  }

  void Erase(size_t i) {
    members.erase(i);
    if (hashed) hashes.erase(hashes.begin() + static_cast<ptrdiff_t>(i));
    if (index) Reindex();  // the members after |i| moved down one place
  }

  // Puts member |i| in the table, which has a free slot.
  void Place(size_t i) {
    std::vector<uint32_t>& slots = index->slots;
    const size_t mask = slots.size() - 1;
    size_t s = hashes[i] & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<uint32_t>(i + 1);
  }
  // Builds the table afresh for the members there are. An object that cannot get the room for it
  // goes on without one: its look-ups scan the hashes, as a smaller object's do.
  void Reindex() {
    if (members.size() < kIndexFrom) {
      index.reset();
      return;
    }
    size_t n = 1;
    while (n < members.size() * 4) n <<= 1;  // twice the members, then room to grow as much
    try {
      if (!index) index = std::make_unique<Index>();
      index->slots.assign(n, 0);
    } catch (const std::bad_alloc&) {
      index.reset();
      return;
    }
    for (size_t i = 0; i < members.size(); ++i) Place(i);
  }
};

const ProtoValue ProtoValue::null;

ProtoValue& ProtoIterator::operator*() const { return owner_->at(index_); }
ProtoValue* ProtoIterator::operator->() const { return &owner_->at(index_); }
std::string ProtoIterator::key() const {
  if (owner_->isObject()) return owner_->memberName(index_);
  return std::to_string(index_);
}

ProtoValue::ProtoValue(Kind kind) : ValueType(nullValue) {
  d_.i = 0;
  switch (kind) {
    case intValue: ValueType = intValue; break;
    case binValue: d_.bin = new std::string(); ValueType = binValue; break;
    case stringValue: d_.str = WideText::Make(L"", 0); ValueType = stringValue; break;
    case arrayValue: d_.arr = new Array(); ValueType = arrayValue; break;
    case objectValue: d_.obj = Object::Empty(); ValueType = objectValue; break;
    default: break;
  }
}

ProtoValue::ProtoValue(const wchar_t* v) : ValueType(stringValue) {
  d_.str = WideText::Make(v ? v : L"", v ? std::wcslen(v) : 0);
}
ProtoValue::ProtoValue(const std::wstring& v) : ValueType(stringValue) { d_.str = WideText::Make(v); }
ProtoValue::ProtoValue(std::wstring&& v) : ValueType(stringValue) { d_.str = WideText::Make(v); }
ProtoValue::ProtoValue(const std::string& v) : ValueType(binValue) { d_.bin = new std::string(v); }
ProtoValue::ProtoValue(std::string&& v) : ValueType(binValue) { d_.bin = new std::string(std::move(v)); }
ProtoValue::ProtoValue(const char* v) : ValueType(binValue) { d_.bin = new std::string(v ? v : ""); }

ProtoValue::ProtoValue(const ProtoValue& other) : ValueType(nullValue) {
  d_.i = 0;
  CopyFrom(other);
}

ProtoValue& ProtoValue::operator=(const ProtoValue& other) {
  if (this != &other) {
    ProtoValue copy(other);  // |other| may live inside this value
    Reset();
    MoveFrom(copy);
  }
  return *this;
}

void ProtoValue::Reset() {
  switch (ValueType) {
    case binValue: delete d_.bin; break;
    case stringValue:
      if (!IsInnerText()) WideText::Free(d_.str);  // an inner text goes with its object
      break;
    case arrayValue: delete d_.arr; break;
    case objectValue: Object::Free(d_.obj); break;
    default: break;
  }
  ValueType = nullValue;
  d_.i = 0;
}

void ProtoValue::CopyFrom(const ProtoValue& o) {
  switch (o.ValueType) {
    case intValue: d_.i = o.d_.i; break;
    case binValue: d_.bin = new std::string(*o.d_.bin); break;
    case stringValue: d_.str = WideText::Make(o.Text()->view()); break;
    case arrayValue: d_.arr = new Array(*o.d_.arr); break;
    case objectValue: d_.obj = Object::Copy(*o.d_.obj); break;
    default: d_.i = 0; break;
  }
  ValueType = o.ValueType == intValue || o.ValueType == binValue || o.ValueType == stringValue ||
                      o.ValueType == arrayValue || o.ValueType == objectValue
                  ? o.ValueType
                  : static_cast<uint32_t>(nullValue);
}

void ProtoValue::MoveFrom(ProtoValue& o) noexcept {
  ValueType = o.ValueType;
  d_ = o.d_;
  o.ValueType = nullValue;
  o.d_.i = 0;
}

const ProtoValue* ProtoValue::FindMember(const char* key, size_t len) const {
  if (ValueType != objectValue) return nullptr;
  ptrdiff_t i = d_.obj->Find(key, len);
  return i < 0 ? nullptr : &d_.obj->members[static_cast<size_t>(i)].value;
}

ProtoValue& ProtoValue::MakeMember(const char* key, size_t len) {
  if (ValueType == objectValue) {
    ptrdiff_t i = d_.obj->Find(key, len);
    if (i >= 0) return d_.obj->members[static_cast<size_t>(i)].value;
  }
  return AddNewMember(std::string_view(key, len));
}

inline ProtoValue::Object* ProtoValue::OwnObject() {
  if (ValueType != objectValue) {
    Reset();
    d_.obj = Object::Make(Object::kFirstRoom);
    ValueType = objectValue;
  } else if (d_.obj->members.capacity() == 0) {
    d_.obj = Object::Make(Object::kFirstRoom);
  }
  return d_.obj;
}

ProtoValue& ProtoValue::AddNewMember(std::string_view key) { return OwnObject()->Add(key.data(), key.size()); }

wchar_t* ProtoValue::AddNewText(std::string_view key, size_t n) {
  ProtoValue& member = OwnObject()->Add(key.data(), key.size());  // null until its text is made
  WideText* t = d_.obj->TakeRoom(n);
  if (t != nullptr) {
    member.d_.bits = reinterpret_cast<uintptr_t>(t) | kInnerText;
  } else {
    t = WideText::MakeRoom(n);
    member.d_.str = t;
  }
  member.ValueType = stringValue;
  return t->mutable_chars();
}

bool ProtoValue::removeMember(const std::string& key) {
  if (ValueType != objectValue) return false;
  ptrdiff_t i = d_.obj->Find(key.data(), key.size());
  if (i < 0) return false;
  d_.obj->Erase(static_cast<size_t>(i));
  return true;
}

ProtoValue& ProtoValue::append(const ProtoValue& v) { return append(ProtoValue(v)); }

ProtoValue& ProtoValue::append(ProtoValue&& v) {
  if (ValueType != arrayValue) {
    Reset();
    d_.arr = new Array();
    ValueType = arrayValue;
  }
  return d_.arr->emplace_back(std::move(v));
}

ProtoValue& ProtoValue::operator[](int index) {
  if (ValueType != arrayValue) {
    Reset();
    d_.arr = new Array();
    ValueType = arrayValue;
  }
  if (index < 0) index = 0;
  while (static_cast<size_t>(index) >= d_.arr->size()) d_.arr->emplace_back();
  return (*d_.arr)[static_cast<size_t>(index)];
}

const ProtoValue& ProtoValue::operator[](int index) const {
  if (ValueType != arrayValue || index < 0 || static_cast<size_t>(index) >= d_.arr->size()) return null;
  return (*d_.arr)[static_cast<size_t>(index)];
}

void ProtoValue::reserve(size_t n) {
  if (ValueType == arrayValue) d_.arr->reserve(n);
  else if (ValueType == objectValue && n > 0) d_.obj = Object::WithRoom(d_.obj, n);
}

void ProtoValue::reserve(size_t n, size_t texts, size_t chars) {
  if (ValueType != objectValue || n == 0) return reserve(n);
  // Each text rounds up to at most a character more than its own, with its terminator.
  const size_t bytes = texts * Object::TextBytes(0) + chars * sizeof(wchar_t) + texts * sizeof(wchar_t);
  d_.obj = Object::WithRoom(d_.obj, n, bytes);
}

ProtoValue& ProtoValue::SetText(std::string_view key, std::wstring_view text) {
  ProtoValue& member = MakeMember(key.data(), key.size());
  // The new text is made before the old value goes, which |text| may point into.
  WideText* inner = d_.obj->TakeText(text);
  Data made;
  if (inner != nullptr) {
    made.bits = reinterpret_cast<uintptr_t>(inner) | kInnerText;
  } else {
    made.str = WideText::Make(text);
  }
  member.Reset();
  member.d_ = made;
  member.ValueType = stringValue;
  return member;
}

size_t ProtoValue::size() const {
  if (ValueType == arrayValue) return d_.arr->size();
  if (ValueType == objectValue) return d_.obj->members.size();
  return 0;
}

const std::string& ProtoValue::memberName(size_t i) const {
  if (ValueType != objectValue || i >= d_.obj->members.size()) return kEmptyName;
  return d_.obj->members[i].key;
}

ProtoValue& ProtoValue::at(size_t i) {
  if (ValueType == arrayValue && i < d_.arr->size()) return (*d_.arr)[i];
  if (ValueType == objectValue && i < d_.obj->members.size()) return d_.obj->members[i].value;
  static thread_local ProtoValue scratch;  // out of range: a harmless null to write into
  scratch.clear();
  return scratch;
}

const ProtoValue& ProtoValue::at(size_t i) const {
  if (ValueType == arrayValue && i < d_.arr->size()) return (*d_.arr)[i];
  if (ValueType == objectValue && i < d_.obj->members.size()) return d_.obj->members[i].value;
  return null;
}

ProtoValue::operator const wchar_t*() const {
  if (ValueType == stringValue) return Text()->chars();
  return L"";
}

int64_t ProtoValue::integer() const {
  switch (ValueType) {
    case intValue: return d_.i;
    case stringValue: return ParseDecimal(Text()->chars());
    case binValue: return ParseDecimal(winport::text::Utf8ToWide(*d_.bin).c_str());
    default: return 0;
  }
}

std::wstring ProtoValue::string() const {
  switch (ValueType) {
    case stringValue: return std::wstring(Text()->view());
    case binValue: return winport::text::Utf8ToWide(*d_.bin);
    case intValue: return std::to_wstring(d_.i);
    default: return std::wstring();
  }
}

std::string ProtoValue::bin() const {
  switch (ValueType) {
    case binValue: return *d_.bin;
    case stringValue: {
      // ASCII (statement texts, keys, numbers) is copied as it is, without the general encoder.
      std::wstring_view wide = Text()->view();
      wchar_t any = 0;
      for (wchar_t c : wide) any |= c;
      if (static_cast<uint32_t>(any) >= 0x80) return winport::text::WideToUtf8(wide);
      std::string narrow(wide.size(), '\0');
      for (size_t i = 0; i < wide.size(); ++i) narrow[i] = static_cast<char>(wide[i]);
      return narrow;
    }
    case intValue: return std::to_string(d_.i);
    default: return std::string();
  }
}

bool ProtoValue::operator==(const ProtoValue& o) const {
  if (ValueType != o.ValueType) return false;
  switch (ValueType) {
    case intValue: return d_.i == o.d_.i;
    case binValue: return *d_.bin == *o.d_.bin;
    case stringValue: return Text()->view() == o.Text()->view();
    case arrayValue: {
      const Array& a = *d_.arr;
      const Array& b = *o.d_.arr;
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
      }
      return true;
    }
    case objectValue: {
      const auto& a = d_.obj->members;
      const auto& b = o.d_.obj->members;
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
      }
      return true;
    }
    default: return true;
  }
}
