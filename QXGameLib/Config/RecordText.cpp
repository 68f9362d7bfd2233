#include "Config/RecordText.h"

#include <cstdint>
#include <cstring>
#include <ostream>

#include "winport/TextCodec.h"

namespace {

// The code point that starts at |i| of valid UTF-8; |i| moves past it.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t cp = c & (0x3F >> more);
  for (int k = 0; k < more && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

}  // namespace

RecordText::RecordText(RecordText&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
  other.SetInlineSize(0);
}

RecordText& RecordText::operator=(const RecordText& other) {
  if (this != &other) SetUtf8(other.utf8());
  return *this;
}

RecordText& RecordText::operator=(RecordText&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    other.SetInlineSize(0);
  }
  return *this;
}

void RecordText::Release() {
  if (!IsInline()) delete[] heap_.data;
  SetInlineSize(0);
}

void RecordText::SetUtf8(std::string_view utf8) {
  // |utf8| may lie in this text's own block: the new block is filled before the old one goes.
  if (utf8.size() <= kInline) {
    char copy[kInline];
    if (!utf8.empty()) std::memcpy(copy, utf8.data(), utf8.size());
    Release();
    if (!utf8.empty()) std::memcpy(bytes_, copy, utf8.size());
    SetInlineSize(utf8.size());
    return;
  }
  char* data = new char[utf8.size()];
  std::memcpy(data, utf8.data(), utf8.size());
  Release();
  heap_.data = data;
  heap_.size = utf8.size();
  bytes_[kInline] = static_cast<char>(kHeap);
}

void RecordText::Assign(std::wstring_view wide) {
  // Nearly every text is ASCII: encoded straight into place.
  bool ascii = true;
  for (wchar_t w : wide) ascii = ascii && static_cast<uint32_t>(w) < 0x80;
  if (ascii && wide.size() <= kInline) {
    Release();
    for (size_t i = 0; i < wide.size(); ++i) bytes_[i] = static_cast<char>(wide[i]);
    SetInlineSize(wide.size());
    return;
  }
  SetUtf8(winport::text::WideToUtf8(wide));
}

std::wstring RecordText::wide() const {
  const std::string_view utf8 = this->utf8();
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out.push_back(static_cast<wchar_t>(NextCodePoint(utf8, i)));
  return out;
}

bool RecordText::Equals(std::wstring_view wide) const {
  const std::string_view utf8 = this->utf8();
  size_t i = 0;
  for (wchar_t w : wide) {
    if (i >= utf8.size() || NextCodePoint(utf8, i) != static_cast<uint32_t>(w)) return false;
  }
  return i == utf8.size();
}

std::ostream& operator<<(std::ostream& os, const RecordText& t) { return os << t.utf8(); }

bool operator==(const std::vector<RecordText>& a, const std::vector<std::wstring>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].Equals(b[i])) return false;
  }
  return true;
}

std::vector<std::wstring> WideTexts(const std::vector<RecordText>& texts) {
  std::vector<std::wstring> out;
  out.reserve(texts.size());
  for (const RecordText& t : texts) out.push_back(t.wide());
  return out;
}

std::vector<RecordText> RecordTexts(const std::vector<std::wstring>& texts) {
  return std::vector<RecordText>(texts.begin(), texts.end());
}
