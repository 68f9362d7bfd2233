/*
 * Checks QxStrFormat and QxStrFormatA, the wide and narrow forms of a printf-like formatter whose
 * arguments carry their own type as CQXOBJ. Where a placeholder has its usual C meaning, snprintf
 * gives the expected text at run time. Tables with fixed results cover what snprintf leaves
 * undefined or does differently: missing, extra or mismatched arguments, broken formats and the
 * %I64 lengths. Because the arguments are typed, a text given to %d is parsed and a number given
 * to %s is printed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "BaseCore/CodeConversion.h"

using CodeConversion::QxStrFormat;
using CodeConversion::QxStrFormatA;

namespace {

// Characters from 0x80 up become '?', so the result can be compared only where ASCII is expected;
// elsewhere it just labels a trace.
std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Where our placeholder means what the C library's does, the output must be the same.
TEST(FormatterTest, NumbersMatchSnprintf) {
  struct IntRow {
    const char* fmt;
    long long value;
  };
  // Zero with precision 0 prints no digits, so "[%+.0d]" gives "[+]" and "[%3.0d]" three spaces. A
  // minus flag overrides the zero flag in "[%-08d]".
  const IntRow signed_rows[] = {
      {"%d", 0},       {"%d", -1},       {"%d", INT_MAX},   {"%d", INT_MIN},    {"[%5d]", 42},
      {"[%-5d]", 42},  {"[%05d]", -42},  {"[%+d]", 7},      {"[% d]", 7},       {"[%.3d]", 5},
      {"[%8.3d]", -5}, {"%lld", LLONG_MIN}, {"%lld", LLONG_MAX}, {"%i", 12},      {"[%-08d]", 3},
      {"%.0d", 0},     {"[%+.0d]", 0},  {"[%3.0d]", 0},
  };
  for (const IntRow& r : signed_rows) {
    SCOPED_TRACE(r.fmt);
    char want[128];
    // snprintf reads its argument with the size the format names, so the value must be passed as
    // long long or int to match. The formatter gets 64 bits in either case and has to cut the
    // value down itself.
    if (std::string(r.fmt).find("ll") != std::string::npos) std::snprintf(want, sizeof want, r.fmt, r.value);
    else std::snprintf(want, sizeof want, r.fmt, static_cast<int>(r.value));
    EXPECT_EQ(QxStrFormatA(r.fmt, CQXOBJ(static_cast<__int64>(r.value))), want);
    std::wstring wfmt(r.fmt, r.fmt + std::string(r.fmt).size());
    EXPECT_EQ(Utf8(QxStrFormat(wfmt.c_str(), CQXOBJ(static_cast<__int64>(r.value)))), want);
  }

  struct UintRow {
    const char* fmt;
    unsigned long long value;
  };
  // %hu keeps the low 16 bits, so 70000 prints as 70000 - 65536 = 4464. With %#x a zero gets no 0x
  // prefix.
  const UintRow unsigned_rows[] = {
      {"%u", 0},          {"%u", 0xFFFFFFFFu}, {"%x", 0xDEADBEEFu}, {"%X", 0xABCu},     {"0x%x", 255},
      {"0x%08x", 0x1F},   {"%#x", 255},        {"%#x", 0},          {"%hu", 65535},     {"%hu", 70000},
      {"%llu", ULLONG_MAX}, {"%llx", 0x123456789ABCull}, {"[%10u]", 9}, {"%o", 8},
      {"[%.0x]", 0},      {"[%.0u]", 0},       {"[%.0u]", 3},
  };
  for (const UintRow& r : unsigned_rows) {
    SCOPED_TRACE(r.fmt);
    char want[128];
    std::string f(r.fmt);
    if (f.find("ll") != std::string::npos) std::snprintf(want, sizeof want, r.fmt, r.value);
    else if (f.find('h') != std::string::npos) std::snprintf(want, sizeof want, r.fmt, static_cast<unsigned>(r.value));
    else std::snprintf(want, sizeof want, r.fmt, static_cast<unsigned>(r.value));
    EXPECT_EQ(QxStrFormatA(r.fmt, CQXOBJ(static_cast<unsigned __int64>(r.value))), want);
  }
}

TEST(FormatterTest, TextsMatchSnprintf) {
  const char* fmts[] = {"%s", "[%8s]", "[%-8s]", "[%.2s]", "[%6.2s]", "<%s|%s>"};
  for (const char* f : fmts) {
    SCOPED_TRACE(f);
    char want[128];
    // Formats with a single %s leave "de" unread, which both snprintf and the formatter must
    // accept.
    std::snprintf(want, sizeof want, f, "abc", "de");
    EXPECT_EQ(QxStrFormatA(f, "abc", "de"), want);
    std::wstring wf(f, f + std::string(f).size());
    // One argument is a wide pointer and the other a std::wstring, so both ways of passing text
    // are covered.
    EXPECT_EQ(Utf8(QxStrFormat(wf.c_str(), L"abc", std::wstring(L"de"))), want);
  }
  // Widths and precisions given as arguments.
  struct StarRow {
    const char* fmt;
    int star1, star2;
  };
  // A negative star width means left alignment, and a negative precision counts as none, so
  // "[%.*s]" with -1 prints "[abc]". In the last row star2 is the number to print; in the rows
  // with a single star before %s it is unused.
  const StarRow stars[] = {{"[%*s]", 6, 0},   {"[%*s]", -6, 0},  {"[%.*s]", 1, 0},    {"[%.*s]", -1, 0},
                           {"[%*.*s]", 5, 2}, {"[%*.*s]", -5, 2}, {"[%*d]", -4, 7}};
  for (const StarRow& r : stars) {
    SCOPED_TRACE(std::string(r.fmt) + " " + std::to_string(r.star1) + " " + std::to_string(r.star2));
    char want[128];
    std::string f(r.fmt);
    // A star takes an argument of its own ahead of the value, so each kind of format needs a call
    // with its own argument list.
    if (f == "[%*d]") {
      std::snprintf(want, sizeof want, r.fmt, r.star1, r.star2);
      EXPECT_EQ(QxStrFormatA(r.fmt, r.star1, r.star2), want);
    } else if (f.find("*.*") != std::string::npos) {
      std::snprintf(want, sizeof want, r.fmt, r.star1, r.star2, "abc");
      EXPECT_EQ(QxStrFormatA(r.fmt, r.star1, r.star2, "abc"), want);
    } else {
      std::snprintf(want, sizeof want, r.fmt, r.star1, "abc");
      EXPECT_EQ(QxStrFormatA(r.fmt, r.star1, "abc"), want);
    }
  }
  // Narrow text given to the wide formatter is read as UTF-8, and the line below checks the
  // opposite direction.
  EXPECT_EQ(QxStrFormat(L"%s/%s", L"\u4e2d\u6587", std::string("\xe6\x96\x87")), L"\u4e2d\u6587/\u6587");
  EXPECT_EQ(QxStrFormatA("%s", L"\u4e2d"), "\xe4\xb8\xad");
  EXPECT_EQ(QxStrFormat(L"100%% of %d", 3), L"100% of 3");
}

TEST(FormatterTest, EachPlaceholderOfTheLogLines) {
  struct Row {
    const wchar_t* fmt;
    CQXOBJ arg;
    const wchar_t* want;
  };
  // %hu prints the low 16 bits: 0x12345 becomes 0x2345, which is 9029. "%%" prints a percent sign
  // and leaves its argument unused.
  const Row rows[] = {
      {L"%s", CQXOBJ(L"path"), L"path"},
      {L"%d", CQXOBJ(-3), L"-3"},
      {L"%u", CQXOBJ(3000000000u), L"3000000000"},
      {L"%x", CQXOBJ(0xBEEFu), L"beef"},
      {L"0x%x", CQXOBJ(0xFFFFFFFFu), L"0xffffffff"},
      {L"%hu", CQXOBJ(0x12345u), L"9029"},
      {L"%I64d", CQXOBJ(static_cast<__int64>(-9000000000ll)), L"-9000000000"},
      {L"%I64u", CQXOBJ(static_cast<unsigned __int64>(18000000000000000000ull)), L"18000000000000000000"},
      {L"%lld", CQXOBJ(static_cast<__int64>(INT64_MAX)), L"9223372036854775807"},
      {L"%%", CQXOBJ(5), L"%"},
      {L"%d", CQXOBJ(static_cast<unsigned long>(7)), L"7"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.fmt));
    EXPECT_EQ(QxStrFormat(r.fmt, r.arg), r.want);
  }
}

TEST(FormatterTest, MissingExtraAndMismatchedArguments) {
  struct Row {
    const char* name;
    // The text is formatted while the table is being built, which lets calls with different
    // argument lists share one loop.
    std::wstring got;
    std::wstring want;
  };
  // A placeholder without an argument prints nothing, while the text around it stays. An empty
  // CQXOBJ in the middle still uses up its place, so the 3 goes to the third %d. For %d a 64-bit
  // value is cut to its low 32 bits: 0x100000005 prints 5.
  const Row rows[] = {
      {"no arguments at all", QxStrFormat(L"a=%d b=%s c=%u"), L"a= b= c="},
      {"fewer than placeholders", QxStrFormat(L"%d-%d-%d", 1, 2), L"1-2-"},
      {"extra arguments ignored", QxStrFormat(L"%d", 1, 2, 3, L"x"), L"1"},
      {"all nine used", QxStrFormat(L"%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9), L"123456789"},
      {"text for a number", QxStrFormat(L"%d|%u|%x", L"  12abc", std::string("-1"), L"255"),
       L"12|4294967295|ff"},
      {"text without a number", QxStrFormat(L"%d", L"abc"), L"0"},
      {"number for a text", QxStrFormat(L"%s|%s", -7, 8u), L"-7|8"},
      {"pointer for a text", QxStrFormat(L"%s", reinterpret_cast<const void*>(0x1f)), L"0x1f"},
      {"negative for unsigned", QxStrFormat(L"%u", -1), L"4294967295"},
      {"64-bit for %d", QxStrFormat(L"%d", static_cast<__int64>(0x100000005ll)), L"5"},
      {"64-bit for %lld", QxStrFormat(L"%lld", 0xFFFFFFFFu), L"4294967295"},
      {"empty argument in the middle", QxStrFormat(L"%d,%d,%d", 1, CQXOBJ(), 3), L"1,,3"},
      {"null wide text", QxStrFormat(L"[%s]", static_cast<const wchar_t*>(nullptr)), L"[]"},
      {"null narrow text", QxStrFormat(L"[%s]", static_cast<const char*>(nullptr)), L"[]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

TEST(FormatterTest, HostileFormatsAreSafe) {
  struct Row {
    const char* name;
    std::wstring got;
    std::wstring want;
  };
  // A placeholder cut off by the end of the format is copied as it stands. %n and unknown
  // conversions print nothing and take no argument, so in "%k%d" the 4 goes to %d. The width is
  // capped at 4096 characters: 4095 spaces and the digit.
  const Row rows[] = {
      {"lone percent", QxStrFormat(L"%", 1), L"%"},
      {"percent at the end", QxStrFormat(L"abc%", 1), L"abc%"},
      {"flags then end", QxStrFormat(L"x%-08", 1), L"x%-08"},
      {"length then end", QxStrFormat(L"x%I64", 1), L"x%I64"},
      {"%n writes nothing and takes no argument", QxStrFormat(L"a%nb%d", 5), L"a" L"b5"},
      {"%hn", QxStrFormat(L"%hn%lln%s", L"t"), L"t"},
      {"unknown conversion", QxStrFormat(L"%k%d", 4), L"4"},
      {"huge width is bounded", QxStrFormat(L"%999999999d", 1), std::wstring(4095, L' ') + L"1"},
      {"star width", QxStrFormat(L"[%*d]", 4, 7), L"[   7]"},
      {"star width without argument", QxStrFormat(L"[%*d]"), L"[]"},
      {"floating conversion", QxStrFormat(L"%f", 3), L"3"},
      {"null format", QxStrFormat(nullptr, 1), L""},
      {"%c", QxStrFormat(L"%c%c", 0x41, L"Bc"), L"AB"},
      {"%c out of range", QxStrFormat(L"%c", 0x7FFFFFFF), L"?"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
  // A null format gives empty text in the narrow form too, as it does for the wide form in the
  // table.
  EXPECT_EQ(QxStrFormatA(nullptr), "");
  EXPECT_EQ(QxStrFormatA("%"), "%");
  EXPECT_EQ(QxStrFormatA("%n%n%s%s%s%s%s%s%s%s%s%s%s"), "");
  // A format that is not UTF-8 still formats, with the bad bytes replaced.
  EXPECT_EQ(QxStrFormatA("\xff%d", 1), "\xef\xbf\xbd" "1");
}

}  // namespace
