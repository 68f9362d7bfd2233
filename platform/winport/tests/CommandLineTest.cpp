#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winport/Shell.h"
#include "winport/TextCodec.h"

namespace {

std::string Show(const std::vector<std::wstring>& v) {
  std::string out;
  for (const auto& s : v) out += "[" + winport::text::WideToUtf8(s) + "]";
  return out;
}

TEST(CommandLine, SplitsAsTheWindowsRuntimeDoes) {
  struct Row {
    const wchar_t* line;
    std::vector<std::wstring> want;
  } rows[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"game.exe", {L"game.exe"}},
      {L"  game.exe  a  b ", {L"game.exe", L"a", L"b"}},
      {L"game.exe a\tb", {L"game.exe", L"a", L"b"}},
      // The program: quotes removed, blanks inside quotes kept, backslashes literal.
      {L"\"C:\\Program Files\\g.exe\" -x", {L"C:\\Program Files\\g.exe", L"-x"}},
      {L"C:\\a\\\"b c\"\\g.exe x", {L"C:\\a\\b c\\g.exe", L"x"}},
      {L"C:\\dir\\ x", {L"C:\\dir\\", L"x"}},
      // Arguments: quotes group, backslashes only count before a quote.
      {L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {L"p a\\\\b", {L"p", L"a\\\\b"}},
      {L"p a\\\"b", {L"p", L"a\"b"}},             // 1 backslash + quote: literal quote
      {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},      // 2 backslashes + quote: one backslash, quote opens
      {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},        // 3: one backslash and a literal quote
      {L"p \"C:\\dir\\\\\" x", {L"p", L"C:\\dir\\", L"x"}},
      {L"p \"\"", {L"p", L""}},                    // an empty argument
      {L"p \"a\"\"b\" c", {L"p", L"a\"b", L"c"}},  // "" inside quotes: a literal quote
      {L"p \"a\"\"\"", {L"p", L"a\""}},
      {L"p a\"b c\"d e", {L"p", L"ab cd", L"e"}},
      {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
      {L"p -t 12 -f 2", {L"p", L"-t", L"12", L"-f", L"2"}},
      {L"p 中文 \"带 空格\"", {L"p", L"中文", L"带 空格"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(winport::text::WideToUtf8(row.line));
    EXPECT_EQ(Show(winport::SplitCommandLine(row.line)), Show(row.want));
  }
}

TEST(CommandLine, ArgumentsAloneFollowTheArgumentRules) {
  // Unlike the program, a first argument keeps its backslash-quote meaning.
  EXPECT_EQ(Show(winport::SplitArguments(L"a\\\"b \"c d\"")), Show({L"a\"b", L"c d"}));
  EXPECT_EQ(Show(winport::SplitArguments(L" -t 7 -f 2")), Show({L"-t", L"7", L"-f", L"2"}));
  EXPECT_TRUE(winport::SplitArguments(L"").empty());
}

// Quoted arguments split back to themselves, also empty ones and backslashes before quotes.
TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const struct {
    const wchar_t* arg;
    const wchar_t* quoted;
  } rows[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
      {L"back\\\"slash", L"\"back\\\\\\\"slash\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(winport::text::WideToUtf8(row.arg));
    const std::wstring quoted = winport::QuoteArgument(row.arg);
    EXPECT_EQ(winport::text::WideToUtf8(quoted), winport::text::WideToUtf8(row.quoted));
    EXPECT_EQ(Show(winport::SplitArguments(L"x " + quoted + L" y")), Show({L"x", row.arg, L"y"}));
  }
}

}  // namespace
