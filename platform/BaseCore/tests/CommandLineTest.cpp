// The command-line rules every program shares: option forms, the end of options, standard input,
// errors, and numbers with their ranges.
#include "BaseCore/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

std::string Join(const Words& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

const std::vector<qxcli::Option> kOptions = {{"uid", 1}, {"json", 0}, {"across", 2}, {"t", 1}};

TEST(CommandLineArgs, FormsOfOptionsAndOperands) {
  const struct {
    Words words;
    const char* uid;          // Value("uid")
    bool json;                // Has("json")
    Words across;             // Values("across")
    const char* t;            // Value("t")
    Words operands;
  } kRows[] = {
      {{"--uid=7"}, "7", false, {}, "", {}},
      {{"--uid", "7"}, "7", false, {}, "", {}},
      {{"--uid="}, "", false, {}, "", {}},
      // The last one counts; a value may look like an option.
      {{"--uid", "1", "--uid=2"}, "2", false, {}, "", {}},
      {{"--uid", "--json"}, "--json", false, {}, "", {}},
      {{"--uid", "a=b"}, "a=b", false, {}, "", {}},
      {{"a", "--json", "b"}, "", true, {}, "", {"a", "b"}},
      {{"--across", "1", "2", "x"}, "", false, {"1", "2"}, "", {"x"}},
      {{"--across=1", "2"}, "", false, {"1", "2"}, "", {}},
      {{"--across", "1", "2", "--across", "3", "4"}, "", false, {"1", "2", "3", "4"}, "", {}},
      {{"-t", "9"}, "", false, {}, "9", {}},
      // "-" is standard input, "-5" a number; after "--" every word is an operand.
      {{"-", "-5"}, "", false, {}, "", {"-", "-5"}},
      {{"--json", "--", "--uid=7", "--", "-t"}, "", true, {}, "", {"--uid=7", "--", "-t"}},
      {{"--", "-"}, "", false, {}, "", {"-"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(Join(row.words));
    qxcli::Args args;
    std::string error = "unset";
    ASSERT_TRUE(args.Parse(row.words, kOptions, &error)) << error;
    EXPECT_EQ(args.Value("uid"), row.uid);
    EXPECT_EQ(args.Has("json"), row.json);
    EXPECT_EQ(args.Values("across"), row.across);
    EXPECT_EQ(args.Value("t"), row.t);
    EXPECT_EQ(args.Operands(), row.operands);
  }
}

TEST(CommandLineArgs, ErrorsSayWhatIsWrong) {
  const struct {
    Words words;
    const char* error;
  } kRows[] = {
      {{"--nosuch"}, "unknown option --nosuch"},
      {{"--nosuch=1"}, "unknown option --nosuch"},
      {{"-x"}, "unknown option -x"},
      // One letter takes one dash, a longer name two.
      {{"--t", "1"}, "unknown option --t"},
      {{"-uid", "1"}, "unknown option -uid"},
      {{"--uid"}, "--uid needs a value"},
      {{"-t"}, "-t needs a value"},
      {{"--across", "1"}, "--across needs 2 values"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--help=1"}, "--help takes no value"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(Join(row.words));
    qxcli::Args args;
    std::string error;
    EXPECT_FALSE(args.Parse(row.words, kOptions, &error));
    EXPECT_EQ(error, row.error);
  }
  // Help and version are known to every program.
  qxcli::Args args;
  std::string error;
  ASSERT_TRUE(args.Parse({"-h", "--version", "--help"}, {}, &error)) << error;
  EXPECT_TRUE(args.Has("h") && args.Has("help") && args.Has("version"));
  EXPECT_EQ(args.Given(), (Words{"-h", "--version", "--help"}));
}

TEST(CommandLineNumbers, RangesAndForms) {
  const struct {
    const char* text;
    bool hex;
    bool ok;
    uint64_t value;
  } kUnsigned[] = {
      {"0", false, true, 0},
      {"4294967295", false, true, 4294967295u},
      {"4294967296", false, false, 0},             // over the range asked for
      {"18446744073709551616", false, false, 0},   // over 64 bits
      {"0x1F", true, true, 31},
      {"0X8000", true, true, 0x8000},
      {"0x", true, false, 0},
      {"0x1F", false, false, 0},
      {"0x100000000", true, false, 0},
      {"", false, false, 0},
      {"-1", false, false, 0},
      {"+1", false, false, 0},
      {" 1", false, false, 0},
      {"1 ", false, false, 0},
      {"7x", false, false, 0},
  };
  for (const auto& row : kUnsigned) {
    SCOPED_TRACE(row.text);
    unsigned int v = 12345;
    EXPECT_EQ(qxcli::ParseNumber(row.text, &v, 0u, 0xFFFFFFFFu, row.hex), row.ok);
    EXPECT_EQ(v, row.ok ? row.value : 12345u) << "written only on success";
  }
  const struct {
    const char* text;
    bool ok;
    int value;
  } kSigned[] = {
      {"-5", true, -5}, {"65535", true, 65535}, {"65536", false, 0}, {"-6", false, 0},
      {"--5", false, 0}, {"+5", false, 0},     {"", false, 0},       {"-", false, 0},
  };
  for (const auto& row : kSigned) {
    SCOPED_TRACE(row.text);
    int v = 12345;
    EXPECT_EQ(qxcli::ParseNumber(row.text, &v, -5, 65535), row.ok);
    EXPECT_EQ(v, row.ok ? row.value : 12345);
  }
  // A number option: absent keeps the default, a bad one names the option and the range.
  qxcli::Args args;
  std::string error;
  ASSERT_TRUE(args.Parse({"--uid=70000"}, kOptions, &error));
  unsigned int port = 80;
  EXPECT_TRUE(args.Number("t", &port, &error, 0u, 65535u));
  EXPECT_EQ(port, 80u);
  EXPECT_FALSE(args.Number("uid", &port, &error, 0u, 65535u));
  EXPECT_EQ(error, "--uid: \"70000\" is not a number from 0 to 65535");
  EXPECT_EQ(port, 80u);
}

}  // namespace
