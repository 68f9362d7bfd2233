/*
 * Keeps one typed value whose public str and wstr pointers look into the object's own string
 * stores. The setters all pass through SetForeignType, which wipes the previous value before the
 * field for the new type is filled. Copying and string setting end in Repoint, which keeps the
 * pointers in step with the stores.
 */
#include "PeerLink/ShareValue.h"

CShareValue::CShareValue(const CShareValue& other)
    : type(other.type),
      ui32(other.ui32),
      ui64(other.ui64),
      str_len(other.str_len),
      wstr_len(other.wstr_len),
      str_store_(other.str_store_),
      wstr_store_(other.wstr_store_) {
  // The pointers are rebuilt, not copied, since the other object's would dangle once it changed or
  // was destroyed.
  Repoint();
}

CShareValue& CShareValue::operator=(const CShareValue& other) {
  if (this != &other) {
    type = other.type;
    ui32 = other.ui32;
    ui64 = other.ui64;
    str_len = other.str_len;
    wstr_len = other.wstr_len;
    str_store_ = other.str_store_;
    wstr_store_ = other.wstr_store_;
    Repoint();
  }
  return *this;
}

CShareValue::~CShareValue() = default;

CShareValue CShareValue::Uint(unsigned int value) {
  CShareValue v;
  v.SetUint(value);
  return v;
}

CShareValue CShareValue::Uint64(unsigned __int64 value) {
  CShareValue v;
  v.SetUint64(value);
  return v;
}

CShareValue CShareValue::Str(const std::string& bytes) {
  CShareValue v;
  v.SetStr(bytes);
  return v;
}

CShareValue CShareValue::WStr(const std::wstring& text) {
  CShareValue v;
  v.SetWStr(text);
  return v;
}

// Must run after a change of type or store, as assigning a string can move its buffer. An empty
// STR still gets a non-null pointer.
void CShareValue::Repoint() {
  str = type == SHARE_VALUE_STR ? str_store_.c_str() : nullptr;
  wstr = type == SHARE_VALUE_WSTR ? wstr_store_.c_str() : nullptr;
}

void CShareValue::SetNone() { SetForeignType(SHARE_VALUE_NONE); }

void CShareValue::SetForeignType(unsigned int type_number) {
  type = type_number;
  ui32 = 0;
  ui64 = 0;
  str_len = 0;
  wstr_len = 0;
  str_store_.clear();
  wstr_store_.clear();
  Repoint();
}

void CShareValue::SetUint(unsigned int value) {
  SetForeignType(SHARE_VALUE_UINT);
  ui32 = value;
}

void CShareValue::SetUint64(unsigned __int64 value) {
  SetForeignType(SHARE_VALUE_UINT64);
  ui64 = value;
}

void CShareValue::SetStr(const char* bytes, unsigned int len) {
  // The copy comes first because bytes may point into str_store_, which SetForeignType clears.
  // Null bytes or zero len give an empty STR value.
  std::string copy(bytes && len ? bytes : "", bytes ? len : 0);
  SetForeignType(SHARE_VALUE_STR);
  str_store_ = std::move(copy);
  str_len = static_cast<unsigned int>(str_store_.size());
  Repoint();
}

void CShareValue::SetWStr(const wchar_t* text, unsigned int len) {
  // len counts wchar_t units, not bytes.
  std::wstring copy(text && len ? text : L"", text ? len : 0);
  SetForeignType(SHARE_VALUE_WSTR);
  wstr_store_ = std::move(copy);
  wstr_len = static_cast<unsigned int>(wstr_store_.size());
  Repoint();
}

bool CShareValue::GetStrAssign(std::string& out) const {
  if (type != SHARE_VALUE_STR) {
    out.clear();
    return false;
  }
  out = str_store_;
  return true;
}

bool CShareValue::GetWStrAssign(std::wstring& out) const {
  if (type != SHARE_VALUE_WSTR) {
    out.clear();
    return false;
  }
  out = wstr_store_;
  return true;
}
