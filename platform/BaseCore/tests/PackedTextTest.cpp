#include "BaseCore/PackedText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// A text like a game list: records that repeat their shape, with NULs and bytes of every value.
std::string ListLike(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int id = 1; text.size() < bytes; ++id) {
    text += "[" + std::to_string(id) + "]\nName=Game " + std::to_string(random()) + "\nProcess=g.exe\n";
    text += static_cast<char>(random() % 256);
    text += '\0';
  }
  text.resize(bytes);
  return text;
}

std::string Noise(size_t bytes) {
  std::mt19937 random(7);
  std::string text(bytes, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

TEST(PackedText, GivesBackWhatItWasGivenPackedOrNot) {
  struct Row {
    const char* what;
    std::string text;
    bool packed;
  };
  const Row rows[] = {
      {"empty", "", false},
      {"small", "[1]\nId=1\n", false},
      {"just below the packing size", ListLike(CPackedText::kPackFrom - 1, 1), false},
      {"at the packing size", ListLike(CPackedText::kPackFrom, 2), true},
      {"several megabytes in many pieces", ListLike(3 * 1024 * 1024 + 17, 3), true},
      {"a whole number of pieces", ListLike(1024 * 1024, 6), true},
      {"bytes that do not shrink", Noise(CPackedText::kPackFrom * 3), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CPackedText text;
    EXPECT_TRUE(text.empty());
    text.Set(row.text);
    EXPECT_EQ(row.text.empty(), text.empty());
    EXPECT_EQ(row.packed, text.WaitPacked());
    EXPECT_EQ(row.text, *text.Get());
    EXPECT_EQ(row.text, *text.Get());  // a read leaves it packed and whole
  }
}

TEST(PackedText, AReaderKeepsWhatItReadThroughPackingAndReplacement) {
  const std::string first = ListLike(2 * 1024 * 1024, 4);
  const std::string second = ListLike(1024 * 1024, 5);
  CPackedText text;
  text.Set(first);
  const std::shared_ptr<const std::string> reading = text.Get();
  text.Set(second);  // while the first is being packed
  const std::shared_ptr<const std::string> later = text.Get();
  EXPECT_TRUE(text.WaitPacked());
  EXPECT_EQ(first, *reading);
  EXPECT_EQ(second, *later);
  EXPECT_EQ(second, *text.Get());
  text.Set("small");
  EXPECT_FALSE(text.WaitPacked());
  EXPECT_EQ("small", *text.Get());
}

}  // namespace
