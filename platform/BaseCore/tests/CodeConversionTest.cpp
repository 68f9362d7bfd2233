/*
 * Checks the CodeConversion functions against fixed expectations: code page and UTF-8 conversion,
 * decimal parsing and printing, splitting, and adding URL parameters. Most tests walk a table of
 * rows and put the row's text or name in a SCOPED_TRACE, so a failure tells which row broke. Tests
 * on damaged input pass the result through CollapseReplacements first, which leaves the converter
 * free to choose how many U+FFFD it writes per bad sequence. The default code page comes from the
 * QX_ANSI_CODEPAGE environment variable, so the test that relies on it sets or unsets that
 * variable before it converts.
 */
#include "BaseCore/CodeConversion.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace cc = CodeConversion;

namespace {

// "中文游戏" in code page 936 and as wide text.
const std::string kGbk = "\xd6\xd0\xce\xc4\xd3\xce\xcf\xb7";
const std::wstring kChinese = L"\u4e2d\u6587\u6e38\u620f";

// Runs of U+FFFD collapsed to one, so that tests do not depend on how many replacements a bad
// sequence gets, only on where they are and what survives around them.
std::wstring CollapseReplacements(const std::wstring& w) {
  std::wstring out;
  for (wchar_t c : w) {
    // A U+FFFD is dropped only when the output already ends in one, so the first of a run stays.
    // Two bad bytes that give two replacements and a converter that gives one both end as a single
    // U+FFFD.
    if (c == 0xFFFD && !out.empty() && out.back() == 0xFFFD) continue;
    out.push_back(c);
  }
  return out;
}

TEST(CodePageTest, GbkBothWays) {
  EXPECT_EQ(cc::s2t(kGbk, 936), kChinese);
  EXPECT_EQ(cc::s2w(kGbk, 936), kChinese);
  EXPECT_EQ(cc::t2s(kChinese, 936), kGbk);
  EXPECT_EQ(cc::s2t("abc" + kGbk + "xyz", 936), L"abc" + kChinese + L"xyz");
  // A character GBK cannot hold becomes '?', the rest is kept.
  EXPECT_EQ(cc::t2s(L"a\U0001F600\u4e2d", 936), "a?\xd6\xd0");
  // A truncated or invalid double-byte sequence is replaced, the text after it survives.
  EXPECT_EQ(CollapseReplacements(cc::s2t("\xd6\xd0\xd6", 936)), L"\u4e2d\uFFFD");
  // The literal is split because a hex escape takes as many hex digits as follow it: "\xffb" would
  // be read as one escape, not as 0xFF and the letter b. Other rows with a letter after a bad byte
  // do the same.
  EXPECT_EQ(CollapseReplacements(cc::s2t("a\xff" "b", 936)), L"a\uFFFD" L"b");
  EXPECT_EQ(cc::s2t("", 936), L"");
  EXPECT_EQ(cc::t2s(L"", 936), "");
}

// Objects destroyed at exit (singletons writing their files) may still convert text after the
// thread's own objects are gone.
TEST(CodePageTest, ConvertsDuringExit) {
  // The exit sequence has to run for real, so it runs in a forked child and the test process lives
  // on to read the result.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Converting once before the exit lets the converter create whatever it keeps per thread, so
    // that the handler below meets the state after its destruction. Exit code 2 means that this
    // first conversion failed, 3 that the one during exit did.
    if (cc::s2t(kGbk, 936) != kChinese) _exit(2);
    std::atexit([] {
      bool ok = cc::s2t(kGbk, 936) == kChinese && cc::t2s(kChinese, 936) == kGbk;
      // _exit ends the child here with the verdict as its status, so the exit handlers registered
      // before the fork do not run in the child.
      _exit(ok ? 0 : 3);
    });
    // std::exit destroys the thread's thread_local objects before it runs the atexit handlers;
    // _exit would skip both and test nothing.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A crash in the child shows up as a signal, not as an exit code, so it is checked apart from
  // the status.
  EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CodePageTest, AnsiCodePageIsTheSetting) {
  qxtest::EnvScope env;
  // Unset first, so that a value in the environment of whoever runs the tests does not decide what
  // the default is.
  env.Unset("QX_ANSI_CODEPAGE");
  EXPECT_EQ(cc::s2t("\xe4\xb8\xad"), L"\u4e2d");  // UTF-8 by default
  EXPECT_EQ(cc::t2s(L"\u4e2d"), "\xe4\xb8\xad");
  env.Set("QX_ANSI_CODEPAGE", "GBK");
  EXPECT_EQ(cc::s2t(kGbk), kChinese);
  // Code page 0 follows the setting, just as leaving the argument out does.
  EXPECT_EQ(cc::t2s(kChinese, 0), kGbk);
  EXPECT_EQ(cc::s2t("\xe4\xb8\xad", 65001), L"\u4e2d");  // explicit UTF-8 ignores the setting
  env.Set("QX_ANSI_CODEPAGE", "NO-SUCH-CHARSET");
  EXPECT_EQ(cc::s2t("ok"), L"ok");  // an unusable setting still converts
}

TEST(CodePageTest, InvalidUtf8IsReplaced) {
  struct Row {
    const char* name;
    std::string bytes;
    std::wstring want;  // with runs of U+FFFD collapsed
  };
  const Row rows[] = {
      {"stray continuation", "a\x80" "b", L"a\uFFFD" L"b"},
      {"bad lead byte", "\xff\xfe", L"\uFFFD"},
      {"truncated at the end", "ab\xe4\xb8", L"ab\uFFFD"},
      {"truncated before ASCII", "\xe4\xb8" "c", L"\uFFFD" L"c"},
      {"overlong slash", "\xc0\xaf", L"\uFFFD"},
      {"overlong three bytes", "\xe0\x80\xaf", L"\uFFFD"},
      {"surrogate", "\xed\xa0\x80" "x", L"\uFFFD" L"x"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", L"\uFFFD"},
      {"valid four bytes", "\xf0\x9f\x98\x80", L"\U0001F600"},
      {"literal U+FFFD", "\xef\xbf\xbd", L"\uFFFD"},
      {"NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CollapseReplacements(cc::utf82t(r.bytes)), r.want);
    EXPECT_EQ(CollapseReplacements(cc::utf82w(r.bytes)), r.want);
  }
  // Wide values that are not characters are written as U+FFFD, never as bad UTF-8.
  std::wstring bad;
  bad.push_back(static_cast<wchar_t>(0xD800));
  // 0xD800 is a surrogate and 0x110000 is one past the last code point. Each becomes the three
  // bytes EF BF BD, so six bytes are expected; nothing is collapsed here.
  bad.push_back(static_cast<wchar_t>(0x110000));
  EXPECT_EQ(cc::t2utf8(bad), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(CodePageTest, ArbitraryBytesNeverBreakTheConverters) {
  // The fixed seed gives the same byte strings on each run, so a failure can be repeated from the
  // round number that the assertions print.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 23, so empty input is covered too.
    std::string bytes(rng() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::wstring wide = cc::utf82t(bytes);
    // The first decoding may replace bad bytes, so |back| need not equal |bytes|. From there on
    // the text is valid, and decoding it again must give the same wide text.
    std::string back = cc::t2utf8(wide);
    ASSERT_TRUE(winport::text::IsValidUtf8(back)) << round;
    ASSERT_EQ(cc::utf82t(back), wide) << round;  // valid UTF-8 converts without loss
    std::wstring gbk = cc::s2t(bytes, 936);
    // A GBK character takes one or two bytes, so decoding may not yield more characters than there
    // were bytes: the 8 bytes of kGbk give 4.
    ASSERT_LE(gbk.size(), bytes.size()) << round;
    std::string gbk_back = cc::t2s(gbk, 936);
    ASSERT_LE(cc::s2t(gbk_back, 936).size(), gbk_back.size()) << round;
  }
}

// Leading white space and one sign are accepted, then digits up to the first other character; with
// no digit the result is 0. So "- 5" and "--1" give 0, while "3.9" gives 3.
TEST(DecimalTest, ParsesLikeWtoi) {
  struct Row {
    const wchar_t* text;
    int want;
    __int64 want64;
  };
  // Values out of range stop at the limit of the result type, which is why each row has two
  // results: "2147483648" is INT_MAX as an int but exact in 64 bits.
  const Row rows[] = {
      {L"42", 42, 42},
      {L"  \t\n-17x", -17, -17},
      {L"+5", 5, 5},
      {L"  +0012", 12, 12},
      {L"", 0, 0},
      {L"abc", 0, 0},
      {L"- 5", 0, 0},
      {L"--1", 0, 0},
      {L"0x10", 0, 0},
      {L"1e3", 1, 1},
      {L"3.9", 3, 3},
      {L"2147483647", INT_MAX, 2147483647ll},
      {L"2147483648", INT_MAX, 2147483648ll},
      {L"-2147483648", INT_MIN, -2147483648ll},
      {L"-2147483649", INT_MIN, -2147483649ll},
      {L"99999999999999999999", INT_MAX, INT64_MAX},
      {L"9223372036854775807", INT_MAX, INT64_MAX},
      {L"-9223372036854775808", INT_MIN, INT64_MIN},
      {L"-9223372036854775809", INT_MIN, INT64_MIN},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text, r.text + wcslen(r.text)));
    EXPECT_EQ(cc::t2i(r.text), r.want);
    EXPECT_EQ(cc::t2i64(r.text), r.want64);
  }
  EXPECT_EQ(cc::i2t(INT_MIN), L"-2147483648");
  EXPECT_EQ(cc::u2t(UINT_MAX), L"4294967295");
  EXPECT_EQ(cc::i642t(INT64_MIN), L"-9223372036854775808");
  // INT64_MIN has no positive counterpart in 64 bits, so code that handles the digits first and
  // negates afterwards would fail here.
  EXPECT_EQ(cc::t2i64(cc::i642t(INT64_MIN)), INT64_MIN);
  EXPECT_EQ(cc::_ttolower(L"AbC:\\Z9_\u4e2d"), L"abc:\\z9_\u4e2d");
}

TEST(SplitTest, FlagFalseKeepsEmptyPiecesAndTrueDropsThem) {
  struct Row {
    const wchar_t* text;
    const wchar_t* sep;
    bool skip_empty;
    std::vector<std::wstring> want;
  };
  // With empty pieces kept, n separators give n + 1 pieces, so ";" gives two empty ones; the
  // exception is empty text, which gives none. An empty separator leaves the text as one piece.
  const Row rows[] = {
      {L"a;b;c", L";", true, {L"a", L"b", L"c"}},
      {L"a;b;c", L";", false, {L"a", L"b", L"c"}},
      {L";a;;b;", L";", true, {L"a", L"b"}},
      {L";a;;b;", L";", false, {L"", L"a", L"", L"b", L""}},
      {L"3;;1", L";", false, {L"3", L"", L"1"}},  // positions stay meaningful
      {L"", L";", false, {}},
      {L"", L";", true, {}},
      {L";", L";", false, {L"", L""}},
      {L";;", L";", true, {}},
      {L"one", L",", true, {L"one"}},
      {L"a::b:c", L"::", false, {L"a", L"b:c"}},
      {L"a;b", L"", true, {L"a;b"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text, r.text + wcslen(r.text)) + (r.skip_empty ? " true" : " false"));
    std::vector<std::wstring> vec{L"kept"};
    cc::Split(r.text, r.sep, vec, r.skip_empty);
    ASSERT_FALSE(vec.empty());
    EXPECT_EQ(vec.front(), L"kept") << "Split appends";
    EXPECT_EQ(std::vector<std::wstring>(vec.begin() + 1, vec.end()), r.want);
    std::list<std::wstring> lst;
    cc::Split(r.text, r.sep, lst, r.skip_empty);
    EXPECT_EQ(std::vector<std::wstring>(lst.begin(), lst.end()), r.want);
  }
}

TEST(UrlAddParamTest, EncodesTheValueAndPicksTheJoiner) {
  struct Row {
    const wchar_t* url;
    const wchar_t* key;
    const wchar_t* value;
    const wchar_t* want;
  };
  // The joiner is '?' without a query, '&' after one, and nothing when the URL already ends in
  // either. The parameter goes in front of a '#' fragment. The value is encoded byte by byte from
  // its UTF-8 form, so U+4E2D becomes %E4%B8%AD.
  const Row rows[] = {
      {L"http://h/p", L"k", L"v", L"http://h/p?k=v"},
      {L"http://h/p?a=1", L"k", L"v", L"http://h/p?a=1&k=v"},
      {L"http://h/p?", L"k", L"v", L"http://h/p?k=v"},
      {L"http://h/p?a=1&", L"k", L"v", L"http://h/p?a=1&k=v"},
      {L"http://h/p", L"k", L"a b&c=d/e?", L"http://h/p?k=a%20b%26c%3Dd%2Fe%3F"},
      {L"http://h/p", L"k", L"\u4e2d", L"http://h/p?k=%E4%B8%AD"},
      {L"http://h/p", L"k", L"-_.~", L"http://h/p?k=-_.~"},
      {L"http://h/p", L"k", L"", L"http://h/p?k="},
      {L"http://h/p#top", L"k", L"v", L"http://h/p?k=v#top"},
      {L"http://h/p?a=1#x?y", L"k", L"%", L"http://h/p?a=1&k=%25#x?y"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.want, r.want + wcslen(r.want)));
    EXPECT_EQ(cc::UrlAddParam(r.url, r.key, r.value), r.want);
  }
}

}  // namespace
