// A record's text: what is stored reads back, inline and in a block of its own, through copies,
// moves and the comparisons with wide text.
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

TEST(RecordTextTest, ListsAndOrderReadAsWideTexts) {
  const std::vector<std::wstring> wide = {L"b", L"", std::wstring(30, L'a'), L"\u6e38"};
  const std::vector<RecordText> texts = RecordTexts(wide);
  EXPECT_EQ(WideTexts(texts), wide);
  EXPECT_TRUE(texts == wide);
  EXPECT_FALSE(texts == std::vector<std::wstring>(wide.begin(), wide.end() - 1));
  // Sorted as the wide texts sort, by code point.
  for (const std::wstring& a : wide) {
    for (const std::wstring& b : wide) EXPECT_EQ(RecordText(a) < RecordText(b), a < b);
  }
}

}  // namespace
