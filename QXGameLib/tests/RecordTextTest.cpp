// A record's texts: what is stored reads back, inline and in a block of its own, through copies,
// moves and the comparisons with wide text; lists keep every text, empty ones included.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Config/RecordText.h"

namespace {

struct TextRow {
  const char* name;
  std::wstring given;
  std::wstring read_back;
  std::string utf8;
};

TEST(RecordTextTest, ReadsBackWhatWasStored) {
  const TextRow rows[] = {
      {"empty", L"", L"", ""},
      {"short", L"game.exe", L"game.exe", "game.exe"},
      {"23 bytes, the inline bound", std::wstring(23, L'a'), std::wstring(23, L'a'), std::string(23, 'a')},
      {"24 bytes, a block", std::wstring(24, L'b'), std::wstring(24, L'b'), std::string(24, 'b')},
      {"long", std::wstring(300, L'c'), std::wstring(300, L'c'), std::string(300, 'c')},
      {"NULs kept", std::wstring(L"a\0b", 3), std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {"two, three and four bytes", L"\u00e9\u6e38\U0001F3AE", L"\u00e9\u6e38\U0001F3AE",
       "\xC3\xA9\xE6\xB8\xB8\xF0\x9F\x8E\xAE"},
      {"non-ASCII past the inline bound", std::wstring(10, L'\u6e38'), std::wstring(10, L'\u6e38'),
       "\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8\xE6\xB8\xB8"},
      {"a lone surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", L"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
      {"above U+10FFFF", std::wstring(1, wchar_t(0x110000)), L"\uFFFD", "\xEF\xBF\xBD"},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RecordText text(row.given);
    EXPECT_EQ(text.wide(), row.read_back);
    EXPECT_EQ(std::wstring(text), row.read_back);
    EXPECT_EQ(std::string(text.utf8()), row.utf8);
    EXPECT_EQ(text.empty(), row.read_back.empty());
    EXPECT_TRUE(text == row.read_back);
    EXPECT_FALSE(text != row.read_back);
    EXPECT_FALSE(text == row.read_back + L"x");
    EXPECT_EQ(text == row.given, row.given == row.read_back);
    EXPECT_EQ(RecordText::FromUtf8(text.utf8()), text);

    // Copies and moves, between inline and block texts both ways.
    RecordText copy = text;
    EXPECT_EQ(copy.wide(), row.read_back);
    RecordText other(std::wstring(40, L'z'));
    other = copy;
    EXPECT_EQ(other.wide(), row.read_back);
    const RecordText& same = other;
    other = same;  // self-assignment keeps the text
    EXPECT_EQ(other.wide(), row.read_back);
    RecordText moved = std::move(copy);
    EXPECT_EQ(moved.wide(), row.read_back);
    RecordText target(L"x");
    target = std::move(moved);
    EXPECT_EQ(target.wide(), row.read_back);
    target = std::wstring(30, L'q');
    EXPECT_EQ(target.wide(), std::wstring(30, L'q'));
    target.clear();
    EXPECT_TRUE(target.empty());
  }
}

TEST(RecordTextTest, OrderIsTheWideTextsOrder) {
  const std::wstring texts[] = {L"b", L"", L"ab", std::wstring(30, L'a'), L"\u00e9", L"\U0001F3AE", L"\uFFFD"};
  for (const std::wstring& a : texts) {
    for (const std::wstring& b : texts) EXPECT_EQ(RecordText(a) < RecordText(b), a < b);
  }
}

TEST(RecordTextTest, ListsReadBackTextByText) {
  const std::vector<std::vector<std::wstring>> rows = {
      {},
      {L""},
      {L"", L""},
      {L"a", L"", L"b"},
      {L"https://news.example.com/1/a", L"https://news.example.com/1/b", L"\u6e38\u620f"},
      {std::wstring(L"x\0y", 3), std::wstring(40, L'z')},
  };
  for (const std::vector<std::wstring>& wide : rows) {
    SCOPED_TRACE(testing::PrintToString(wide));
    const RecordTextList list(wide);
    EXPECT_EQ(list.wide(), wide);
    EXPECT_EQ(list.size(), wide.size());
    EXPECT_EQ(list.empty(), wide.empty());
    EXPECT_TRUE(list == wide);
    std::vector<std::wstring> longer = wide;
    longer.push_back(L"");
    EXPECT_FALSE(list == longer);
    EXPECT_FALSE(RecordTextList(longer) == wide);
    if (!wide.empty()) {
      EXPECT_FALSE(list == std::vector<std::wstring>(wide.begin(), wide.end() - 1));
    }

    RecordTextList built;
    for (const std::wstring& t : wide) built.push_back(t);
    EXPECT_EQ(built, list);
    RecordTextList copy = list;
    copy.push_back(L"more");
    std::vector<std::wstring> more = wide;
    more.push_back(L"more");
    EXPECT_EQ(copy.wide(), more);
    EXPECT_EQ(list.wide(), wide);  // the copy is independent
  }
  const RecordTextList braced = {L"Old", std::wstring(L"New")};
  EXPECT_EQ(braced.wide(), (std::vector<std::wstring>{L"Old", L"New"}));
}

}  // namespace
