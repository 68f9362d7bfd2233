// UpdateVersion: the version value of the update side, and its text forms.
//
// Four unsigned 16-bit words: major, minor, patch, and a word whose top bit (0x8000) marks the
// value valid and whose low 15 bits hold an optional build number. All zero is the invalid value.
// The comparisons are defined only between two valid values (lexicographic over major, minor,
// patch and build); any comparison that involves an invalid value is false.
//
// Plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct UpdateVersion {
  static constexpr uint16_t kValidBit = 0x8000;
  static constexpr uint16_t kMaxBuild = 32766;

  uint16_t major_part = 0;
  uint16_t minor_part = 0;
  uint16_t patch_part = 0;
  uint16_t build_word = 0;  // kValidBit | build

  bool IsValid() const { return (build_word & kValidBit) != 0; }
  uint16_t Build() const { return static_cast<uint16_t>(build_word & 0x7FFF); }
  // A valid value with these parts (|build| is cut to 15 bits).
  static UpdateVersion Make(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build = 0);
  // All four words equal (two invalid values are the same value).
  bool SameAs(const UpdateVersion& other) const {
    return major_part == other.major_part && minor_part == other.minor_part && patch_part == other.patch_part &&
           build_word == other.build_word;
  }
};

bool operator<(const UpdateVersion& a, const UpdateVersion& b);
bool operator<=(const UpdateVersion& a, const UpdateVersion& b);
bool operator>=(const UpdateVersion& a, const UpdateVersion& b);

namespace updatever {

// The configuration form (the three-part rule of "update.ini": each part 0..65534, no build):
// a valid value with build 0, or the invalid value.
UpdateVersion ParseConfigForm(const std::wstring& text);
UpdateVersion ParseConfigForm(const std::string& utf8);

// The update list form at |text|: digits "." digits "." digits, optionally "." digits, then white
// space or the end; the first three parts 0..65535, the fourth 0..32766. On success stores the
// value and the length read and returns true; |*out| is left alone otherwise.
bool ParseListForm(const char* text, size_t size, UpdateVersion* out, size_t* consumed);
// The whole text in the update list form (nothing may follow).
UpdateVersion ParseListForm(const std::string& text);

// "%hu.%hu.%hu" of the first three parts.
std::wstring ShortText(const UpdateVersion& v);
// The same, appended to |out|.
void AppendShortText(std::wstring& out, const UpdateVersion& v);
// With ".build" when the build is not 0, else the short text.
std::wstring LongText(const UpdateVersion& v);
// The downloaded patch file of a version: its long text and ".dat".
std::wstring PatchFileName(const UpdateVersion& v);

// Update list white space: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsListSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace updatever
