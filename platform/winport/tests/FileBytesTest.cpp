// The bounded file reader: what is not a regular file is refused at once (a FIFO without a
// writer would block a plain read forever), and a file over the limit is refused, never cut.
#include "winport/FileBytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/TempDir.h"

namespace {

using winport::fileio::ReadStatus;

TEST(FileBytes, ReadsOnlyRegularFilesWithinTheLimit) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("ten"), "0123456789"));
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("empty"), ""));
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    size_t limit;
    ReadStatus want;
    const char* message;
    std::string bytes;
  } rows[] = {
      {dir.Sub("ten"), 10, ReadStatus::kOk, "", "0123456789"},
      {dir.Sub("ten"), 100, ReadStatus::kOk, "", "0123456789"},
      {dir.Sub("empty"), 0, ReadStatus::kOk, "", ""},
      {dir.Sub("ten"), 9, ReadStatus::kTooLarge, "larger than the limit of 9 bytes", ""},
      {dir.Sub("none"), 100, ReadStatus::kNotFound, "no such file", ""},
      {dir.Sub("ten/below"), 100, ReadStatus::kNotFound, "no such file", ""},
      {dir.Sub("fifo"), 100, ReadStatus::kNotAFile, "a FIFO, not a regular file", ""},
      {dir.path(), 100, ReadStatus::kNotAFile, "a directory, not a regular file", ""},
      {"/dev/zero", 100, ReadStatus::kNotAFile, "a character device, not a regular file", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + " limit " + std::to_string(row.limit));
    std::string out = "stale";
    const winport::fileio::ReadResult r = winport::fileio::ReadRegularFile(row.path, row.limit, &out);
    EXPECT_EQ(r.status, row.want);
    EXPECT_EQ(r.Message(), row.message);
    EXPECT_EQ(out, row.bytes);
  }
  // The prefix reader, for the system's own files, cuts at its limit but refuses the same things.
  std::string out;
  EXPECT_TRUE(winport::fileio::ReadAll(dir.Sub("ten"), &out, 4));
  EXPECT_EQ(out, "0123");
  EXPECT_FALSE(winport::fileio::ReadAll(dir.Sub("fifo"), &out, 4));
  EXPECT_FALSE(winport::fileio::ReadAll("/dev/zero", &out, 4));
  EXPECT_TRUE(out.empty());
}

}  // namespace
