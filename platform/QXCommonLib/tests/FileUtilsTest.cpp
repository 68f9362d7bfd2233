// FileUtils: path texts, existence and rights checks, folder and file creation, the file manager.
#include "QXCommonLib/FileUtils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/HostileNames.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestMain.h"
#include "testsupport/Unprivileged.h"
#include "winport/TextCodec.h"

namespace {

std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }
std::string U(const std::wstring& s) { return winport::text::WideToUtf8(s); }

TEST(FileUtilsTest, PathTexts) {
  // Trailing separators are dropped before the split, so "C:\a\b\" has the name "b", and a doubled
  // separator counts as one. The stem loses only the last extension, "b.tar.gz" giving "b.tar",
  // and a leading dot starts no extension. The parent of "C:\a" is "C:" without a backslash,
  // whereas "/a" keeps its "/".
  struct Row {
    std::wstring path;
    std::wstring dir;
    std::wstring name;
    std::wstring stem;
  };
  const Row rows[] = {
      {L"C:\\a\\b.exe", L"C:\\a", L"b.exe", L"b"},
      {L"C:\\a\\b\\", L"C:\\a", L"b", L"b"},
      {L"C:\\a", L"C:", L"a", L"a"},
      {L"C:\\a\\\\b.tar.gz", L"C:\\a", L"b.tar.gz", L"b.tar"},
      {L"/opt/u/Game.exe", L"/opt/u", L"Game.exe", L"Game"},
      {L"/a", L"/", L"a", L"a"},
      {L"name.txt", L"", L"name.txt", L"name"},
      {L".hidden", L"", L".hidden", L".hidden"},
      {L"C:\\x\\y/z", L"C:\\x\\y", L"z", L"z"},
      {L"", L"", L"", L""},
      {L"\\", L"", L"", L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(U(row.path));
    EXPECT_EQ(FileUtils::GetDirPath(row.path), row.dir);
    EXPECT_EQ(FileUtils::GetFileName(row.path, false), row.name);
    EXPECT_EQ(FileUtils::GetFileName(row.path, true), row.stem);
  }
  // The directory above, twice, as the install search's grand-parent step uses it.
  EXPECT_EQ(FileUtils::GetDirPath(FileUtils::GetDirPath(L"C:\\Games\\X\\bin\\x.exe")), L"C:\\Games\\X");

  struct Format {
    std::wstring in;
    std::wstring out;
  };
  // Doubled separators, "." parts and a trailing separator go, except where they carry meaning:
  // the roots "C:\" and "/" stay whole, and so does the leading pair of a server path.
  const Format formats[] = {
      {L"C:\\Games\\X\\\\Redist\\", L"C:\\Games\\X\\Redist"},
      {L"C:\\Games\\X\\.\\Redist", L"C:\\Games\\X\\Redist"},
      {L"C:\\", L"C:\\"},
      {L"\\\\server\\share\\\\x\\", L"\\\\server\\share\\x"},
      {L"/opt//u/./x/", L"/opt/u/x"},
      {L"/", L"/"},
      {L"C:\\a\\..\\b", L"C:\\a\\..\\b"},  // ".." is left in the text
  };
  for (const auto& row : formats) {
    SCOPED_TRACE(U(row.in));
    EXPECT_EQ(FileUtils::FormatDirPath(row.in), row.out);
  }
}

TEST(FileUtilsTest, PlainNamesAndRelativePaths) {
  for (const qxtest::HostileName& row : qxtest::HostileNames()) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(FileUtils::IsPlainName(row.name));
    EXPECT_EQ(FileUtils::IsPlainRelativePath(row.name), row.relative_path);
  }
  for (const wchar_t* name : {L"game.exe", L"Star Saga", L"..x", L"a..b", L".hidden", L"瓦恩网络", L"x."}) {
    SCOPED_TRACE(U(name));
    EXPECT_TRUE(FileUtils::IsPlainName(name));
    EXPECT_TRUE(FileUtils::IsPlainRelativePath(name));
  }
  EXPECT_TRUE(FileUtils::IsPlainRelativePath(L"bin\\x64/game.exe"));
}

TEST(FileUtilsTest, ExistenceSizesAndCreation) {
  qxtest::Sandbox box;
  qxtest::WriteFile(box.Sub("drives/c:/Games/X/Game.exe"), "12345");
  // The drive path is written in another case than the file on disk and still has to find it.
  EXPECT_TRUE(FileUtils::IsPathFileExists(L"C:\\games\\x\\GAME.EXE"));
  EXPECT_FALSE(FileUtils::IsPathFileExists(L"C:\\games\\x\\none"));
  EXPECT_FALSE(FileUtils::IsPathFileExists(L""));
  EXPECT_TRUE(FileUtils::IsDirectory(L"C:\\Games\\X\\"));
  EXPECT_FALSE(FileUtils::IsDirectory(L"C:\\Games\\X\\Game.exe"));
  EXPECT_EQ(FileUtils::GetFileSize(L"C:\\Games\\X\\Game.exe"), 5);
  EXPECT_EQ(FileUtils::GetFileSize(L"C:\\Games\\X\\none"), -1);
  // A folder gives -1 just like a missing path, so a size of 0 or more always belongs to a file in
  // these checks.
  EXPECT_EQ(FileUtils::GetFileSize(L"C:\\Games\\X"), -1);
  // A sparse file larger than 4 GiB.
  int fd = open(box.Sub("drives/c:/big.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate extends the file without writing data. 5 << 30 is 5368709120, which a 32-bit size
  // would cut to 1 GiB.
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);
  EXPECT_EQ(FileUtils::GetFileSize(L"C:\\big.dat"), 5LL << 30);

  EXPECT_TRUE(FileUtils::CreateDir(L"C:\\Games\\X\\patch"));
  EXPECT_TRUE(FileUtils::CreateDir(L"C:\\Games\\X\\patch"));  // exists already
  EXPECT_TRUE(FileUtils::CreateDir(L"C:\\New\\deep\\er\\"));
  EXPECT_TRUE(FileUtils::IsDirectory(L"C:\\New\\deep\\er"));
  EXPECT_FALSE(FileUtils::CreateDir(L"C:\\Games\\X\\Game.exe\\sub"));  // a file in the way
  EXPECT_FALSE(FileUtils::CreateDir(L"C:\\Games\\X\\Game.exe"));
  // The sandbox has no Q: drive; CreateDir makes missing folders, but not a missing drive.
  EXPECT_FALSE(FileUtils::CreateDir(L"Q:\\unmapped"));

  EXPECT_TRUE(FileUtils::CreateUnicodeFile(L"C:\\GameSettings.ini"));
  // A new file holds just the two bytes of the UTF-16 little-endian byte order mark.
  EXPECT_EQ(qxtest::ReadFile(box.Sub("drives/c:/GameSettings.ini")), "\xFF\xFE");
  qxtest::WriteFile(box.Sub("drives/c:/GameSettings.ini"), "[1]\r\nk=v\r\n");
  EXPECT_TRUE(FileUtils::CreateUnicodeFile(L"C:\\gamesettings.INI"));
  EXPECT_EQ(qxtest::ReadFile(box.Sub("drives/c:/GameSettings.ini")), "[1]\r\nk=v\r\n") << "left as it was";
  // Unlike CreateDir, this call does not make the missing parent folder.
  EXPECT_FALSE(FileUtils::CreateUnicodeFile(L"C:\\NoFolder\\x.ini"));
}

// ".." of a drive's root is the root, as on Windows: nothing above the drive map is reached.
TEST(FileUtilsTest, DrivePathsStayInsideTheDrive) {
  qxtest::Sandbox box;
  // Lies two levels above drives/c:, exactly where "C:\..\..\outside.txt" would lead if the parts
  // were simply appended to the drive's folder.
  qxtest::WriteFile(box.Sub("outside.txt"), "12345");
  EXPECT_FALSE(FileUtils::IsPathFileExists(L"C:\\..\\..\\outside.txt"));
  EXPECT_EQ(FileUtils::GetFileSize(L"C:\\..\\..\\outside.txt"), -1);
  EXPECT_FALSE(FileUtils::IsDirectory(L"C:\\..\\..\\drives"));
  EXPECT_TRUE(FileUtils::IsDirectory(L"C:\\..\\.."));  // the drive's root itself
  // The folder x does not exist. The first ".." takes it back off, the other two stop at the root,
  // and the result is C:\made. The stat below looks where three real steps up would have put it.
  EXPECT_TRUE(FileUtils::CreateDir(L"C:\\x\\..\\..\\..\\made"));
  EXPECT_TRUE(FileUtils::IsDirectory(W(box.Sub("drives/c:/made"))));
  struct stat st;
  EXPECT_NE(stat(box.Sub("made").c_str(), &st), 0);
  EXPECT_TRUE(FileUtils::CreateUnicodeFile(L"C:\\..\\..\\new.ini"));
  EXPECT_EQ(qxtest::ReadFile(box.Sub("drives/c:/new.ini")), "\xFF\xFE");
  EXPECT_NE(stat(box.Sub("new.ini").c_str(), &st), 0);
}

TEST(FileUtilsTest, AccessAndWriteChecks) {
  qxtest::TempDir dir;
  std::wstring d = W(dir.path());
  EXPECT_TRUE(FileUtils::CanAccessPath(d));
  EXPECT_FALSE(FileUtils::CanAccessPath(d + L"/none"));
  EXPECT_TRUE(FileUtils::CanWriteDirFiles(d, 5));
  EXPECT_FALSE(FileUtils::CanWriteDirFiles(d + L"/none", 5));
  struct stat st;
  EXPECT_EQ(stat(dir.Sub(".qx-write-probe-" + std::to_string(getpid()) + "-0").c_str(), &st), -1) << "probe removed";

  // A running program cannot be written, not even by root: the existing files of the folder
  // are what |n| counts.
  std::string exe = dir.Sub("Game.exe");
  ASSERT_TRUE(qxtest::WriteFile(exe, qxtest::ReadFile("/bin/cat")));
  chmod(exe.c_str(), 0755);
  qxtest::ChildProcess running;
  ASSERT_TRUE(running.Start(exe, {}));  // it reads its standard input until Finish closes it
  EXPECT_TRUE(FileUtils::CanWriteDirFiles(d, 0));
  EXPECT_FALSE(FileUtils::CanWriteDirFiles(d, 5));
  EXPECT_EQ(running.Finish(), 0);
  EXPECT_TRUE(FileUtils::CanWriteDirFiles(d, 5));

  // Refused rights, as a user without root's rights (the child gives root up when the tests run
  // as root): a folder of that user is usable, then read-only, then closed.
  const std::string own = dir.Sub("own");
  ASSERT_TRUE(qxtest::MakeDirs(own));
  ASSERT_EQ(chown(own.c_str(), qxtest::UnprivilegedUid(), qxtest::UnprivilegedGid()), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // the child may pass through, not list
  int step = qxtest::RunUnprivileged([&] {
    const std::wstring o = W(own);
    if (!FileUtils::CanAccessPath(o) || !FileUtils::CanWriteDirFiles(o, 0)) return 1;
    chmod(own.c_str(), 0555);
    if (FileUtils::CanWriteDirFiles(o, 0)) return 2;
    chmod(own.c_str(), 0000);
    if (FileUtils::CanAccessPath(o)) return 3;
    chmod(own.c_str(), 0700);
    return 0;
  });
  chmod(own.c_str(), 0700);
  EXPECT_EQ(step, 0) << "1: its own folder refused (is " << dir.path()
                     << " reachable by other users?), 2: a read-only folder found writable, "
                        "3: a closed folder found accessible";
}

TEST(FileUtilsTest, ShellExploreFileStartsTheOpenerOnTheFolder) {
  qxtest::TempDir dir;
  qxtest::EnvScope env;
  std::string fifo = dir.Sub("opened");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  env.Set("QX_FILE_OPENER", qxtest::SelfProgram());  // this binary, as the opener (see main)
  env.Set("QX_TEST_OPENER_FIFO", fifo);
  qxtest::WriteFile(dir.Sub("Game Dir/Game.exe"), "x");

  struct Row {
    std::string path;
    std::string opened;
  };
  const Row rows[] = {
      {dir.Sub("Game Dir/Game.exe"), dir.Sub("Game Dir")},
      {dir.Sub("Game Dir"), dir.Sub("Game Dir")},
      {dir.Sub("game dir/game.EXE"), dir.Sub("Game Dir")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    ASSERT_TRUE(FileUtils::ShellExploreFile(W(row.path)));
    FILE* in = fopen(fifo.c_str(), "r");  // waits for the opener to write its argument
    ASSERT_NE(in, nullptr);
    char line[4096] = {0};
    ASSERT_NE(fgets(line, sizeof line, in), nullptr);
    fclose(in);
    EXPECT_EQ(std::string(line), row.opened + "|1");
  }
  EXPECT_FALSE(FileUtils::ShellExploreFile(W(dir.Sub("missing"))));
  env.Set("QX_FILE_OPENER", dir.Sub("no-such-opener"));
  EXPECT_FALSE(FileUtils::ShellExploreFile(W(dir.Sub("Game Dir"))));
}

}  // namespace

// As the opener of ShellExploreFileStartsTheOpenerOnTheFolder: writes "<argument>|<count>" to
// the FIFO named by QX_TEST_OPENER_FIFO.
int main(int argc, char** argv) {
  const char* fifo = std::getenv("QX_TEST_OPENER_FIFO");
  // The variable alone is not enough: a start whose first argument begins with "--gtest", or one
  // without arguments, still runs the tests even if the variable is set.
  if (fifo && argc >= 2 && std::strncmp(argv[1], "--gtest", 7) != 0) {
    FILE* out = std::fopen(fifo, "w");
    if (!out) return 1;
    std::fprintf(out, "%s|%d", argv[1], argc - 1);
    std::fclose(out);
    return 0;
  }
  return qxtest::RunTestsInSandbox(argc, argv);
}
