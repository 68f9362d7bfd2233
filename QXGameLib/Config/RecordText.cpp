#include "Config/RecordText.h"

#include <cstdint>
#include <cstring>
#include <ostream>

#include "winport/TextCodec.h"

namespace {

constexpr char kEndOfText = '\xFF';

// The code point that starts at |i| of valid UTF-8; |i| moves past it.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t cp = c & (0x3F >> more);
  for (int k = 0; k < more && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

std::wstring Decode(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out.push_back(static_cast<wchar_t>(NextCodePoint(utf8, i)));
  return out;
}

bool SameText(std::string_view utf8, std::wstring_view wide) {
  size_t i = 0;
  for (wchar_t w : wide) {
    if (i >= utf8.size() || NextCodePoint(utf8, i) != static_cast<uint32_t>(w)) return false;
  }
  return i == utf8.size();
}

// Calls |each| with the UTF-8 of every text of a list's bytes, in order.
template <typename Each>
void ForEachText(std::string_view bytes, Each each) {
  for (size_t begin = 0; begin < bytes.size();) {
    const size_t end = bytes.find(kEndOfText, begin);
    each(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
}

void AppendText(std::string& bytes, std::wstring_view text) {
  bytes += winport::text::WideToUtf8(text);
  bytes += kEndOfText;
}

}  // namespace

RecordBytes::RecordBytes(RecordBytes&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
  other.SetInlineSize(0);
}

RecordBytes& RecordBytes::operator=(const RecordBytes& other) {
  if (this != &other) Set(other.view());
  return *this;
}

RecordBytes& RecordBytes::operator=(RecordBytes&& other) noexcept {
  if (this != &other) {
    Release();
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    other.SetInlineSize(0);
  }
  return *this;
}

void RecordBytes::Release() {
  if (!IsInline()) delete[] heap_.data;
  SetInlineSize(0);
}

void RecordBytes::Set(std::string_view bytes) {
  // The new bytes are copied before the old block goes.
  if (bytes.size() <= kInline) {
    char copy[kInline];
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    Release();
    if (!bytes.empty()) std::memcpy(bytes_, copy, bytes.size());
    SetInlineSize(bytes.size());
    return;
  }
  char* data = new char[bytes.size()];
  std::memcpy(data, bytes.data(), bytes.size());
  Release();
  heap_.data = data;
  heap_.size = bytes.size();
  bytes_[kInline] = static_cast<char>(kHeap);
}

void RecordText::Assign(std::wstring_view wide) {
  // Nearly every text is short ASCII: no string is made for it.
  char ascii[23];
  bool fits = wide.size() <= sizeof(ascii);
  for (size_t i = 0; fits && i < wide.size(); ++i) {
    fits = static_cast<uint32_t>(wide[i]) < 0x80;
    ascii[i] = static_cast<char>(wide[i]);
  }
  if (fits) {
    bytes_.Set(std::string_view(ascii, wide.size()));
  } else {
    bytes_.Set(winport::text::WideToUtf8(wide));
  }
}

std::wstring RecordText::wide() const { return Decode(utf8()); }

bool RecordText::Equals(std::wstring_view wide) const { return SameText(utf8(), wide); }

RecordTextList::RecordTextList(std::initializer_list<std::wstring_view> texts) {
  std::string bytes;
  for (std::wstring_view t : texts) AppendText(bytes, t);
  bytes_.Set(bytes);
}

RecordTextList::RecordTextList(const std::vector<std::wstring>& texts) {
  std::string bytes;
  for (const std::wstring& t : texts) AppendText(bytes, t);
  bytes_.Set(bytes);
}

std::vector<std::wstring> RecordTextList::wide() const {
  std::vector<std::wstring> out;
  ForEachText(bytes_.view(), [&](std::string_view utf8) { out.push_back(Decode(utf8)); });
  return out;
}

size_t RecordTextList::size() const {
  size_t n = 0;
  for (char c : bytes_.view()) n += c == kEndOfText ? 1 : 0;
  return n;
}

void RecordTextList::push_back(std::wstring_view text) {
  std::string bytes(bytes_.view());
  AppendText(bytes, text);
  bytes_.Set(bytes);
}

bool RecordTextList::Equals(const std::vector<std::wstring>& wide) const {
  size_t i = 0;
  bool same = true;
  ForEachText(bytes_.view(), [&](std::string_view utf8) {
    same = same && i < wide.size() && SameText(utf8, wide[i]);
    ++i;
  });
  return same && i == wide.size();
}

std::ostream& operator<<(std::ostream& os, const RecordText& t) { return os << t.utf8(); }

std::ostream& operator<<(std::ostream& os, const RecordTextList& list) {
  const char* separator = "";
  ForEachText(list.bytes_.view(), [&](std::string_view utf8) {
    os << separator << utf8;
    separator = ";";
  });
  return os;
}
