/*
 * Exercises CFileEx on real files in temporary directories: creating and truncating, the Windows
 * error codes reported on failure, and the mapping of drive paths. Open returns 0 on failure and
 * puts the reason in the exception object, so the tests check both, then read written files back
 * with a separate helper.
 */
#include "BaseCore/FileEx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace {

constexpr unsigned kCreateWriteDenyWrite = 0x90a1;  // create, write, deny writing, no inherit, binary

std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

TEST(FileExTest, CreatesTruncatesAndWritesEveryByte) {
  qxtest::TempDir dir;
  std::string path = dir.Sub("out.bin");
  CFileEx file;
  CFileExException error;
  ASSERT_NE(file.Open(W(path).c_str(), kCreateWriteDenyWrite, &error, 0), 0);
  std::string data(100000, '\0');
  // 7 is odd, so the low byte of i * 7 goes through all 256 values. Zero bytes and line ends are
  // among them and must be written unchanged.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  EXPECT_TRUE(file.Write(data.data(), data.size()));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Write("x", 1)) << "a closed file writes nothing";
  EXPECT_EQ(qxtest::ReadFile(path), data);

  ASSERT_NE(file.Open(W(path).c_str(), kCreateWriteDenyWrite, &error, 0), 0);
  // The second content is shorter than the first, so any bytes left from the earlier file would
  // show behind it.
  EXPECT_TRUE(file.Write("short", 5));
  file.Close();
  EXPECT_EQ(qxtest::ReadFile(path), "short") << "creating again empties the file";
}

TEST(FileExTest, FailuresCarryTheWindowsError) {
  qxtest::TempDir dir;
  CFileEx file;
  CFileExException error;
  EXPECT_EQ(file.Open(W(dir.Sub("missing/out.bin")).c_str(), kCreateWriteDenyWrite, &error, 0), 0);
  EXPECT_EQ(error.m_lOsError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A fresh exception object makes sure that the code seen is from this call and not left over
  // from the one before.
  CFileExException dir_error;
  EXPECT_EQ(file.Open(W(dir.path()).c_str(), kCreateWriteDenyWrite, &dir_error, 0), 0);
  EXPECT_EQ(dir_error.m_lOsError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Without an exception object the return value alone reports the failure.
  EXPECT_EQ(file.Open(nullptr, kCreateWriteDenyWrite, nullptr, 0), 0);
  EXPECT_FALSE(file.IsOpen());
  // What is not a regular file fails at once: a FIFO without a reader would block the open.
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.Sub("fifo"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    CFileExException not_a_file;
    EXPECT_EQ(file.Open(W(path).c_str(), kCreateWriteDenyWrite, &not_a_file, 0), 0);
    EXPECT_EQ(not_a_file.m_lOsError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST(FileExTest, DrivePathsStayInsideTheDrive) {
  qxtest::Sandbox box;
  CFileEx file;
  CFileExException error;
  ASSERT_NE(file.Open(L"C:\\..\\..\\..\\out.bin", kCreateWriteDenyWrite, &error, 0), 0);
  EXPECT_TRUE(file.Write("in", 2));
  file.Close();
  EXPECT_EQ(qxtest::ReadFile(box.Sub("drives/c:/out.bin")), "in");
  // The sandbox root lies two levels above the drive directory, where some of the ".." steps would
  // lead if they were followed.
  EXPECT_EQ(qxtest::ReadFile(box.Sub("out.bin")), "");
}

}  // namespace
