// Text conversion and formatting helpers of the core library.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "BaseCore/CQXOBJ.h"

namespace CodeConversion {

// Formats |fmt| with up to nine arguments, used in placeholder order. Placeholders: %s %d %i %u
// %x %X %c %p %hu %ld %lu %lld %llu %I64d %I64u %ls %S, with flags, width and precision; %% gives
// "%". Any format is safe: a placeholder without an argument prints nothing, extra arguments are
// ignored, a number placeholder given a text prints the text's leading number, %s given a number
// prints it in decimal, %n and unknown conversions print nothing and take no argument.
std::wstring QxStrFormat(const wchar_t* fmt, const CQXOBJ& a1 = CQXOBJ(), const CQXOBJ& a2 = CQXOBJ(),
                         const CQXOBJ& a3 = CQXOBJ(), const CQXOBJ& a4 = CQXOBJ(), const CQXOBJ& a5 = CQXOBJ(),
                         const CQXOBJ& a6 = CQXOBJ(), const CQXOBJ& a7 = CQXOBJ(), const CQXOBJ& a8 = CQXOBJ(),
                         const CQXOBJ& a9 = CQXOBJ());
// The same with a narrow (UTF-8) format and result.
std::string QxStrFormatA(const char* fmt, const CQXOBJ& a1 = CQXOBJ(), const CQXOBJ& a2 = CQXOBJ(),
                         const CQXOBJ& a3 = CQXOBJ(), const CQXOBJ& a4 = CQXOBJ(), const CQXOBJ& a5 = CQXOBJ(),
                         const CQXOBJ& a6 = CQXOBJ(), const CQXOBJ& a7 = CQXOBJ(), const CQXOBJ& a8 = CQXOBJ(),
                         const CQXOBJ& a9 = CQXOBJ());
// The formatter over an argument array (|count| at most 9 are read).
std::wstring FormatArgs(const wchar_t* fmt, const CQXOBJ* const* args, size_t count);

// Narrow text in a code page (0 = the ANSI code page, 936 = GBK, 65001 = UTF-8) to wide and back.
// Invalid input becomes U+FFFD; characters the code page lacks become '?'.
std::wstring s2t(const std::string& text, unsigned code_page = 0);
std::wstring s2w(const std::string& text, unsigned code_page = 0);
std::string t2s(const std::wstring& text, unsigned code_page = 0);
std::wstring utf82t(const std::string& utf8);
std::wstring utf82w(const std::string& utf8);
std::string t2utf8(const std::wstring& text);

std::wstring i2t(int value);
std::wstring u2t(unsigned int value);
std::wstring i642t(__int64 value);
// As _wtoi / _wtoi64: leading blanks, optional sign, decimal digits up to the first other
// character; 0 when there is no number; overflow gives the type's maximum or minimum.
int t2i(const std::wstring& text);
__int64 t2i64(const std::wstring& text);

std::wstring _ttolower(const std::wstring& text);

// Adds "key=value" (value percent-encoded as UTF-8) after "?" or, when the address already has a
// query, "&". An address with a fragment gets the parameter before the "#".
std::wstring UrlAddParam(const std::wstring& url, const std::wstring& key, const std::wstring& value);

// Appends the pieces of |text| between occurrences of |separator| to |out|.
// With |skip_empty| true, empty pieces are left out (";a;;b;" gives "a", "b"); with false, every
// piece is kept, so positions stay meaningful ("a;;b" gives "a", "", "b"; "" gives nothing).
// An empty separator appends the whole text as one piece.
void Split(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out,
           bool skip_empty = true);
void Split(const std::wstring& text, const std::wstring& separator, std::list<std::wstring>& out,
           bool skip_empty = true);

}  // namespace CodeConversion
