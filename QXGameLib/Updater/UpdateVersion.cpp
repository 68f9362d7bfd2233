#include "Updater/UpdateVersion.h"


#include "UpdateConfig/GameUpdateConfig.h"
#include "winport/TextCodec.h"

namespace {

// The four parts in one number, so that the order of numbers is the order of versions.
uint64_t Key(const UpdateVersion& v) {
  // Build() drops the valid bit, so 1.2.3 with build 4 gives 0x0001000200030004.
  return (static_cast<uint64_t>(v.major_part) << 48) | (static_cast<uint64_t>(v.minor_part) << 32) |
         (static_cast<uint64_t>(v.patch_part) << 16) | v.Build();
}

// Appends the decimal digits of |n|.
void AppendNumber(std::wstring& out, unsigned n) {
  wchar_t digits[8];
  int k = 0;
  // Digits come out lowest first and are pushed in reverse; the do loop lets 0 write one digit. A
  // 16-bit part needs at most five of the eight places.
  do {
    digits[k++] = static_cast<wchar_t>(L'0' + n % 10);
    n /= 10;
  } while (n);
  while (k) out.push_back(digits[--k]);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one run of digits of at most |limit|; the run must not be empty.
bool ReadPart(const char* text, size_t size, size_t* pos, uint32_t limit, uint16_t* out) {
  size_t p = *pos;
  uint32_t value = 0;
  if (p >= size || !IsDigit(text[p])) return false;
  while (p < size && IsDigit(text[p])) {
    value = value * 10 + static_cast<uint32_t>(text[p] - '0');
    // Checked after each digit, so |value| is at most 65535 before a step and the product cannot
    // wrap 32 bits.
    if (value > limit) return false;
    ++p;
  }
  *pos = p;
  *out = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

UpdateVersion UpdateVersion::Make(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build) {
  UpdateVersion v;
  v.major_part = major;
  v.minor_part = minor;
  v.patch_part = patch;
  // The mask keeps |build| out of the valid bit: build 5 is stored as 0x8005. Even 0.0.0 made here
  // is valid, unlike a default value.
  v.build_word = static_cast<uint16_t>(kValidBit | (build & 0x7FFF));
  return v;
}

// Negating one of these is not the opposite test: the list parser's !(version <= current_version_)
// counts every version as newer when the current one is invalid.
bool operator<(const UpdateVersion& a, const UpdateVersion& b) { return a.IsValid() && b.IsValid() && Key(a) < Key(b); }
bool operator<=(const UpdateVersion& a, const UpdateVersion& b) {
  return a.IsValid() && b.IsValid() && Key(a) <= Key(b);
}
bool operator>=(const UpdateVersion& a, const UpdateVersion& b) {
  return a.IsValid() && b.IsValid() && Key(a) >= Key(b);
}

namespace updatever {

UpdateVersion ParseConfigForm(const std::wstring& text) {
  int major = 0, minor = 0, patch = 0;
  if (!CGameUpdateConfig::ParseVersionText(text, &major, &minor, &patch)) return UpdateVersion();
  return UpdateVersion::Make(static_cast<uint16_t>(major), static_cast<uint16_t>(minor), static_cast<uint16_t>(patch));
}

UpdateVersion ParseConfigForm(const std::string& utf8) { return ParseConfigForm(winport::text::Utf8ToWide(utf8)); }

bool ParseListForm(const char* text, size_t size, UpdateVersion* out, size_t* consumed) {
  size_t pos = 0;
  uint16_t parts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= size || text[pos] != '.') return false;
      ++pos;
    }
    if (!ReadPart(text, size, &pos, 65535, &parts[i])) return false;
  }
  if (pos < size && text[pos] == '.') {
    ++pos;
    if (!ReadPart(text, size, &pos, UpdateVersion::kMaxBuild, &parts[3])) return false;
  }
  // Refuses "1.2.3-x" and a fifth part as in "1.2.3.4.5". The white space is not consumed: "1.2.3
  // -size:5" gives a length of 5.
  if (pos < size && !IsListSpace(static_cast<unsigned char>(text[pos]))) return false;
  *out = UpdateVersion::Make(parts[0], parts[1], parts[2], parts[3]);
  *consumed = pos;
  return true;
}

UpdateVersion ParseListForm(const std::string& text) {
  UpdateVersion v;
  size_t used = 0;
  // "1.2.3 " passes the call with |used| 5 but has size 6, so it is refused here.
  if (!ParseListForm(text.data(), text.size(), &v, &used) || used != text.size()) return UpdateVersion();
  return v;
}

void AppendShortText(std::wstring& out, const UpdateVersion& v) {
  AppendNumber(out, v.major_part);
  out.push_back(L'.');
  AppendNumber(out, v.minor_part);
  out.push_back(L'.');
  AppendNumber(out, v.patch_part);
}

std::wstring ShortText(const UpdateVersion& v) {
  std::wstring out;
  // Room for three parts of five digits and two dots.
  out.reserve(17);
  AppendShortText(out, v);
  return out;
}

std::wstring LongText(const UpdateVersion& v) {
  std::wstring out = ShortText(v);
  if (v.Build() != 0) {
    out.push_back(L'.');
    AppendNumber(out, v.Build());
  }
  return out;
}

std::wstring PatchFileName(const UpdateVersion& v) { return LongText(v) + L".dat"; }

}  // namespace updatever
