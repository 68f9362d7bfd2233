/*
 * Runs the registry calls against .reg files that each test writes into the registry folder of its
 * own sandbox, so those files are the whole state behind the keys. A test writes its files first,
 * then opens a key, enumerates or queries it, and closes it. The expected results pin down how
 * several files merge, how names are matched, which error each failure gives, and which files are
 * passed over. No test creates a key or value through the API itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "winport/Registry.h"
#include "winport/TextCodec.h"

namespace {

using winport::text::WideToUtf16Le;

const wchar_t kMuiKey[] = L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache";

// Puts the byte order mark FF FE before the little-endian text, the encoding Windows uses for
// version 5.00 registry files.
std::string Utf16File(const std::wstring& text) { return std::string("\xFF\xFE", 2) + WideToUtf16Le(text); }

// Enumerates the value names of an open key with a name buffer of |capacity| characters, as the
// recent-program search does: ERROR_MORE_DATA skips the index, anything else ends the walk.
std::vector<std::wstring> EnumNames(HKEY key, DWORD capacity, int* skipped, DWORD* last) {
  std::vector<std::wstring> names;
  *skipped = 0;
  for (DWORD index = 0;; ++index) {
    // Filled with '#' so that the check for a closing NUL cannot pass on a zero that was there
    // before the call.
    std::vector<wchar_t> buf(capacity + 1, L'#');
    // The call overwrites len with the length of the name, so it must be set back to the full
    // capacity on each round.
    DWORD len = capacity;
    DWORD type = 99;
    LSTATUS r = RegEnumValueW(key, index, buf.data(), &len, nullptr, &type, nullptr, nullptr);
    if (r == ERROR_MORE_DATA) {
      // The index still moves on through the loop header; repeating the same index with the same
      // buffer would never end.
      ++*skipped;
      continue;
    }
    if (r != ERROR_SUCCESS) {
      *last = static_cast<DWORD>(r);
      break;
    }
    EXPECT_EQ(buf[len], L'\0');
    names.emplace_back(buf.data(), len);
  }
  return names;
}

// The framework builds a new fixture for each test, so every test starts with a sandbox of its own
// and sees none of the files of another.
class RegistryTest : public ::testing::Test {
 protected:
  qxtest::Sandbox box_;
};

TEST_F(RegistryTest, EnumeratesMergedValuesOfBothFormatsWithMoreDataForLongNames) {
  std::wstring long_name(300, L'x');
  // Backslashes in value names are escaped twice, once for C++ and once for the file: four here
  // are two in the file and one in the name. Key lines in the file carry single ones.
  qxtest::WriteFile(box_.Sub("registry/a.reg"),
                    Utf16File(L"Windows Registry Editor Version 5.00\r\n\r\n"
                              L"[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n"
                              L"\"LangID\"=hex:04,08\r\n"
                              L"\"C:\\\\Games\\\\瓦恩\\\\Game.exe\"=\"游戏\"\r\n"
                              L"\"" + long_name + L"\"=\"too long\"\r\n"
                              L"\"@shell32.dll,-1\"=\"x\"\r\n"
                              L"\"Gone\"=\"soon\"\r\n"));
  // The second file has another encoding, header and line ending, and must still merge into the
  // same key. Its "Gone"=- removes the value that a.reg set, which works only if a.reg is applied
  // first.
  qxtest::WriteFile(box_.Sub("registry/b.reg"),
                    "\xEF\xBB\xBFREGEDIT4\n\n; comment line\n"
                    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\n"
                    "\"D:\\\\Other\\\\Launcher.exe.FriendlyAppName\"=\"Launcher\"\n"
                    "\"Gone\"=-\n"
                    "\"Count\"=dword:0000002a\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kMuiKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  int skipped = 0;
  DWORD last = 0;
  // Room for 259 characters is less than the 300 of the long name, so exactly that index reports
  // more data.
  std::vector<std::wstring> names = EnumNames(key, 259, &skipped, &last);
  EXPECT_EQ(last, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(skipped, 1);  // the 300-character name
  std::vector<std::wstring> want = {L"LangID", L"C:\\Games\\瓦恩\\Game.exe", L"@shell32.dll,-1",
                                    L"D:\\Other\\Launcher.exe.FriendlyAppName", L"Count"};
  // The order is part of the check: the values left from a.reg in file order, then those that
  // b.reg adds.
  EXPECT_EQ(names, want);

  // A name that exactly fills the buffer needs room for its NUL too.
  wchar_t six[6];
  DWORD len = 6;
  EXPECT_EQ(RegEnumValueW(key, 0, six, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  wchar_t seven[7];
  len = 7;
  EXPECT_EQ(RegEnumValueW(key, 0, seven, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The length that comes back leaves out the NUL: "LangID" gives 6 although 7 cells were needed.
  EXPECT_EQ(len, 6u);

  DWORD type = 0, size = 0;
  // The value is written as "Count", so this also shows that case does not matter. A null data
  // pointer asks for type and size alone.
  EXPECT_EQ(RegQueryValueExW(key, L"count", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  DWORD value = 0;
  // Two bytes are too few for a DWORD. The failed call must set size to 4, and the next call
  // relies on that by passing size on unchanged.
  size = 2;
  EXPECT_EQ(RegQueryValueExW(key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegQueryValueExW(key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
  wchar_t text[16];
  size = sizeof text;
  EXPECT_EQ(RegQueryValueExW(key, L"C:\\Games\\瓦恩\\Game.exe", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(text), L"游戏");
  EXPECT_EQ(RegQueryValueExW(key, L"Gone", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle has to be recognized: a second close and a later enumeration give an error.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegEnumValueW(key, 0, seven, &len, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, OpensKeysAsWindowsDoes) {
  // Sections apply from top to bottom, so the one with the leading minus removes Software\Deleted
  // together with the Sub key listed just before it.
  qxtest::WriteFile(box_.Sub("registry/c.reg"),
                    "Windows Registry Editor Version 5.00\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache]\r\n"
                    "\"E:\\\\g.exe\"=\"g\"\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Deleted\\Sub]\r\n\"a\"=\"b\"\r\n"
                    "[-HKEY_LOCAL_MACHINE\\Software\\Deleted]\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Multi]\r\n"
                    "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                    "\"Long\"=hex:01,02,\\\r\n  03,04\r\n"
                    "@=\"default\"\r\n");
  HKEY key = nullptr;
  // The classes root shows the user's classes.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MUICache", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  wchar_t name[260];
  DWORD len = 259;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"E:\\g.exe");
  RegCloseKey(key);

  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kMuiKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The variable still held the handle closed above, so the null comes from the failed open.
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Deleted\\Sub", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The key exists, as the read-only open below shows; the refusal is about the write access asked
  // for.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Multi", 0, 0x20006 /*KEY_WRITE*/, &key),
            ERROR_ACCESS_DENIED);
  // A parent of a listed key exists; an opened key opens its sub-keys.
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(software, L"multi", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The sub-key was opened through this handle but must stay usable after it is closed.
  RegCloseKey(software);
  BYTE data[64];
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, L"Path", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  // The bytes 25 00 41 00 25 00 are the UTF-16 text %A%. The query hands it back without expanding
  // the variable.
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(data)), L"%A%");
  size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, L"Long", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // A backslash at the line end continues the data, and the blanks before 03 are skipped, which
  // gives four bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("\x01\x02\x03\x04"));
  size = sizeof data;
  // A null name asks for the key's default value, the one written as @= in the file.
  ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(data)), L"default");
  RegCloseKey(key);
}

TEST_F(RegistryTest, RereadsChangedFilesAndIgnoresOtherFiles) {
  // The content here is valid but the extension is wrong, while bad.reg has the right extension
  // and a wrong first line. Neither may bring the key X into being.
  qxtest::WriteFile(box_.Sub("registry/notes.txt"), "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\n");
  qxtest::WriteFile(box_.Sub("registry/bad.reg"), "not a registry file\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\n");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"X", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Written after a registry call has already looked at the folder, so the next open must notice
  // the new file without being told.
  qxtest::WriteFile(box_.Sub("registry/good.reg"), "REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\"\r\n");
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"X", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// A FIFO named like a registry file is left out at once instead of blocking every registry call.
TEST_F(RegistryTest, FifoAmongTheFilesIsLeftOut) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(mkfifo(box_.Sub("registry/a.reg").c_str(), 0600), 0);
  qxtest::WriteFile(box_.Sub("registry/good.reg"), "REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\"\r\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"X", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
