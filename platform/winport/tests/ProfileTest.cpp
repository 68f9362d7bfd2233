// The private-profile functions against the Windows behaviours they reproduce.
#include "winport/Profile.h"
#include "winport/ProfileTesting.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace {

using qxtest::ReadFile;
using qxtest::TempDir;
using qxtest::WriteFile;

// The tests build paths as UTF-8 bytes, while the profile functions take wide strings. This helper
// and Native() convert between the two.
std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

// A byte string from a literal, embedded NULs included.
template <size_t N>
std::string B(const char (&s)[N]) {
  // N counts the literal's closing NUL, so N - 1 drops it. Passing the length keeps embedded NULs:
  // B("k=\0v") has four bytes, where a plain conversion from the literal would stop after "k=".
  return std::string(s, N - 1);
}

// The reference file of the reading cases.
const char kSample[] =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[ section1 ]\r\n"
    "a = b\r\n"
    " key2=  value with spaces  \t\r\n"
    "k=v ;x\r\n"
    "#hash=1\r\n"
    ";comment=1\r\n"
    "quoted=\"q v\"\r\n"
    "single='s'\r\n"
    "mixed=\"x'\r\n"
    "onequote=\"\r\n"
    "eqs=a=b=c\r\n"
    "noequals\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "empty=\r\n"
    "v1=val1\r\n"
    "sub]=x\r\n"
    "[Section1]\r\n"
    "other=hidden\r\n"
    "[section2] trailing]\r\n"
    "K=V2\r\n"
    "[section3]\n"
    "lf=only\rcr=only\r\n"
    "eof=no line end";

// googletest builds a new fixture object for each test, so every test starts with its own dir_.
// The profile cache, the write fault and the file-watch setting belong to the process instead and
// outlive a test, so a test that changes the fault or the watch setting has to put it back.
class ProfileTest : public ::testing::Test {
 protected:
  // Creates or overwrites the named file and returns its path in the wide form the profile
  // functions take. Loops that reuse one name, such as "w.ini" or "bad.ini", therefore also depend
  // on the cache noticing that the previous row's contents are gone.
  std::wstring Make(const std::string& name, const std::string& bytes) {
    std::string path = dir_.Sub(name);
    WriteFile(path, bytes);
    return W(path);
  }
  // Turns a path from Make() or W() back into bytes for the POSIX calls and for ReadFile and
  // WriteFile.
  std::string Native(const std::wstring& p) { return winport::text::WideToUtf8(p); }
  void CheckCacheSeesChanges(const std::string& name);
  TempDir dir_;
};

TEST_F(ProfileTest, ReadsByTheWindowsRules) {
  std::wstring file = Make("sample.ini", kSample);
  struct Row {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* def;
    const wchar_t* want;
  };
  const Row rows[] = {
      {L"section1", L"a", L"d", L"b"},
      {L"SECTION1", L"A", L"d", L"b"},              // names ignore case
      {L"  section1 ", L" a\t", L"d", L"b"},        // names given with blanks
      {L"section1", L"key2", L"d", L"value with spaces"},
      {L"section1", L"k", L"d", L"v ;x"},           // no end-of-line comments
      {L"section1", L"#hash", L"d", L"1"},          // '#' is ordinary
      {L"section1", L";comment", L"d", L"d"},       // a comment line is no key
      {L"section1", L"quoted", L"d", L"q v"},
      {L"section1", L"single", L"d", L"s"},
      {L"section1", L"mixed", L"d", L"\"x'"},       // different quotes stay
      {L"section1", L"onequote", L"d", L"\""},      // one character is not quoted
      {L"section1", L"eqs", L"d", L"a=b=c"},        // split at the first '='
      {L"section1", L"noequals", L"d", L"d"},
      {L"section1", L"dup", L"d", L"first"},        // the first key of a name wins
      {L"section1", L"empty", L"d", L""},
      {L"section1", L"other", L"d", L"d"},          // only the first section of a name
      {L"section1", L"sub]", L"d", L"x"},
      {L"section1", L"orphan", L"d", L"d"},
      {L"section2] trailing", L"k", L"d", L"V2"},   // the name runs to the last ']'
      {L"section3", L"lf", L"d", L"only"},
      {L"section3", L"cr", L"d", L"only"},          // a lone CR ends a line
      {L"section3", L"eof", L"d", L"no line end"},
      {L"nosuch", L"a", L"def  \t", L"def"},       // default loses its trailing blanks
      {L"section1", L"nosuch", L"  def", L"  def"}, // ... but not its leading ones
      {L"section1", L"nosuch", nullptr, L""},
  };
  for (const auto& row : rows) {
    // The length in brackets makes blanks around a section name visible in a failure message: "
    // section1 " prints as [11], the plain name as [8].
    SCOPED_TRACE(testing::Message() << "[" << W(winport::text::WideToUtf8(row.section)).size() << "] "
                                    << winport::text::WideToUtf8(row.section) << " / "
                                    << winport::text::WideToUtf8(row.key));
    wchar_t buf[256];
    // The filler keeps an unwritten buffer from passing as a result. It matters most for the rows
    // that expect an empty string, where the call must still store a NUL in the first place.
    std::fill(std::begin(buf), std::end(buf), L'#');
    DWORD n = GetPrivateProfileStringW(row.section, row.key, row.def, buf, 256, file.c_str());
    EXPECT_EQ(std::wstring(buf), row.want);
    // The return value counts the characters stored, without the closing NUL: 1 for "b", and 0 for
    // an empty value.
    EXPECT_EQ(n, std::wcslen(row.want));
  }
}

// Several keys at one look give what the single reads give; a missing key or file gives none.
TEST_F(ProfileTest, ReadsSeveralValuesAsTheSingleReadsDo) {
  std::wstring file = Make("sample.ini", kSample);
  const std::vector<std::wstring_view> keys = {L"A", L"quoted", L";comment", L"empty", L"dup", L"nosuch", L"key2"};
  // Results line up with the keys by position. An empty optional marks a key that is missing,
  // while "empty=" gives a present but empty string, a difference the single read can only show
  // through its default. The section is passed with a leading blank and another case to show that
  // the same name matching applies.
  const std::vector<std::optional<std::wstring>> values = winport::profile::ReadValues(file, L" Section1", keys, 256);
  const std::vector<std::optional<std::wstring>> want = {L"b",          L"q v",        std::nullopt,
                                                         L"",           L"first",      std::nullopt,
                                                         L"value with spaces"};
  EXPECT_EQ(values, want);
  // The last argument is a buffer size as in the single read, with one place counted for the NUL:
  // 6 leaves five characters, so "value with spaces" becomes "value".
  EXPECT_EQ(winport::profile::ReadValues(file, L"section1", {L"key2"}, 6),
            (std::vector<std::optional<std::wstring>>{L"value"}));
  // A missing file still gives one empty entry for each key, here two, so a caller may index the
  // result without checking its size first. The reason is left in the last error, 2 for file not
  // found.
  EXPECT_EQ(winport::profile::ReadValues(file + L"-missing", L"section1", {L"a", L"k"}, 256),
            (std::vector<std::optional<std::wstring>>(2)));
  EXPECT_EQ(GetLastError(), 2u);
}

TEST_F(ProfileTest, TruncatesToTheBufferSizesInUse) {
  std::string big(3000, 'x');
  big[0] = 'A';
  std::wstring file = Make("t.ini", "[s]\r\nv1=val1\r\nbig=" + big + "\r\n");
  struct Row {
    const wchar_t* key;
    const wchar_t* def;
    DWORD size;
    DWORD want_return;
  };
  // The return is the smaller of the value's length and size - 1. For the value of 3000
  // characters, size 2048 gives 2047 and size 20480 gives 3000; "val1" fits whole in 5 but loses
  // its last letter in 4.
  const Row rows[] = {
      {L"v1", L"", 4, 3},          // "val1" in 4 gives "val"
      {L"v1", L"", 5, 4},
      {L"v1", L"", 1, 0},
      {L"big", L"", 256, 255},
      {L"big", L"", 1024, 1023},
      {L"big", L"", 2048, 2047},
      {L"big", L"", 20480, 3000},
      {L"none", L"defaultvalue", 4, 3},  // a default is cut the same way
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << winport::text::WideToUtf8(row.key) << " size " << row.size);
    // The buffer is eight characters longer than the size the call is told. The '#' at index
    // row.size lies just past the permitted range, so finding it intact shows that neither the
    // text nor its NUL went beyond the limit.
    std::vector<wchar_t> buf(row.size + 8, L'#');
    DWORD n = GetPrivateProfileStringW(L"s", row.key, row.def, buf.data(), row.size, file.c_str());
    EXPECT_EQ(n, row.want_return);
    EXPECT_EQ(buf[n], L'\0');
    EXPECT_EQ(buf[row.size], L'#') << "wrote past the buffer";
    EXPECT_EQ(std::wcslen(buf.data()), n);
  }
  // With size 0 there is no room even for the NUL, so the buffer must stay as it was and the
  // return is 0. A null buffer gives 0 as well, even when the size claims ten characters.
  wchar_t untouched[4] = {L'#', L'#', L'#', 0};
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"v1", L"", untouched, 0, file.c_str()), 0u);
  EXPECT_EQ(untouched[0], L'#');
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"v1", L"", nullptr, 10, file.c_str()), 0u);
}

// A NUL-separated list as a vector; |n| is the return value of the call that wrote it.
std::vector<std::wstring> Names(const wchar_t* buf, size_t n) {
  std::vector<std::wstring> out;
  size_t i = 0;
  // Stops at an empty name, which is how such a list ends, or after n characters. Each name is
  // read up to its NUL, so the buffer must hold a NUL at or after the last name. The size rows
  // below pass the whole buffer size as n and rely on the closing NULs to stop the loop.
  while (i < n && buf[i]) {
    std::wstring s(buf + i);
    i += s.size() + 1;
    out.push_back(s);
  }
  return out;
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
  // The lines that must not show up in a listing are "junk", which has no '=', the comment ";c=4",
  // the key "b", which repeats "B", and the section "[ONE]", which repeats "[one]". The first
  // spelling of a name is the one that is listed.
  std::wstring file = Make("l.ini", "[one]\r\na=1\r\nB=2\r\nb=3\r\njunk\r\n;c=4\r\n[two]\r\n[ONE]\r\nz=9\r\n[three]\r\nx=1\r\n");
  wchar_t buf[64];
  // "one\0two\0three\0\0": 14 characters before the final NUL.
  DWORD n = GetPrivateProfileSectionNamesW(buf, 64, file.c_str());
  EXPECT_EQ(n, 14u);
  EXPECT_EQ(Names(buf, n), (std::vector<std::wstring>{L"one", L"two", L"three"}));
  EXPECT_EQ(buf[14], L'\0');
  // A null section turns the string read into a listing of sections, and the key is then ignored.
  // A section with a null key lists that section's keys. Here "a\0B\0" gives 4, so the NUL after
  // each name counts but the final one does not.
  n = GetPrivateProfileStringW(nullptr, L"ignored", L"def", buf, 64, file.c_str());
  EXPECT_EQ(n, 14u);
  n = GetPrivateProfileStringW(L"ONE", nullptr, L"def", buf, 64, file.c_str());
  EXPECT_EQ(Names(buf, n), (std::vector<std::wstring>{L"a", L"B"}));
  EXPECT_EQ(n, 4u);

  struct Row {
    DWORD size;
    DWORD want_return;
    std::vector<std::wstring> want;
    bool cut;
  };
  // The full list takes 14 characters and a final NUL, 15 in all. When the size is 15 or less the
  // list is cut to size - 2 characters followed by two NULs: size 14 keeps 12, which ends in
  // "thre", and size 8 keeps 6, "one\0tw". Size 1 has room for a single NUL and returns 0.
  const Row rows[] = {
      {40, 14, {L"one", L"two", L"three"}, false},
      {16, 14, {L"one", L"two", L"three"}, false},  // one to spare
      {15, 13, {L"one", L"two", L"three"}, true},   // exactly the needed size counts as too small
      {14, 12, {L"one", L"two", L"thre"}, true},
      {10, 8, {L"one", L"two"}, true},              // "one\0two\0" and the cut name is empty
      {8, 6, {L"one", L"tw"}, true},
      {2, 0, {}, true},
      {1, 0, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "size " << row.size);
    std::vector<wchar_t> b(row.size + 4, L'#');
    DWORD got = GetPrivateProfileSectionNamesW(b.data(), row.size, file.c_str());
    EXPECT_EQ(got, row.want_return);
    EXPECT_EQ(Names(b.data(), row.size), row.want);
    EXPECT_EQ(b[got], L'\0');
    if (row.cut) {
      EXPECT_EQ(b[row.size - 1], L'\0');  // cut: two NULs at the end
    }
    EXPECT_EQ(b[row.size], L'#');
  }
}

TEST_F(ProfileTest, MissingFileGivesDefaultsAndErrorTwo) {
  // The path is only named here and never created, so each call in this test has to work without a
  // file.
  std::wstring file = W(dir_.Sub("absent.ini"));
  wchar_t buf[16] = {L'#', L'#'};
  SetLastError(0);
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 16, file.c_str()), 0u);
  EXPECT_EQ(buf[0], L'\0');
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The default goes through the same trimming as when the file exists: "dflt " is stored without
  // its blank, giving 4.
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"dflt ", buf, 16, file.c_str()), 4u);
  EXPECT_EQ(std::wstring(buf), L"dflt");
  EXPECT_EQ(GetPrivateProfileIntW(L"s", L"k", 7, file.c_str()), 7u);
  // A null file name and a path that names a folder are treated like a file without the key: the
  // default "x" comes back with length 1.
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"x", buf, 16, nullptr), 1u);
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"x", buf, 16, W(dir_.path()).c_str()), 1u);  // a folder
}

TEST_F(ProfileTest, ReadsIntegersAsWindowsDoes) {
  std::wstring file =
      Make("i.ini", "[s]\r\nn=42\r\nneg=-1\r\nplus=+7\r\njunk=12abc\r\nnone=abc\r\nwrap=4294967297\r\nempty=\r\nq=\"5\"\r\n");
  struct Row {
    const wchar_t* key;
    UINT want;
  };
  // Digits are read up to the first character that is none, in 32-bit arithmetic: 4294967297 is
  // 2^32 + 1 and wraps to 1, and -1 comes back as 4294967295. The default 99 is used for a missing
  // key and for an empty value, but text without leading digits gives 0. The value's quotes are
  // removed before it is read as a number.
  const Row rows[] = {{L"n", 42},    {L"neg", 4294967295u}, {L"plus", 7}, {L"junk", 12}, {L"none", 0},
                      {L"wrap", 1},  {L"empty", 99},        {L"q", 5},    {L"missing", 99}};
  for (const auto& row : rows) {
    SCOPED_TRACE(winport::text::WideToUtf8(row.key));
    EXPECT_EQ(GetPrivateProfileIntW(L"s", row.key, 99, file.c_str()), row.want);
  }
}

TEST_F(ProfileTest, ReadsEveryEncoding) {
  const std::wstring text = L"[中文]\r\n名字=值 é\r\n";
  qxtest::EnvScope env;
  struct Row {
    const char* name;
    std::string bytes;
    const char* code_page;
  };
  // A byte-order mark settles the encoding. Without one, bytes that are valid UTF-8 are taken as
  // UTF-8 even though the code page is GBK. The "gbk" row's bytes are not valid UTF-8, so there
  // the code page decides.
  const Row rows[] = {
      {"utf16", std::string("\xFF\xFE", 2) + winport::text::WideToUtf16Le(text), "UTF-8"},
      {"utf8bom", "\xEF\xBB\xBF" + winport::text::WideToUtf8(text), "UTF-8"},
      {"utf8", winport::text::WideToUtf8(text), "GBK"},  // valid UTF-8 wins over the code page
      {"gbk", winport::text::WideToCodePage(L"[中文]\r\n名字=值 \r\n", 936), "GBK"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    env.Set("QX_ANSI_CODEPAGE", row.code_page);
    std::wstring file = Make(std::string(row.name) + ".ini", row.bytes);
    wchar_t buf[64];
    DWORD n = GetPrivateProfileStringW(L"中文", L"名字", L"", buf, 64, file.c_str());
    // The "gbk" text has a blank after the value, which the read trims, so only the one character
    // is expected.
    std::wstring want = std::string(row.name) == "gbk" ? L"值" : L"值 é";
    EXPECT_EQ(std::wstring(buf, n), want);
  }
}

TEST_F(ProfileTest, WritesAsWindowsDoes) {
  struct Row {
    const char* name;
    std::string before;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    std::string after;
  };
  // A replaced line is written anew as name=value: the file's spelling "Key" stays, but the blanks
  // around it go. A new key goes before the blank lines that close its section. Deleting a key
  // removes each line of that name in the section, "a" and "A" alike, and leaves the same key in
  // [t]. Deleting a section also takes the later [S]. New lines use the line end the file already
  // has.
  const Row rows[] = {
      {"replace", "[s]\r\na=1\r\nb=2\r\n", L"s", L"a", L"9", "[s]\r\na=9\r\nb=2\r\n"},
      {"replace keeps spelling", "[S]\r\n Key = 1\r\n", L"s", L"KEY", L"2", "[S]\r\nKey=2\r\n"},
      {"new key at end of section", "[s]\r\na=1\r\n\r\n[t]\r\nx=1\r\n", L"s", L"c", L"3",
       "[s]\r\na=1\r\nc=3\r\n\r\n[t]\r\nx=1\r\n"},
      {"new section at end", "; c\r\n[s]\r\na=1\r\n", L"u", L"k", L"v", "; c\r\n[s]\r\na=1\r\n[u]\r\nk=v\r\n"},
      {"file without last line end", "[s]\r\na=1", L"s", L"b", L"2", "[s]\r\na=1\r\nb=2\r\n"},
      {"LF file stays LF", "[s]\na=1\n", L"t", L"b", L"2", "[s]\na=1\n[t]\nb=2\n"},
      {"delete key", "[s]\r\na=1\r\n;keep\r\nA=2\r\nb=3\r\n[t]\r\na=1\r\n", L"s", L"a", nullptr,
       "[s]\r\n;keep\r\nb=3\r\n[t]\r\na=1\r\n"},
      {"delete missing key", "[s]\r\na=1\r\n", L"s", L"zz", nullptr, "[s]\r\na=1\r\n"},
      {"delete section", "[s]\r\na=1\r\n[t]\r\nb=2\r\n[S]\r\nc=3\r\n", L"s", nullptr, nullptr, "[t]\r\nb=2\r\n"},
      {"empty value", "[s]\r\na=1\r\n", L"s", L"a", L"", "[s]\r\na=\r\n"},
      {"comments and blanks kept", ";top\r\n\r\n[s]\r\n; note\r\na=1\r\n\r\n", L"s", L"a", L"2",
       ";top\r\n\r\n[s]\r\n; note\r\na=2\r\n\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring file = Make("w.ini", row.before);
    SetLastError(1234);
    EXPECT_TRUE(WritePrivateProfileStringW(row.section, row.key, row.value, file.c_str()));
    EXPECT_EQ(ReadFile(Native(file)), row.after);
  }
}

TEST_F(ProfileTest, WriteFailuresAndNewFiles) {
  std::wstring file = W(dir_.Sub("new.ini"));
  // Removing a key from a file that does not exist counts as success, since the wanted state
  // already holds.
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", nullptr, file.c_str()));  // nothing to remove
  EXPECT_FALSE(qxtest::ReadFile(Native(file)).size());
  // ReadFile gives empty bytes for this path, which alone would not tell an absent file from an
  // empty one, so stat() checks that nothing was created.
  struct stat st;
  EXPECT_NE(stat(Native(file).c_str(), &st), 0) << "a removal must not create the file";

  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", file.c_str()));
  // A file created by a write gets CRLF line ends, as there are no existing lines to follow.
  EXPECT_EQ(ReadFile(Native(file)), "[s]\r\nk=v\r\n");

  struct Row {
    const char* name;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    std::wstring file;
    DWORD error;
  };
  // Line breaks are refused because the text would be stored as it is: the value "v\r\n[x]" would
  // end its own line and open a section [x]. A null section fails with file not found even though
  // the file exists at this point.
  const Row rows[] = {
      {"null section", nullptr, L"k", L"v", file, ERROR_FILE_NOT_FOUND},
      {"empty file name", L"s", L"k", L"v", L"", ERROR_ACCESS_DENIED},
      {"missing folder", L"s", L"k", L"v", W(dir_.Sub("nodir/x.ini")), ERROR_PATH_NOT_FOUND},
      {"line break in value", L"s", L"k", L"v\r\n[x]", file, ERROR_INVALID_PARAMETER},
      {"line break in key", L"s", L"k\n", L"v", file, ERROR_INVALID_PARAMETER},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(row.section, row.key, row.value, row.file.c_str()));
    EXPECT_EQ(GetLastError(), row.error);
  }
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", nullptr));
  // None of the refused calls may have touched the file, so it still holds exactly what the first
  // successful write made.
  EXPECT_EQ(ReadFile(Native(file)), "[s]\r\nk=v\r\n");
}

TEST_F(ProfileTest, WriterKeepsTheEncoding) {
  qxtest::EnvScope env;
  env.Set("QX_ANSI_CODEPAGE", "GBK");
  struct Row {
    const char* name;
    std::string before;
    std::string after;
  };
  auto u16 = [](const std::wstring& t) { return std::string("\xFF\xFE", 2) + winport::text::WideToUtf16Le(t); };
  // The added line must use the encoding the file shows. A lone byte-order mark is enough to make
  // an otherwise empty file UTF-16. The "utf8" row holds a non-ASCII letter that marks it as
  // UTF-8, so the new line is UTF-8 too. The "ansi" row is pure ASCII, which fits either encoding,
  // and there the code page, GBK, is used.
  const Row rows[] = {
      {"utf16", u16(L"[s]\r\na=1\r\n"), u16(L"[s]\r\na=1\r\n名=值\r\n")},
      {"empty utf16", u16(L""), u16(L"[s]\r\n名=值\r\n")},
      {"utf8 bom", "\xEF\xBB\xBF[s]\r\n", "\xEF\xBB\xBF[s]\r\n" + winport::text::WideToUtf8(L"名=值\r\n")},
      {"utf8", winport::text::WideToUtf8(L"[s]\r\né=1\r\n"), winport::text::WideToUtf8(L"[s]\r\né=1\r\n名=值\r\n")},
      {"ansi", "[s]\r\n", "[s]\r\n" + winport::text::WideToCodePage(L"名=值\r\n", 936)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring file = Make(std::string(row.name) + ".ini", row.before);
    EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"名", L"值", file.c_str()));
    EXPECT_EQ(ReadFile(Native(file)), row.after);
    wchar_t buf[16];
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"名", L"", buf, 16, file.c_str()), 1u);
    EXPECT_EQ(std::wstring(buf), L"值");
  }
  // With no file there is nothing to detect, so a new file is written in the ANSI code page and
  // without a byte-order mark.
  std::wstring fresh = W(dir_.Sub("fresh.ini"));
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"名", L"值", fresh.c_str()));
  EXPECT_EQ(ReadFile(Native(fresh)), winport::text::WideToCodePage(L"[s]\r\n名=值\r\n", 936));
}

// Writing keys rewrites only their lines: every other line keeps its bytes, also those that do not
// decode in the file's encoding or the ANSI code page (text of another code page, stray bytes, an
// unpaired surrogate, NULs, a second byte-order mark), in every encoding and code page setting.
TEST_F(ProfileTest, WritesLeaveEveryOtherLineByteForByte) {
  // Puts a zero byte after each character, which is UTF-16LE for ASCII only. Working on bytes
  // rather than wide text lets the rows join these pieces with units that do not decode, such as
  // the surrogate D800 standing alone.
  auto u16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  };
  auto same = [](const std::string& ascii) { return ascii; };
  struct Row {
    const char* name;
    std::string bom;
    std::function<std::string(const std::string&)> ascii;  // an ASCII line in the file's encoding
    std::string first, install, comment, nul;                // lines as raw bytes
  };
  const std::string gbk_path = "D:\\\xD3\xCE\xCF\xB7";  // "D:\游戏" in GBK
  const Row rows[] = {
      {"ansi", "", same, "[1001]", "InstallPath=" + gbk_path, B(";\xFF\xFE stray"), B("k=\0v")},
      {"utf8", "", same, "[1001]", "InstallPath=D:\\\xE6\xB8\xB8\xE6\x88\x8F", B("; \xC3\xA9"), B("k=\0v")},
      {"utf8 bom", B("\xEF\xBB\xBF"), same, B("\xEF\xBB\xBF[1001]"), "InstallPath=" + gbk_path, B(";\xFF"),
       B("k=\0v")},
      {"utf16", B("\xFF\xFE"), u16, B("\0\0") + u16("[1001]"), u16("InstallPath=D:\\") + B("\x38\x6E\x0F\x62"),
       u16(";") + B("\x00\xD8") + u16(" x"), u16("k=") + B("\0\0") + u16("v")},
  };
  // The empty string stands for the variable being unset, so the platform's default choice is
  // covered beside GBK and CP1252.
  for (const char* code_page : {"", "GBK", "CP1252"}) {
    qxtest::EnvScope env;
    if (*code_page) {
      env.Set("QX_ANSI_CODEPAGE", code_page);
    } else {
      env.Unset("QX_ANSI_CODEPAGE");
    }
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " under code page '" + code_page + "'");
      // Puts the byte-order mark once at the start and ends each line in the file's own encoding:
      // two bytes in the 8-bit rows, but 0D 00 0A 00 in UTF-16. The lines themselves go in as raw
      // bytes.
      auto file_of = [&](const std::vector<std::string>& lines) {
        std::string bytes = row.bom;
        for (const auto& line : lines) bytes += line + row.ascii("\r\n");
        return bytes;
      };
      const std::string before = file_of({row.first, row.install, row.ascii("[1002]"),
                                          row.ascii("LastRunTime=1"), row.comment, row.ascii("Gone=1"), row.nul,
                                          row.ascii("[1003]"), row.ascii("x=1")});
      // Differs from |before| in three places only: LastRunTime is 2, the "Gone" line is missing
      // and "y=2" closes [1003]. These are one replacement, one removal and one insertion, made by
      // three separate writes, so each later write must also preserve what the earlier one left.
      const std::string after = file_of({row.first, row.install, row.ascii("[1002]"),
                                         row.ascii("LastRunTime=2"), row.comment, row.nul, row.ascii("[1003]"),
                                         row.ascii("x=1"), row.ascii("y=2")});
      const std::wstring file = Make(std::string("keep ") + row.name + code_page + ".ini", before);
      EXPECT_TRUE(WritePrivateProfileStringW(L"1002", L"LastRunTime", L"2", file.c_str()));
      EXPECT_TRUE(WritePrivateProfileStringW(L"1002", L"Gone", nullptr, file.c_str()));
      EXPECT_TRUE(WritePrivateProfileStringW(L"1003", L"y", L"2", file.c_str()));
      EXPECT_EQ(ReadFile(Native(file)), after);
      // A line that a write replaces takes the file's encoding.
      EXPECT_TRUE(WritePrivateProfileStringW(L"1002", L"LastRunTime", L"3", file.c_str()));
      wchar_t buf[16];
      EXPECT_EQ(GetPrivateProfileStringW(L"1002", L"LastRunTime", L"", buf, 16, file.c_str()), 1u);
      EXPECT_EQ(std::wstring(buf), L"3");
      winport::profile::ClearCache();
    }
  }
}

TEST_F(ProfileTest, CacheSeesEveryChangeOfTheFile) {
  for (bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "with file watches" : "by file identity only");
    // The setting is process-wide, so it is turned on again after the loop. Each pass uses its own
    // file name, which keeps the second from meeting cache entries of the first.
    winport::profile::SetFileWatchForTest(watch);
    CheckCacheSeesChanges(watch ? "w.ini" : "i.ini");
  }
  winport::profile::SetFileWatchForTest(true);
}

// More files than the cache holds: each still reads as it is, a file let go and read again too,
// and a change of a file the cache still holds is seen.
TEST_F(ProfileTest, MoreFilesThanTheCacheHoldsReadAsTheyAre) {
  winport::profile::ClearCache();
  constexpr int kFiles = 5000;
  std::vector<std::wstring> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(Make("f" + std::to_string(i) + ".ini", "[s]\nk=" + std::to_string(i) + "\n"));
  }
  auto read = [&](int i) {
    wchar_t buf[16];
    GetPrivateProfileStringW(L"s", L"k", L"", buf, 16, files[static_cast<size_t>(i)].c_str());
    return std::wstring(buf);
  };
  // The second round asks again for files that later ones may have pushed out of the cache, so a
  // dropped entry must be loaded afresh and must not be answered with another file's value.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFiles; ++i) ASSERT_EQ(read(i), std::to_wstring(i)) << round;
  }
  // The last file was read most recently and the first one longest ago, so the two rewrites cover
  // a file likely still held and one likely let go.
  WriteFile(Native(files[kFiles - 1]), "[s]\nk=changed\n");
  WriteFile(Native(files[0]), "[s]\nk=again\n");
  EXPECT_EQ(read(kFiles - 1), L"changed");
  EXPECT_EQ(read(0), L"again");
  winport::profile::ClearCache();
}

// Changes one file in a series of ways and reads after each. Every read but the first follows a
// read that filled the cache, so a missed change would show as the previous value. The order
// matters, since each step builds on the state before it.
void ProfileTest::CheckCacheSeesChanges(const std::string& name) {
  std::wstring file = Make(name, "[s]\r\nk=1\r\n");
  wchar_t buf[16];
  auto read = [&] {
    // The default is empty, so a file that has gone reads as "" and cannot be mistaken for any of
    // the stored values.
    GetPrivateProfileStringW(L"s", L"k", L"", buf, 16, file.c_str());
    return std::wstring(buf);
  };
  EXPECT_EQ(read(), L"1");
  WriteFile(Native(file), "[s]\r\nk=2\r\n");  // in place, same size, within the same clock tick
  EXPECT_EQ(read(), L"2");
  std::string other = dir_.Sub("other-" + name);
  WriteFile(other, "[s]\r\nk=3\r\n");
  // rename() puts a different inode under the same path. A cache that only followed the old inode
  // would go on answering 2.
  ASSERT_EQ(rename(other.c_str(), Native(file).c_str()), 0);  // replaced by another inode
  EXPECT_EQ(read(), L"3");
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"4", file.c_str()));
  EXPECT_EQ(read(), L"4");
  // An old file (outside the racy window) changed in place with another size.
  WriteFile(Native(file), "[s]\r\nk=55\r\n");
  // Sets the access and modification times far in the past, so the file does not look freshly
  // changed. The step to "55" also changes the size by one byte; the next step, to "66", does not.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Native(file).c_str(), old, 0), 0);
  EXPECT_EQ(read(), L"55");
  WriteFile(Native(file), "[s]\r\nk=66\r\n");
  // Path, inode, size and modification time now all equal those of the cached read. utimensat()
  // cannot set the status-change time back, so that time or a file watch is what can still reveal
  // the rewrite.
  ASSERT_EQ(utimensat(AT_FDCWD, Native(file).c_str(), old, 0), 0);
  EXPECT_EQ(read(), L"66") << "an in-place rewrite of the same size with the old time stamp";
  ASSERT_EQ(unlink(Native(file).c_str()), 0);
  EXPECT_EQ(read(), L"");
}

TEST_F(ProfileTest, FindsFilesWhoseNamesDifferInCase) {
  qxtest::Sandbox box;
  WriteFile(box.Sub("drives/c:/Games/Some Game/GameTmpData.INI"), "[Save]\r\nVersion=1.2.3\r\n");
  const std::wstring file = L"C:\\games\\SOME GAME\\gametmpdata.ini";
  wchar_t buf[32];
  EXPECT_EQ(GetPrivateProfileStringW(L"save", L"version", L"", buf, 32, file.c_str()), 5u);
  EXPECT_EQ(std::wstring(buf), L"1.2.3");
  // The write has to find the existing file despite the different case and change it in place.
  // Creating a second file under the requested spelling would leave GameTmpData.INI without the
  // new key, which the byte comparison would show.
  EXPECT_TRUE(WritePrivateProfileStringW(L"Save", L"ResSize1", L"12", file.c_str()));
  EXPECT_EQ(ReadFile(box.Sub("drives/c:/Games/Some Game/GameTmpData.INI")),
            "[Save]\r\nVersion=1.2.3\r\nResSize1=12\r\n");
  // Forward slashes and yet another spelling must lead to the same file, and see the value just
  // written.
  EXPECT_EQ(GetPrivateProfileIntW(L"Save", L"ResSize1", 0, L"C:/Games/some game/GAMETMPDATA.ini"), 12u);
  // A drive that is not mapped is a missing path.
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", L"Q:\\x.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// ".." stops at the drive's root, as on Windows: "C:\..\..\x.ini" is "C:\x.ini", never a file two
// folders above the drive map (the sandbox's own root here).
TEST_F(ProfileTest, DrivePathsStayInsideTheDrive) {
  qxtest::Sandbox box;
  WriteFile(box.Sub("outside.ini"), "[s]\r\nk=outside\r\n");
  // The same climb is spelled with backslashes, with slashes after a real-looking folder, relative
  // to the drive without a leading separator, and mixed with "." parts. All four must end up as
  // outside.ini in the drive's root.
  const wchar_t* paths[] = {L"C:\\..\\..\\outside.ini", L"C:/a/../../../outside.ini", L"c:..\\..\\outside.ini",
                            L"C:\\.\\x\\..\\..\\..\\outside.ini"};
  for (const wchar_t* path : paths) {
    SCOPED_TRACE(winport::text::WideToUtf8(path));
    wchar_t buf[32];
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"none", buf, 32, path), 4u);
    EXPECT_EQ(std::wstring(buf), L"none");
    // Reading "none" first shows that the outer file is not visible. The write must then create
    // the file inside the drive, and the two byte comparisons show where it landed and that the
    // outer file did not change.
    EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"inside", path));
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"none", buf, 32, path), 6u);
    EXPECT_EQ(ReadFile(box.Sub("drives/c:/outside.ini")), "[s]\r\nk=inside\r\n");
    EXPECT_EQ(ReadFile(box.Sub("outside.ini")), "[s]\r\nk=outside\r\n");
    // Removes the file and the cached state so that the next spelling starts again with no file in
    // the drive and its first read gives "none".
    unlink(box.Sub("drives/c:/outside.ini").c_str());
    winport::profile::ClearCache();
  }
}

TEST_F(ProfileTest, ReadsWhatCanBeReadFromBadInput) {
  std::string mega(3 << 20, 'm');
  struct Row {
    const char* name;
    std::string bytes;
    const wchar_t* section;
    const wchar_t* key;
    std::wstring want;
  };
  // Damaged input costs only the damaged part. NULs are dropped, so "b\0c" reads as "bc". A lone
  // surrogate and a cut-off UTF-8 sequence each become one U+FFFD. The "odd UTF-16" row ends in
  // half a unit, and the value before it still reads. Very long lines and names without a closing
  // ']' do not hide what follows them.
  const Row rows[] = {
      {"NUL bytes", B("[s]\0\r\na=b\0c\r\n\0\0"), L"s", L"a", L"bc"},
      {"megabyte line", "[s]\r\nbig=" + mega + "\r\nafter=1\r\n", L"s", L"after", L"1"},
      {"megabyte name", "[" + mega + "\r\n[s]\r\nk=v\r\n", L"s", L"k", L"v"},
      {"odd UTF-16", B("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\n"), L"s", L"k", L"v"},
      {"lone surrogate", B("\xFF\xFE[\0s\0]\0\n\0k\0=\0\x00\xD8\n\0"), L"s", L"k", L"\xFFFD"},
      {"broken UTF-8", "[s]\r\nk=\xC3\r\nj=ok\xE2\x82\r\n", L"s", L"j", L"ok\xFFFD"},
      {"only brackets", "[[[]]]\r\n[\r\n]\r\n=\r\n[s]\r\nk=v", L"s", L"k", L"v"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring file = Make("bad.ini", row.bytes);
    std::vector<wchar_t> buf(2048);
    DWORD n = GetPrivateProfileStringW(row.section, row.key, L"", buf.data(), 2048, file.c_str());
    EXPECT_EQ(std::wstring(buf.data(), n), row.want);
    // The listing is not compared with anything; the call only has to cope with the same input.
    GetPrivateProfileSectionNamesW(buf.data(), 2048, file.c_str());
    // A write must work on the damaged files too, and the integer read after it shows that the new
    // key ended up in a section that can be found.
    EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"new", L"1", file.c_str()));
    EXPECT_EQ(GetPrivateProfileIntW(L"s", L"new", 0, file.c_str()), 1u);
  }
  std::vector<wchar_t> buf(2048);
  std::wstring file = Make("mega.ini", "[s]\r\nbig=" + mega + "\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"big", L"", buf.data(), 2048, file.c_str()), 2047u);

  // Past the size bound a file is not read: the defaults, and writes fail and leave it.
  std::string huge = dir_.Sub("huge.ini");
  qxtest::WriteFile(huge, "[s]\r\nk=v\r\n");
  // truncate() extends the file with zeros to 67108865 bytes, one more than 64 MiB. The section
  // and key are still at its start, so getting the default shows that the file was turned down for
  // its size, not for lack of the key.
  ASSERT_EQ(truncate(huge.c_str(), (64 << 20) + 1), 0);
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"d", buf.data(), 2048, W(huge).c_str()), 1u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"w", W(huge).c_str()));
  struct stat st;
  ASSERT_EQ(stat(huge.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, (64 << 20) + 1);

  // A FIFO is no file: refused at once (a read would wait for a writer), and never replaced.
  const std::string fifo = dir_.Sub("fifo.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"d", buf.data(), 2048, W(fifo).c_str()), 1u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"w", W(fifo).c_str()));
  // A write that replaced the path with a regular file would show here, as the path must still
  // name a FIFO.
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Every write of a sequence is made to fail in turn: the failing call reports it, the file keeps
// the state before it, and the calls after it work on that state.
TEST_F(ProfileTest, EachFailedWriteLeavesTheFileWhole) {
  struct Op {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  };
  // The six calls add a first section, a second key and a second section, then replace a value,
  // remove a key and remove a section, so each kind of change gets its turn to fail.
  const Op ops[] = {{L"a", L"k1", L"1"}, {L"a", L"k2", L"2"}, {L"b", L"k1", L"3"},
                    {L"a", L"k1", L"4"}, {L"a", L"k2", nullptr}, {L"b", nullptr, nullptr}};
  const int count = static_cast<int>(sizeof ops / sizeof ops[0]);
  for (int fail = 1; fail <= count; ++fail) {
    SCOPED_TRACE(testing::Message() << "write " << fail << " fails");
    std::wstring file = Make("f.ini", ";head\r\n");
    std::wstring shadow = Make("shadow.ini", ";head\r\n");  // the same writes, none failing
    winport::profile::SetWriteFaultForTest(0);
    for (int i = 1; i <= count; ++i) {
      const Op& op = ops[i - 1];
      // The shadow file skips the failing call, so it holds what the tested file should hold after
      // each step. This write comes before the fault is set back to 0 below, so in the round after
      // a failure it also requires that the fault struck only once.
      if (i != fail) {
        ASSERT_TRUE(WritePrivateProfileStringW(op.section, op.key, op.value, shadow.c_str()));
      }
      // The counter runs on across calls and files, so only the difference around the tested call
      // means anything. With call 2 failing, for example, call 5 finds no k2 to remove and may add
      // nothing to it.
      int before = winport::profile::WriteAttemptsForTest();
      winport::profile::SetWriteFaultForTest(i == fail ? 1 : 0);
      std::string old = ReadFile(Native(file));
      BOOL ok = WritePrivateProfileStringW(op.section, op.key, op.value, file.c_str());
      // A call that changes nothing (the key is already gone) writes nothing.
      EXPECT_LE(winport::profile::WriteAttemptsForTest(), before + 1);
      if (i == fail) {
        EXPECT_EQ(winport::profile::WriteAttemptsForTest(), before + 1);
        EXPECT_FALSE(ok);
        // 112 is ERROR_DISK_FULL, the error the injected fault is reported as.
        EXPECT_EQ(GetLastError(), 112u);
        EXPECT_EQ(ReadFile(Native(file)), old);
        struct stat st;
        EXPECT_NE(stat((Native(file) + ".tmp").c_str(), &st), 0) << "temporary file left";
      } else {
        EXPECT_TRUE(ok);
      }
      EXPECT_EQ(ReadFile(Native(file)), ReadFile(Native(shadow)));
      wchar_t buf[8];
      // Reads through the profile functions as well as from disk: after a failed write the cache
      // must not serve the value that never reached the file.
      GetPrivateProfileStringW(L"a", L"k1", L"-", buf, 8, file.c_str());
      wchar_t want[8];
      GetPrivateProfileStringW(L"a", L"k1", L"-", want, 8, shadow.c_str());
      EXPECT_EQ(std::wstring(buf), std::wstring(want));
    }
  }
  winport::profile::SetWriteFaultForTest(0);
}

// A series of changes makes, in one write, the file that the same calls one by one make; a
// series that cannot be written or holds a line break leaves the file as it was.
TEST_F(ProfileTest, ASeriesOfChangesIsOneWriteOfTheSameFile) {
  using winport::profile::Change;
  const std::optional<std::wstring> none;
  // The order matters. k1 ends as 3, k2 is added and removed again, and section b is deleted and
  // then made anew with 5. The result is k0 and k1 in [a], then [b] with k=5 and [c] with x=6. A
  // change without a key removes the section, and one with a key but no value removes the key.
  const std::vector<Change> changes = {
      {L"a", L"k1", L"1"}, {L"b", L"k", L"2"}, {L"a", L"k1", L"3"}, {L"a", L"k2", L"4"},
      {L"b", none, none},  {L"b", L"k", L"5"}, {L"a", L"k2", none}, {L"c", L"x", L"6"},
  };
  const std::string start = ";head\r\n[a]\r\nk0=0\r\n";
  std::wstring one_by_one = Make("calls.ini", start);
  for (const Change& c : changes) {
    ASSERT_TRUE(WritePrivateProfileStringW(c.section.c_str(), c.key ? c.key->c_str() : nullptr,
                                           c.value ? c.value->c_str() : nullptr, one_by_one.c_str()));
  }
  std::wstring series = Make("series.ini", start);
  const int before = winport::profile::WriteAttemptsForTest();
  ASSERT_TRUE(winport::profile::WriteChanges(series, changes));
  // Eight changes cost a single write, and the bytes must still equal those of the eight separate
  // calls.
  EXPECT_EQ(winport::profile::WriteAttemptsForTest(), before + 1);
  EXPECT_EQ(ReadFile(Native(series)), ReadFile(Native(one_by_one)));
  wchar_t buf[8];
  GetPrivateProfileStringW(L"b", L"k", L"-", buf, 8, series.c_str());
  EXPECT_EQ(std::wstring(buf), L"5") << "the reads of this process see the series";

  struct Refused {
    const char* what;
    std::vector<Change> changes;
    int fault;  // the write that fails, 0 for none
    DWORD error;
  };
  // In the first row the change to k1 is valid and comes before the bad one, so a series applied
  // step by step would leave k1=7 behind. Error 87 is ERROR_INVALID_PARAMETER and 112 is
  // ERROR_DISK_FULL.
  const Refused refused[] = {
      {"a line break in a value", {{L"a", L"k1", L"7"}, {L"a", L"k3", L"x\ny"}}, 0, 87},
      {"a line break in a section", {{L"a\r", L"k", L"1"}}, 0, 87},
      {"the write fails half-way", {{L"a", L"k1", L"7"}, {L"d", L"k", L"8"}}, 1, 112},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string old = ReadFile(Native(series));
    winport::profile::SetWriteFaultForTest(r.fault);
    EXPECT_FALSE(winport::profile::WriteChanges(series, r.changes));
    EXPECT_EQ(GetLastError(), r.error);
    // Clears the fault in the rows that never reach a write as well, so that nothing carries over
    // to the next row or test.
    winport::profile::SetWriteFaultForTest(0);
    EXPECT_EQ(ReadFile(Native(series)), old);
    // The file's bytes are checked above; this read checks that the refused k1=7 did not stay in
    // the cache either.
    GetPrivateProfileStringW(L"a", L"k1", L"-", buf, 8, series.c_str());
    EXPECT_EQ(std::wstring(buf), L"3");
  }
}

}  // namespace
