/*
 * Builds and reads message bodies, a row of encoded values in one byte string. Writers append
 * within kMaxBody; typed readers decode at read_pos and move it past the value only when its type
 * fits. A failed write or read changes neither body nor position, so the caller may try something
 * else.
 */
#include "PeerLink/ShareMsg.h"

#include "Wire.h"

namespace {

// Appends an encoded value when the body stays within its bound.
bool AppendBounded(std::string& body, const CShareValue& value) {
  size_t before = body.size();
  peerlink::EncodeValue(value, body);
  if (body.size() > CShareMsg::kMaxBody) {
    // Cuts the body back: one of 100 bytes that a value pushed over the bound has 100 again.
    body.resize(before);
    return false;
  }
  return true;
}

}  // namespace

bool CShareMsg::WriteUint(unsigned int value) { return AppendBounded(body_, CShareValue::Uint(value)); }

bool CShareMsg::WriteUint64(unsigned __int64 value) {
  return AppendBounded(body_, CShareValue::Uint64(value));
}

bool CShareMsg::WriteStr(const char* bytes, unsigned int len) {
  // Checked before SetStr is given the bytes, so an oversized length is turned away early.
  if (len > kMaxBody) return false;
  CShareValue v;
  v.SetStr(bytes, len);
  return AppendBounded(body_, v);
}

bool CShareMsg::WriteStr(const std::string& bytes) {
  // Tested before the cast, which would turn a 64-bit size of 2^32 + 5 into 5.
  if (bytes.size() > kMaxBody) return false;
  return WriteStr(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

bool CShareMsg::WriteWStr(const wchar_t* text, unsigned int len) {
  if (len > kMaxBody) return false;
  CShareValue v;
  v.SetWStr(text, len);
  return AppendBounded(body_, v);
}

bool CShareMsg::WriteWStr(const std::wstring& text) {
  if (text.size() > kMaxBody) return false;
  return WriteWStr(text.data(), static_cast<unsigned int>(text.size()));
}

bool CShareMsg::WriteValue(const CShareValue& value) {
  if (value.type == SHARE_VALUE_STR && value.str_len > kMaxBody) return false;
  if (value.type == SHARE_VALUE_WSTR && value.wstr_len > kMaxBody) return false;
  return AppendBounded(body_, value);
}

// Returns the encoded size without moving read_pos; 0 means the end or nothing decodable.
unsigned int CShareMsg::TryReadValue(CShareValue& value) const {
  if (read_pos >= body_.size()) return 0;
  size_t n = peerlink::DecodeValue(body_.data() + read_pos, body_.size() - read_pos, &value);
  return static_cast<unsigned int>(n);
}

namespace {

template <typename Take>
bool ReadTyped(CShareMsg& msg, unsigned int type, Take take) {
  CShareValue v;
  unsigned int n = msg.TryReadValue(v);
  // Leaves before the position moves, so a caller may ask for another type at the same place.
  if (n == 0 || v.type != type) return false;
  take(v);
  msg.read_pos += n;
  return true;
}

}  // namespace

bool CShareMsg::ReadUint(unsigned int* value) {
  return ReadTyped(*this, SHARE_VALUE_UINT, [&](const CShareValue& v) {
    if (value) *value = v.ui32;
  });
}

bool CShareMsg::ReadUint64(unsigned __int64* value) {
  return ReadTyped(*this, SHARE_VALUE_UINT64, [&](const CShareValue& v) {
    if (value) *value = v.ui64;
  });
}

bool CShareMsg::ReadStrAssign(std::string& out) {
  return ReadTyped(*this, SHARE_VALUE_STR, [&](const CShareValue& v) { v.GetStrAssign(out); });
}

bool CShareMsg::ReadWStrAssign(std::wstring& out) {
  return ReadTyped(*this, SHARE_VALUE_WSTR, [&](const CShareValue& v) { v.GetWStrAssign(out); });
}

bool CShareMsg::SetBody(std::string body) {
  // Checked before the move, so a refused body leaves the present one and its position alone.
  if (body.size() > kMaxBody || !peerlink::IsWellFormedBody(body.data(), body.size())) return false;
  body_ = std::move(body);
  read_pos = 0;
  return true;
}

void CShareMsg::Clear() {
  body_.clear();
  read_pos = 0;
}
