#include "Config/RecordText.h"

#include <cstdint>
#include <ostream>

#include "winport/TextCodec.h"

namespace {

// The code point that starts at |i| of valid UTF-8; |i| moves past it.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t cp = c & (0x3F >> more);
  for (int k = 0; k < more && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

}  // namespace

void RecordText::Assign(std::wstring_view wide) {
  utf8_.clear();
  utf8_.reserve(wide.size());
  for (wchar_t w : wide) {
    const uint32_t cp = static_cast<uint32_t>(w);
    if (cp < 0x80) {
      utf8_.push_back(static_cast<char>(cp));
    } else {
      winport::text::AppendUtf8(utf8_, cp);
    }
  }
}

std::wstring RecordText::wide() const {
  std::wstring out;
  out.reserve(utf8_.size());
  for (size_t i = 0; i < utf8_.size();) out.push_back(static_cast<wchar_t>(NextCodePoint(utf8_, i)));
  return out;
}

bool RecordText::Equals(std::wstring_view wide) const {
  size_t i = 0;
  for (wchar_t w : wide) {
    if (i >= utf8_.size() || NextCodePoint(utf8_, i) != static_cast<uint32_t>(w)) return false;
  }
  return i == utf8_.size();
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
