// Text encodings shared by winport and the platform libraries. wchar_t holds one Unicode code
// point (UTF-32) on this platform; the files and peers of the system speak UTF-16LE, UTF-8 and the
// ANSI code page. Every decoder replaces invalid input by U+FFFD and never reads past its input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winport {
namespace text {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// |bytes| holds UTF-16LE code units (no byte-order mark); an odd last byte is dropped.
std::wstring Utf16LeToWide(std::string_view bytes);
std::string WideToUtf16Le(std::wstring_view wide);

// Code pages as Windows numbers them: 0 the ANSI code page (setting QX_ANSI_CODEPAGE, UTF-8 by
// default), 65001 UTF-8, 936 GBK, 1200 UTF-16LE, any other n as iconv's "CPn".
std::wstring CodePageToWide(std::string_view bytes, unsigned code_page);
// Characters the code page cannot hold become '?'.
std::string WideToCodePage(std::wstring_view wide, unsigned code_page);

bool IsValidUtf8(std::string_view bytes);

// Appends one code point as UTF-8; a value that is no Unicode scalar becomes U+FFFD.
void AppendUtf8(std::string& out, uint32_t code_point);

}  // namespace text
}  // namespace winport
