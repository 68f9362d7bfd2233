/*
 * Checks that a packed text gives back the bytes it was given, whether set in one go or built by a
 * Writer, and whether read whole or in pieces. The generated texts come from fixed seeds, so a
 * failure repeats. Packing can still be running when Set returns; WaitPacked waits for it and
 * tells whether the text ended up packed. The second test covers readers that hold an earlier text
 * while a new one takes its place.
 */
#include "BaseCore/PackedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// A text like a game list: records that repeat their shape, with NULs and bytes of every value.
std::string ListLike(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int id = 1; text.size() < bytes; ++id) {
    text += "[" + std::to_string(id) + "]\nName=Game " + std::to_string(random()) + "\nProcess=g.exe\n";
    // A byte of random value and a NUL close each record, so code that stops at a zero would lose
    // the rest.
    text += static_cast<char>(random() % 256);
    text += '\0';
  }
  // The loop ends at or past the wanted size; cutting back gives it exactly, which the rows on
  // either side of kPackFrom depend on.
  text.resize(bytes);
  return text;
}

std::string Noise(size_t bytes) {
  std::mt19937 random(7);
  std::string text(bytes, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// The text read back a piece at a time, |piece| bytes at most each.
std::string ReadInPieces(const CPackedText& text, size_t piece) {
  std::string out;
  const bool whole = text.View().ForEachPiece(
      [&](std::string_view p) {
        EXPECT_LE(p.size(), piece);
        EXPECT_FALSE(p.empty());
        out.append(p);
        return true;
      },
      piece);
  EXPECT_TRUE(whole);
  return out;
}

// Set or built by a Writer in appends of every size, a text reads back whole and in pieces as given.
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
    EXPECT_EQ(row.text, ReadInPieces(text, 1000));

    CPackedText built;
    CPackedText::Writer writer;
    std::mt19937 random(11);
    for (size_t at = 0; at < row.text.size();) {
      // An append takes 0 to 69,999 bytes, capped by what is left; a zero-length one is passed on
      // as well and leaves the position where it is.
      const size_t n = std::min<size_t>(random() % 70000, row.text.size() - at);
      writer.Append(std::string_view(row.text).substr(at, n));
      at += n;
    }
    ASSERT_TRUE(writer.Finish(built));
    EXPECT_EQ(row.packed, built.WaitPacked());
    EXPECT_EQ(row.text, *built.Get());
    EXPECT_EQ(row.text, ReadInPieces(built, 4096));
    EXPECT_EQ(row.text, ReadInPieces(built, CPackedText::kPiece));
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
  // Taken from the second text once it is packed; it has to stay readable after Set puts a small
  // one in its place.
  const CPackedText::Snapshot view = text.View();
  text.Set("small");
  EXPECT_FALSE(text.WaitPacked());
  EXPECT_EQ("small", *text.Get());
  std::string viewed;
  EXPECT_TRUE(view.ForEachPiece([&](std::string_view p) {
    viewed.append(p);
    return true;
  }));
  EXPECT_EQ(second, viewed) << "a view keeps the text it was taken of";
  // A callback that returns false ends the walk, and ForEachPiece reports that by returning false
  // itself.
  EXPECT_FALSE(view.ForEachPiece([](std::string_view) { return false; })) << "a reader that stops";
}

}  // namespace
