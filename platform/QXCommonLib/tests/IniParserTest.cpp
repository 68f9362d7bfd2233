// CIniParser: the same reading as the private-profile functions, write-through to its file.
#include "QXCommonLib/IniParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QXCommonLib/FileUtils.h"
#include "testsupport/TempDir.h"
#include "winport/Profile.h"
#include "winport/ProfileTesting.h"
#include "winport/TextCodec.h"

namespace {

// Compares CIniParser with the private-profile functions on the same files and checks that its
// changes reach the disk. ProfileView and ParserView turn a file into lists of section|key=value
// entries that can be compared directly. A parser filled by Open writes each change through to its
// file, while one filled by ParseContent has an empty FilePath and keeps changes in memory. The
// write tests look at the result through a second parser, a profile function or the raw bytes, not
// through the parser that wrote.
std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

// Takes the profile functions' list form, where each entry ends in a null and n counts the
// characters without the final null. For "ab\0c\0" n is 5 and i goes 0, 3, 5, which gives "ab" and
// "c". An n of 0 gives an empty list.
std::vector<std::wstring> Split(const std::vector<wchar_t>& buf, DWORD n) {
  std::vector<std::wstring> out;
  for (size_t i = 0; i < n && buf[i]; i += out.back().size() + 1) out.emplace_back(&buf[i]);
  return out;
}

// Every section and key that the profile functions list, with their values.
std::vector<std::wstring> ProfileView(const std::wstring& file) {
  std::vector<std::wstring> out;
  // The profile functions cut off a list that does not fit, so the buffer is far larger than the
  // samples need.
  std::vector<wchar_t> buf(1 << 16);
  DWORD n = GetPrivateProfileSectionNamesW(buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
  for (const auto& section : Split(buf, n)) {
    std::vector<wchar_t> keys(1 << 16);
    // A null key name asks for the list of the section's keys instead of a value.
    DWORD k = GetPrivateProfileStringW(section.c_str(), nullptr, L"", keys.data(), static_cast<DWORD>(keys.size()),
                                       file.c_str());
    for (const auto& key : Split(keys, k)) {
      std::vector<wchar_t> value(1 << 16);
      GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<none>", value.data(), static_cast<DWORD>(value.size()),
                               file.c_str());
      out.push_back(section + L"|" + key + L"=" + value.data());
    }
  }
  return out;
}

// The same through a parser, using the profile functions' key list.
std::vector<std::wstring> ParserView(const CIniParser& parser, const std::wstring& file) {
  std::vector<std::wstring> out;
  std::vector<std::wstring> sections;
  // Sections and values come from the parser, so a missing, extra or reordered section shows in
  // the comparison; only the key names come from the profile functions.
  parser.GetAllSection(sections);
  for (const auto& section : sections) {
    std::vector<wchar_t> keys(1 << 16);
    DWORD k = GetPrivateProfileStringW(section.c_str(), nullptr, L"", keys.data(), static_cast<DWORD>(keys.size()),
                                       file.c_str());
    for (const auto& key : Split(keys, k)) out.push_back(section + L"|" + key + L"=" + parser.GetValue(section, key, L"<none>"));
  }
  return out;
}

TEST(IniParserTest, ReadsAFileExactlyAsTheProfileFunctions) {
  qxtest::TempDir dir;
  // No expected values are written down, as the profile functions decide them. The samples mix
  // quotes, padding, repeated names, lone \r and \n, a UTF-8 mark, UTF-16LE, nulls and bytes that
  // are not UTF-8. The last one gives its length of 24 because a plain literal would end at its
  // first null.
  const std::string samples[] = {
      "; game list\r\n[MoreGame]\r\nVersion = 3 \r\nPackIpList=\"1.2.3.4;5.6.7.8\"\r\n[ 12 ]\r\nId=12\r\nName=Game\r\n"
      "name=dup\r\nk=v ;x\r\n#h=1\r\n[12]\r\nId=99\r\n[Debug]\r\nMiddleNet=1\r\nnoequals\r\n",
      "\xEF\xBB\xBF[s]\nA=1\nb='2'\n[T]\ra=\xE4\xB8\xAD\r",
      std::string("\xFF\xFE", 2) + winport::text::WideToUtf16Le(L"[中]\r\n键=值\r\n[x]\r\n=empty name\r\n"),
      std::string("[s]\0\r\nk=a\0b\r\n[t\xC3]\r\nk=\xFF\r\n", 24),
  };
  int i = 0;
  for (const auto& bytes : samples) {
    SCOPED_TRACE(testing::Message() << "sample " << i);
    std::string path = dir.Sub("s" + std::to_string(i++) + ".ini");
    qxtest::WriteFile(path, bytes);
    std::wstring file = W(path);
    CIniParser parser;
    ASSERT_TRUE(parser.Open(file));
    std::vector<std::wstring> want = ProfileView(file);
    // Two empty lists would compare equal, so the sample must yield something.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(ParserView(parser, file), want);
    CIniParser from_text;
    // The document written out as text and parsed again must give the same content, independent of
    // the file's encoding.
    from_text.ParseContent(parser.document().ToText());
    EXPECT_EQ(ParserView(from_text, file), want);
  }
}

TEST(IniParserTest, ParsesContentAndListsSectionsInFileOrder) {
  CIniParser parser;
  EXPECT_FALSE(parser.ParseContent(L""));
  // A key before the first section does not count: without any section the parse answers false.
  EXPECT_FALSE(parser.ParseContent(L"; only a comment\r\nk=v\r\n"));
  ASSERT_TRUE(parser.ParseContent(L"[b]\r\nk=1\r\n[a]\r\n[B]\r\nk=2\r\n[c]\r\nk=\r\n"));
  std::vector<std::wstring> sections;
  parser.GetAllSection(sections);
  // [b] and [B] are one section, as case is ignored. It is listed once, at its first place, and
  // its first k wins, so K reads 1 and not 2.
  EXPECT_EQ(sections, (std::vector<std::wstring>{L"b", L"a", L"c"}));
  EXPECT_EQ(parser.GetValue(L"B", L"K", L"d"), L"1");
  EXPECT_EQ(parser.GetValue(L"c", L"k", L"d"), L"");  // present and empty
  EXPECT_EQ(parser.GetValue(L"c", L"x", L"d"), L"d");
  EXPECT_EQ(parser.GetValue(L"x", L"k"), L"");
  EXPECT_TRUE(parser.SetValue(L"a", L"n", L"3"));
  EXPECT_EQ(parser.GetValue(L"a", L"n"), L"3");
  EXPECT_TRUE(parser.DeleteSection(L"b"));
  sections.clear();
  parser.GetAllSection(sections);
  // Deleting b removes both blocks; a remaining [B] would be listed after a.
  EXPECT_EQ(sections, (std::vector<std::wstring>{L"a", L"c"}));
  EXPECT_TRUE(parser.FilePath().empty());
  EXPECT_FALSE(parser.SetValue(L"a", L"", L"x"));
  // A line break in a value would start a line of its own, here a new section, so the value is
  // refused.
  EXPECT_FALSE(parser.SetValue(L"a", L"k", L"x\r\n[evil]"));
}

TEST(IniParserTest, OpenedParserWritesThroughAndKeepsOtherWriters) {
  qxtest::Sandbox box;
  // main\.. leads back to the drive's root, so the bytes read at the end come from
  // drives/c:/GameSettings.ini.
  const std::wstring file = L"C:\\main\\..\\GameSettings.ini";
  qxtest::MakeDirs(box.Sub("drives/c:/main"));
  CIniParser missing;
  EXPECT_FALSE(missing.Open(file));
  ASSERT_TRUE(FileUtils::CreateUnicodeFile(file));
  CIniParser parser;
  ASSERT_TRUE(parser.Open(file));  // an empty file opens
  EXPECT_TRUE(parser.SetValue(L"1001", L"InstallPath", L"D:\\Games\\一"));
  // Another writer (the profile function, as another process would) changes another key...
  EXPECT_TRUE(WritePrivateProfileStringW(L"1001", L"LastRunTime", L"77", file.c_str()));
  // ... and the parser's next write keeps it.
  EXPECT_TRUE(parser.SetValue(L"1002", L"InstallPath", L"E:\\x"));
  CIniParser reopened;
  ASSERT_TRUE(reopened.Open(file));
  EXPECT_EQ(reopened.GetValue(L"1001", L"InstallPath"), L"D:\\Games\\一");
  EXPECT_EQ(reopened.GetValue(L"1001", L"LastRunTime"), L"77");
  EXPECT_EQ(reopened.GetValue(L"1002", L"installpath"), L"E:\\x");
  std::string bytes = qxtest::ReadFile(box.Sub("drives/c:/GameSettings.ini"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "the Unicode file stays Unicode";

  CIniParser copy(parser);
  CIniParser assigned;
  assigned = parser;
  EXPECT_TRUE(copy.DeleteSection(L"1001"));
  EXPECT_EQ(assigned.GetValue(L"1001", L"InstallPath"), L"D:\\Games\\一") << "copies are independent";
  wchar_t buf[64];
  GetPrivateProfileStringW(L"1001", L"InstallPath", L"gone", buf, 64, file.c_str());
  EXPECT_EQ(std::wstring(buf), L"gone") << "a copy writes to the same file";
  // assigned still holds section 1001 in memory although the copy removed it from the file; its
  // own write must work all the same.
  EXPECT_TRUE(assigned.SetValue(L"1003", L"LastRunTime", L"5"));
  EXPECT_EQ(GetPrivateProfileIntW(L"1003", L"LastRunTime", 0, file.c_str()), 5u);
}

// A parser's writes rewrite only their own lines: another game's path in GBK bytes (not text in the
// default UTF-8 code page) and a stray byte stay as they were.
TEST(IniParserTest, WritesLeaveOtherLinesByteForByte) {
  qxtest::TempDir dir;
  const std::string path = dir.Sub("GameSettings.ini");
  // These bytes would not survive decoding and encoding the whole file again, so comparing the raw
  // content shows that only the touched lines were rewritten.
  const std::string other = "[1001]\r\nInstallPath=D:\\\xD3\xCE\xCF\xB7\r\n;\xFF\r\n";
  ASSERT_TRUE(qxtest::WriteFile(path, other + "[1002]\r\nLastRunTime=1\r\n[1003]\r\nx=1\r\n"));
  CIniParser parser;
  ASSERT_TRUE(parser.Open(W(path)));
  EXPECT_TRUE(parser.SetValue(L"1002", L"LastRunTime", L"2"));
  EXPECT_TRUE(parser.DeleteSection(L"1003"));
  EXPECT_EQ(qxtest::ReadFile(path), other + "[1002]\r\nLastRunTime=2\r\n");
}

TEST(IniParserTest, FailedWritesAreReportedAndLeaveTheFile) {
  qxtest::TempDir dir;
  std::wstring file = W(dir.Sub("t.ini"));
  qxtest::WriteFile(dir.Sub("t.ini"), "[s]\r\n");
  // The operations are SetValue for k1, k2 and k3, then DeleteSection. Each outer round lets a
  // different one fail.
  const int kOps = 4;
  for (int fail = 1; fail <= kOps; ++fail) {
    SCOPED_TRACE(testing::Message() << "write " << fail << " fails");
    qxtest::WriteFile(dir.Sub("t.ini"), "[s]\r\n");
    CIniParser parser;
    ASSERT_TRUE(parser.Open(file));
    for (int i = 1; i <= kOps; ++i) {
      // Set to 1 just before the chosen operation and to 0 before the others, so exactly one fails
      // in a round.
      winport::profile::SetWriteFaultForTest(i == fail ? 1 : 0);
      std::string before = qxtest::ReadFile(dir.Sub("t.ini"));
      bool ok = i == kOps ? parser.DeleteSection(L"s") : parser.SetValue(L"s", L"k" + std::to_wstring(i), L"v");
      EXPECT_EQ(ok, i != fail);
      if (i == fail) {
        EXPECT_EQ(qxtest::ReadFile(dir.Sub("t.ini")), before);
      }
      CIniParser check;
      ASSERT_TRUE(check.Open(file));
      // With fail 2 and i 3, k1 and k3 read v and k2 reads the default: a failed value must not
      // slip into the file with a later write. After the fourth operation all keys are gone,
      // unless the deletion was the one to fail.
      for (int k = 1; k < kOps && k <= i; ++k) {
        bool deleted = i == kOps && fail != kOps;
        bool written = k != fail && !deleted;
        EXPECT_EQ(check.GetValue(L"s", L"k" + std::to_wstring(k), L"-"), written ? L"v" : L"-") << k;
      }
    }
  }
  // The last round sets the fault for its last operation, so it is cleared for the tests that run
  // next.
  winport::profile::SetWriteFaultForTest(0);
}

}  // namespace
