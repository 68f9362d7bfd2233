// File and directory calls: PathAppendW, file search, attributes and the small file operations.
#include "winport/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"

namespace {

std::string U(const std::wstring& s) { return winport::text::WideToUtf8(s); }

TEST(PathAppendTest, BehavesAsOnWindows) {
  struct Row {
    std::wstring path;
    std::wstring more;
    std::wstring want;
  };
  const Row rows[] = {
      {L"C:\\one", L"two\\three", L"C:\\one\\two\\three"},
      {L"C:\\one\\", L"two\\three", L"C:\\one\\two\\three"},   // no doubled separator
      {L"C:\\one", L"\\two\\three", L"C:\\one\\two\\three"},   // a leading separator is dropped
      {L"C:\\one", L"two\\three\\", L"C:\\one\\two\\three\\"}, // trailing separator kept
      {L"C:\\one", L"", L"C:\\one"},
      {L"", L"two\\three", L"two\\three"},
      {L"C:\\one", L"\\\\server\\share\\x", L"\\\\server\\share\\x"},  // a network path replaces
      {L"C:\\one", L"D:\\x", L"D:\\x"},
      {L"C:\\one\\.\\two", L"..\\three", L"C:\\one\\three"},
      {L"C:\\one", L"..\\..\\..\\x", L"C:\\x"},                 // ".." stops at the root
      {L"C:\\", L"..", L"C:\\"},
      {L"C:\\one\\two", L"..", L"C:\\one"},
      {L"C:\\one", L".\\x\\.", L"C:\\one\\x"},
      {L"\\\\srv\\share", L"..\\x", L"\\\\srv\\share\\x"},
      {L"/opt/u", L"a\\b", L"/opt/u\\a\\b"},                  // '/' is a separator too
      {L"C:\\one/", L"two", L"C:\\one/two"},
      {L"C:\\one", L"/two", L"C:\\one\\two"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(U(row.path) + " + " + U(row.more));
    wchar_t buf[MAX_PATH];
    // The filler makes a missing terminator visible: the comparison below would then read on into
    // '#' characters.
    std::fill(std::begin(buf), std::end(buf), L'#');
    std::copy(row.path.begin(), row.path.end(), buf);
    buf[row.path.size()] = 0;
    EXPECT_TRUE(PathAppendW(buf, row.more.c_str()));
    EXPECT_EQ(std::wstring(buf), row.want);
  }
}

TEST(PathAppendTest, FailsPastTheBufferAndOnNull) {
  wchar_t buf[MAX_PATH];
  // 3 + 250 = 253 characters. With the separator and 5 more the path has 259, and its terminator
  // takes the last of the MAX_PATH (260) places.
  std::wstring base = L"C:\\" + std::wstring(250, L'a');
  struct Row {
    size_t more_length;
    bool ok;
  };
  // "C:\" + 250 + "\" + n characters: 259 fit, 260 do not.
  const Row rows[] = {{5, true}, {4, true}, {6, false}, {300, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.more_length);
    // The path is written afresh for each row, because a failed append leaves the buffer empty for
    // the next one.
    std::copy(base.begin(), base.end(), buf);
    buf[base.size()] = 0;
    std::wstring more(row.more_length, L'b');
    EXPECT_EQ(PathAppendW(buf, more.c_str()), row.ok ? TRUE : FALSE);
    if (row.ok) {
      EXPECT_EQ(std::wstring(buf), base + L"\\" + more);
    } else {
      EXPECT_EQ(buf[0], L'\0') << "a failed append empties the path";
    }
  }
  std::wstring c = L"C:\\x";
  std::copy(c.begin(), c.end(), buf);
  buf[c.size()] = 0;
  // A null addition fails as well, but unlike one that is too long it leaves the path as it was.
  EXPECT_FALSE(PathAppendW(buf, nullptr));
  EXPECT_EQ(std::wstring(buf), L"C:\\x");
  EXPECT_FALSE(PathAppendW(nullptr, L"x"));
}

TEST(PathAppendTest, RemoveFileSpec) {
  struct Row {
    std::wstring path;
    std::wstring want;
    BOOL changed;
  };
  // The result tells whether anything was cut. A root keeps its separator, so "C:\a" becomes "C:\"
  // and not "C:", and "C:\" itself is reported as unchanged.
  const Row rows[] = {{L"C:\\a\\b", L"C:\\a", TRUE}, {L"C:\\a", L"C:\\", TRUE}, {L"C:\\", L"C:\\", FALSE},
                      {L"a", L"", TRUE},             {L"/x/y", L"/x", TRUE},    {L"/x", L"/", TRUE}};
  for (const auto& row : rows) {
    SCOPED_TRACE(U(row.path));
    wchar_t buf[MAX_PATH];
    std::copy(row.path.begin(), row.path.end(), buf);
    buf[row.path.size()] = 0;
    EXPECT_EQ(PathRemoveFileSpecW(buf), row.changed);
    EXPECT_EQ(std::wstring(buf), row.want);
  }
}

// Gives each test a sandboxed C: drive with one folder of mixed names: two cases of the same
// extension, a longer extension that *.lnk must not match, a dot file, and a directory whose name
// looks like a link file. Tests may change the folder freely, since SetUp builds it again for the
// next one.
class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"a.lnk", "B.LNK", "c.txt", "noext", ".hidden", "a.lnk2"}) {
      qxtest::WriteFile(box_.Sub(std::string("drives/c:/Games/Links/") + f), "12345");
    }
    qxtest::MakeDirs(box_.Sub("drives/c:/Games/Links/sub.lnk"));
    // Without write permission the file must show up as FILE_ATTRIBUTE_READONLY.
    chmod(box_.Sub("drives/c:/Games/Links/c.txt").c_str(), 0444);
  }

  // Every name FindFirstFileW/FindNextFileW give for |pattern|, in their order.
  std::vector<std::wstring> List(const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>* all = nullptr) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first entry, so it is stored before FindNextFileW
    // is asked for another.
    do {
      names.push_back(data.cFileName);
      if (all) all->push_back(data);
    } while (FindNextFileW(h, &data));
    // The loop must have ended because the names ran out, not through some other failure. The code
    // is read before FindClose, which could replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  // Makes the comparison independent of directory order. The order is by character code: '.' comes
  // before upper case and upper case before lower, so B.LNK precedes a.lnk in the expected lists.
  static std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  qxtest::Sandbox box_;
};

TEST_F(FileSearchTest, ListsAsWindowsDoes) {
  struct Row {
    std::wstring pattern;
    std::vector<std::wstring> want;  // sorted
  };
  const Row rows[] = {
      {L"C:\\Games\\Links\\*.lnk", {L"B.LNK", L"a.lnk", L"sub.lnk"}},
      {L"C:\\games\\LINKS\\*.*",
       {L".", L"..", L".hidden", L"B.LNK", L"a.lnk", L"a.lnk2", L"c.txt", L"noext", L"sub.lnk"}},
      {L"C:\\Games\\Links\\*", {L".", L"..", L".hidden", L"B.LNK", L"a.lnk", L"a.lnk2", L"c.txt", L"noext", L"sub.lnk"}},
      {L"C:/Games/Links/C.TXT", {L"c.txt"}},
      {L"C:\\Games\\Links\\?.txt", {L"c.txt"}},
      {L"C:\\Games\\Links\\*.zip", {}},
      {L"C:\\*", {L"Games"}},  // a drive root has no "." and ".."
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(U(row.pattern));
    EXPECT_EQ(Sorted(List(row.pattern)), row.want);
  }
  // Sorting hides the order of the entries, so the places of "." and ".." are checked on the
  // unsorted list.
  std::vector<std::wstring> order = List(L"C:\\Games\\Links\\*.*");
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], L".");
  EXPECT_EQ(order[1], L"..");
}

TEST_F(FileSearchTest, ReportsAttributesAndErrors) {
  std::vector<WIN32_FIND_DATAW> all;
  // Only the full records matter here, so the returned names are dropped.
  List(L"C:\\Games\\Links\\*.*", &all);
  for (const auto& d : all) {
    std::wstring name = d.cFileName;
    SCOPED_TRACE(U(name));
    bool dir = name == L"." || name == L".." || name == L"sub.lnk";
    EXPECT_EQ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, dir);
    EXPECT_EQ((d.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0, name == L".hidden");
    if (!dir) {
      EXPECT_EQ(d.nFileSizeLow, 5u);
    }
    if (name == L"c.txt") {
      EXPECT_NE(d.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
    }
    // The high half counts steps of 2^32 * 100 ns, about 429 seconds, since 1601, so it is zero
    // only for a time that was never filled in.
    EXPECT_NE(d.ftLastWriteTime.dwHighDateTime, 0u);
  }
  WIN32_FIND_DATAW data;
  // Two failures are told apart: the folder exists but nothing in it matches, or the folder itself
  // is missing.
  EXPECT_EQ(FindFirstFileW(L"C:\\Games\\Links\\*.zip", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(L"C:\\Games\\Nowhere\\*.lnk", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(L"Q:\\*.*", &data), INVALID_HANDLE_VALUE);
  // A pattern without wildcards still opens a search, and its handle has to be closed like any
  // other.
  HANDLE h = FindFirstFileW(L"C:\\Games\\Links\\a.lnk", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h)) << "a closed handle is refused, not freed twice";
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileSearchTest, AttributesAndFileOperations) {
  EXPECT_EQ(GetFileAttributesW(L"c:\\GAMES\\links\\A.LNK"), FILE_ATTRIBUTE_ARCHIVE);  // case fallback
  EXPECT_TRUE(PathIsDirectoryW(L"C:\\Games\\Links\\Sub.lnk\\"));
  EXPECT_TRUE(PathFileExistsW(L"C:\\Games"));
  // The error depends on which part is missing: the last name gives ERROR_FILE_NOT_FOUND, a folder
  // above it ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(L"C:\\Games\\Links\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(L"C:\\Games\\None\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Made here and not in SetUp, because the listing tests compare whole folders and would see one
  // more entry.
  ASSERT_EQ(mkfifo(box_.Sub("drives/c:/Games/Links/fifo").c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::function<BOOL()> call;
    BOOL ok;
    DWORD error;
  };
  // The calls below hold this string by reference, so it must outlive the table.
  const std::wstring links = L"C:\\Games\\Links\\";
  // The rows run from top to bottom on the same folder, and later ones rely on earlier ones.
  // Deleting NOEXT makes the second delete fail, the replacing move takes a.lnk away for the move
  // after it, and the copy into New is what makes removing New fail. Keep the order when adding a
  // row.
  const Row rows[] = {
      {"delete a file", [&] { return DeleteFileW((links + L"NOEXT").c_str()); }, TRUE, 0},
      {"delete it again", [&] { return DeleteFileW((links + L"noext").c_str()); }, FALSE, ERROR_FILE_NOT_FOUND},
      {"delete in a missing folder", [&] { return DeleteFileW(L"C:\\Nope\\x"); }, FALSE, ERROR_PATH_NOT_FOUND},
      {"delete a folder", [&] { return DeleteFileW((links + L"sub.lnk").c_str()); }, FALSE, ERROR_ACCESS_DENIED},
      {"create a folder", [&] { return CreateDirectoryW((links + L"New").c_str(), nullptr); }, TRUE, 0},
      {"create it again", [&] { return CreateDirectoryW((links + L"new").c_str(), nullptr); }, FALSE,
       ERROR_ALREADY_EXISTS},
      {"create below a missing folder", [&] { return CreateDirectoryW(L"C:\\Nope\\New", nullptr); }, FALSE,
       ERROR_PATH_NOT_FOUND},
      {"move onto an existing file", [&] { return MoveFileExW((links + L"a.lnk").c_str(), (links + L"B.lnk").c_str(), 0); },
       FALSE, ERROR_ALREADY_EXISTS},
      {"move replacing", [&] {
         // The target is spelled b.lnk but the file on disk is B.LNK, so the existing file must be
         // found regardless of case and replaced, not joined by a second one.
         return MoveFileExW((links + L"a.lnk").c_str(), (links + L"b.lnk").c_str(), MOVEFILE_REPLACE_EXISTING);
       }, TRUE, 0},
      {"move a missing file", [&] { return MoveFileExW((links + L"a.lnk").c_str(), (links + L"z").c_str(), 0); },
       FALSE, ERROR_FILE_NOT_FOUND},
      {"copy onto an existing file", [&] { return CopyFileW((links + L"a.lnk2").c_str(), (links + L"c.txt").c_str(), TRUE); },
       FALSE, ERROR_FILE_EXISTS},
      {"copy", [&] { return CopyFileW((links + L"a.lnk2").c_str(), (links + L"New\\copy").c_str(), TRUE); }, TRUE, 0},
      // A FIFO would block the copy until someone writes to it: refused at once.
      {"copy a FIFO", [&] { return CopyFileW((links + L"fifo").c_str(), (links + L"New\\fifo copy").c_str(), TRUE); },
       FALSE, ERROR_ACCESS_DENIED},
      {"remove a folder that is not empty", [&] { return RemoveDirectoryW((links + L"New").c_str()); }, FALSE, 145},
      {"remove an empty folder", [&] { return RemoveDirectoryW((links + L"sub.lnk").c_str()); }, TRUE, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared so that a code left by an earlier row cannot pass for this one's. After a success
    // the code is not looked at.
    SetLastError(0);
    EXPECT_EQ(row.call(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(GetLastError(), row.error);
    }
  }
  EXPECT_EQ(qxtest::ReadFile(box_.Sub("drives/c:/Games/Links/New/copy")), "12345");
  // Folder names in another case lead to the existing New folder, while the new file gets its name
  // as given; both are checked by reading the real path back.
  FILE* f = _wfopen(L"C:\\GAMES\\links\\new\\userinfo.txt", L"wb+");
  ASSERT_NE(f, nullptr);
  std::fputs("1234", f);
  std::fclose(f);
  EXPECT_EQ(qxtest::ReadFile(box_.Sub("drives/c:/Games/Links/New/userinfo.txt")), "1234");
  EXPECT_EQ(_wfopen(L"C:\\Nope\\x.txt", L"wb+"), nullptr);
  // Opening a FIFO normally waits for the other end, for reading as well as for writing, so both
  // modes must be refused before that. errno is reset each time to show that this very call set
  // it.
  for (const wchar_t* mode : {L"rb", L"wb"}) {
    SCOPED_TRACE(winport::text::WideToUtf8(mode));
    errno = 0;
    EXPECT_EQ(_wfopen((links + L"fifo").c_str(), mode), nullptr);
    EXPECT_EQ(errno, EACCES);
  }
  // The sum of the moves and removals: a.lnk was moved, sub.lnk removed, and the replaced file
  // still goes by its old spelling B.LNK.
  EXPECT_EQ(Sorted(List(links + L"*.lnk")), (std::vector<std::wstring>{L"B.LNK"}));
}

// Within a listing scope, each folder is listed once for the look-ups without regard to case: a
// folder made after its parent was listed is found by its exact name only, until the scope ends.
TEST(ListingScopeTest, ListsEachFolderOnceAndAlwaysFindsExactNames) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("Games/Alpha/Game.exe"), "x"));
  const std::string root = dir.path();
  {
    winport::path::ListingScope listings;
    winport::path::ListingScope nested;  // keeps the outer scope's listings
    EXPECT_EQ(winport::path::ToNative(root + "/GAMES/alpha/game.EXE"), root + "/Games/Alpha/Game.exe");
    ASSERT_TRUE(qxtest::WriteFile(dir.Sub("Games/Beta/Game.exe"), "x"));
    const struct {
      std::string asked;
      std::string native;
    } rows[] = {
        {"/Games/Beta/Game.exe", "/Games/Beta/Game.exe"},  // exact: found
        {"/games/Beta/GAME.exe", "/Games/Beta/Game.exe"},  // "Beta" exact, then Beta's first listing
        {"/games/BETA/game.exe", "/Games/BETA/game.exe"},  // "Games" listed before Beta was made
        {"/games/ALPHA/GAME.EXE", "/Games/Alpha/Game.exe"},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.asked);
      EXPECT_EQ(winport::path::ToNative(root + row.asked), root + row.native);
    }
  }
  EXPECT_EQ(winport::path::ToNative(root + "/games/BETA/game.exe"), root + "/Games/Beta/Game.exe");
}

}  // namespace
