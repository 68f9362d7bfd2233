#include "BaseCore/ProtoValue.h"

#include <cstring>
#include <cwchar>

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

struct ProtoValue::Object {
  struct Member {
    std::string key;
    ProtoValue value;
  };
  std::deque<Member> members;    // never moves a member while others are added
  std::vector<uint32_t> hashes;  // hashes[i] belongs to members[i]; scanned contiguously

  // The index of the member named |key| (whose hash is |h|), or -1.
  ptrdiff_t Find(const char* key, size_t len, uint32_t h) const {
    const uint32_t* hs = hashes.data();
    for (size_t i = 0, n = hashes.size(); i < n; ++i) {
      if (hs[i] != h) continue;
      const std::string& k = members[i].key;
      if (k.size() == len && std::memcmp(k.data(), key, len) == 0) return static_cast<ptrdiff_t>(i);
    }
    return -1;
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
    case stringValue: d_.str = new std::wstring(); ValueType = stringValue; break;
    case arrayValue: d_.arr = new Array(); ValueType = arrayValue; break;
    case objectValue: d_.obj = new Object(); ValueType = objectValue; break;
    default: break;
  }
}

ProtoValue::ProtoValue(const wchar_t* v) : ValueType(stringValue) { d_.str = new std::wstring(v ? v : L""); }
ProtoValue::ProtoValue(const std::wstring& v) : ValueType(stringValue) { d_.str = new std::wstring(v); }
ProtoValue::ProtoValue(std::wstring&& v) : ValueType(stringValue) { d_.str = new std::wstring(std::move(v)); }
ProtoValue::ProtoValue(const std::string& v) : ValueType(binValue) { d_.bin = new std::string(v); }
ProtoValue::ProtoValue(std::string&& v) : ValueType(binValue) { d_.bin = new std::string(std::move(v)); }
ProtoValue::ProtoValue(const char* v) : ValueType(binValue) { d_.bin = new std::string(v ? v : ""); }

ProtoValue::ProtoValue(const ProtoValue& other) : ValueType(nullValue) {
  d_.i = 0;
  CopyFrom(other);
}

ProtoValue::ProtoValue(ProtoValue&& other) noexcept : ValueType(nullValue) {
  d_.i = 0;
  MoveFrom(other);
}

ProtoValue& ProtoValue::operator=(const ProtoValue& other) {
  if (this != &other) {
    ProtoValue copy(other);  // |other| may live inside this value
    Reset();
    MoveFrom(copy);
  }
  return *this;
}

ProtoValue& ProtoValue::operator=(ProtoValue&& other) noexcept {
  if (this != &other) {
    ProtoValue taken(std::move(other));
    Reset();
    MoveFrom(taken);
  }
  return *this;
}

void ProtoValue::Reset() {
  switch (ValueType) {
    case binValue: delete d_.bin; break;
    case stringValue: delete d_.str; break;
    case arrayValue: delete d_.arr; break;
    case objectValue: delete d_.obj; break;
    default: break;
  }
  ValueType = nullValue;
  d_.i = 0;
}

void ProtoValue::CopyFrom(const ProtoValue& o) {
  switch (o.ValueType) {
    case intValue: d_.i = o.d_.i; break;
    case binValue: d_.bin = new std::string(*o.d_.bin); break;
    case stringValue: d_.str = new std::wstring(*o.d_.str); break;
    case arrayValue: d_.arr = new Array(*o.d_.arr); break;
    case objectValue: d_.obj = new Object(*o.d_.obj); break;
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
  ptrdiff_t i = d_.obj->Find(key, len, HashKey(key, len));
  return i < 0 ? nullptr : &d_.obj->members[static_cast<size_t>(i)].value;
}

ProtoValue& ProtoValue::MakeMember(const char* key, size_t len) {
  if (ValueType != objectValue) {
    Reset();
    d_.obj = new Object();
    ValueType = objectValue;
  }
  uint32_t h = HashKey(key, len);
  ptrdiff_t i = d_.obj->Find(key, len, h);
  if (i >= 0) return d_.obj->members[static_cast<size_t>(i)].value;
  d_.obj->members.push_back(Object::Member{std::string(key, len), ProtoValue()});
  d_.obj->hashes.push_back(h);
  return d_.obj->members.back().value;
}

ProtoValue& ProtoValue::operator[](const char* key) { return MakeMember(key ? key : "", key ? std::strlen(key) : 0); }
ProtoValue& ProtoValue::operator[](const std::string& key) { return MakeMember(key.data(), key.size()); }

const ProtoValue& ProtoValue::operator[](const char* key) const {
  const ProtoValue* v = FindMember(key ? key : "", key ? std::strlen(key) : 0);
  return v ? *v : null;
}

const ProtoValue& ProtoValue::operator[](const std::string& key) const {
  const ProtoValue* v = FindMember(key.data(), key.size());
  return v ? *v : null;
}

bool ProtoValue::has_member(const char* key) const {
  return FindMember(key ? key : "", key ? std::strlen(key) : 0) != nullptr;
}

bool ProtoValue::has_member(const std::string& key) const { return FindMember(key.data(), key.size()) != nullptr; }

bool ProtoValue::removeMember(const std::string& key) {
  if (ValueType != objectValue) return false;
  ptrdiff_t i = d_.obj->Find(key.data(), key.size(), HashKey(key.data(), key.size()));
  if (i < 0) return false;
  d_.obj->members.erase(d_.obj->members.begin() + i);
  d_.obj->hashes.erase(d_.obj->hashes.begin() + i);
  return true;
}

ProtoValue& ProtoValue::append(const ProtoValue& v) { return append(ProtoValue(v)); }

ProtoValue& ProtoValue::append(ProtoValue&& v) {
  if (ValueType != arrayValue) {
    Reset();
    d_.arr = new Array();
    ValueType = arrayValue;
  }
  d_.arr->push_back(std::move(v));
  return d_.arr->back();
}

ProtoValue& ProtoValue::operator[](int index) {
  if (ValueType != arrayValue) {
    Reset();
    d_.arr = new Array();
    ValueType = arrayValue;
  }
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) >= d_.arr->size()) d_.arr->resize(static_cast<size_t>(index) + 1);
  return (*d_.arr)[static_cast<size_t>(index)];
}

const ProtoValue& ProtoValue::operator[](int index) const {
  if (ValueType != arrayValue || index < 0 || static_cast<size_t>(index) >= d_.arr->size()) return null;
  return (*d_.arr)[static_cast<size_t>(index)];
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
  if (ValueType == stringValue) return d_.str->c_str();
  return L"";
}

int64_t ProtoValue::integer() const {
  switch (ValueType) {
    case intValue: return d_.i;
    case stringValue: return ParseDecimal(d_.str->c_str());
    case binValue: return ParseDecimal(winport::text::Utf8ToWide(*d_.bin).c_str());
    default: return 0;
  }
}

std::wstring ProtoValue::string() const {
  switch (ValueType) {
    case stringValue: return *d_.str;
    case binValue: return winport::text::Utf8ToWide(*d_.bin);
    case intValue: return std::to_wstring(d_.i);
    default: return std::wstring();
  }
}

std::string ProtoValue::bin() const {
  switch (ValueType) {
    case binValue: return *d_.bin;
    case stringValue: return winport::text::WideToUtf8(*d_.str);
    case intValue: return std::to_string(d_.i);
    default: return std::string();
  }
}

bool ProtoValue::operator==(const ProtoValue& o) const {
  if (ValueType != o.ValueType) return false;
  switch (ValueType) {
    case intValue: return d_.i == o.d_.i;
    case binValue: return *d_.bin == *o.d_.bin;
    case stringValue: return *d_.str == *o.d_.str;
    case arrayValue: return *d_.arr == *o.d_.arr;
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
