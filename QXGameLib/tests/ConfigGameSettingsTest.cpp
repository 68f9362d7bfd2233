// CGameSettings over a real "GameSettings.ini" (one level above the sandbox's main client
// directory), in both of its ways, and the "GameTmpData.ini" accessors over real files.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/GameSettings.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "winport/Profile.h"
#include "winport/ProfileTesting.h"

namespace {

// The accessors take wide paths while the sandbox gives UTF-8 ones.
std::wstring W(const std::string& s) { return CodeConversion::utf82w(s); }

// googletest builds a new fixture for every test, so each starts in a sandbox of its own without a
// settings file. Within a test the file stays, which is why the loops over both ways remove it
// first.
class GameSettingsTest : public ::testing::Test {
 protected:
  std::string SettingsPath() const { return box_.Sub("GameSettings.ini"); }
  // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on, with the failure
  // recorded.
  void WriteSettings(const std::string& text) { ASSERT_TRUE(qxtest::WriteFile(SettingsPath(), text)); }

  qxtest::Sandbox box_;
};

// The two ways: the file is there when the object is built (parser), or it is not (profile).
enum class Way { kParser, kProfile };
const Way kWays[] = {Way::kParser, Way::kProfile};
const char* Name(Way w) { return w == Way::kParser ? "parser" : "profile functions"; }

// The object looks for the file once, when it is built. One built without it goes on through the
// profile functions even after its own first save has created the file; only a new object takes
// the parser.
TEST_F(GameSettingsTest, WayIsFixedAtConstruction) {
  {
    CGameSettings missing;
    EXPECT_FALSE(missing.ParserOpen());
    EXPECT_EQ(missing.GetGameInstallPath(1), L"");
    ASSERT_TRUE(missing.SaveGameInstallPath(1, L"D:\\Game One"));
    EXPECT_FALSE(missing.ParserOpen()) << "a file created later keeps the profile way";
    EXPECT_EQ(missing.GetGameInstallPath(1), L"D:\\Game One");
  }
  const std::string bytes = qxtest::ReadFile(SettingsPath());
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the byte order mark of little-endian UTF-16, so the first write creates a Unicode
  // file that can hold paths in any script.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE")) << "created as a UTF-16 file";
  CGameSettings present;
  EXPECT_TRUE(present.ParserOpen());
  EXPECT_EQ(present.GetGameInstallPath(1), L"D:\\Game One");
}

// Runs the same steps in both ways and expects the same answers, then reads the result with a new
// object and with the bare profile function. This keeps the two ways interchangeable over one
// file.
TEST_F(GameSettingsTest, OperationsInBothWays) {
  for (Way way : kWays) {
    SCOPED_TRACE(Name(way));
    // The file of the round before must go first, or the object built for the profile way would
    // find it and take the parser.
    qxtest::RemoveTree(SettingsPath());
    // The order of writing and building picks the way: for the parser the file is written before
    // the object is built, for the profile functions after it.
    if (way == Way::kParser) WriteSettings("[7]\nInstallPath=C:\\Old\nLastRunTime=5\n");
    CGameSettings settings;
    ASSERT_EQ(settings.ParserOpen(), way == Way::kParser);
    if (way == Way::kProfile) WriteSettings("[7]\nInstallPath=C:\\Old\nLastRunTime=5\n");

    EXPECT_EQ(settings.GetGameInstallPath(7), L"C:\\Old");
    EXPECT_EQ(settings.GetGameLastRunTime(7), 5);
    EXPECT_EQ(settings.GetGameInstallPath(8), L"") << "a game without a section";
    EXPECT_EQ(settings.GetGameLastRunTime(8), 0);

    EXPECT_TRUE(settings.SaveGameInstallPath(7, L"C:\\Games\\New Place"));
    EXPECT_TRUE(settings.SaveGameLastRunTime(7, 1700000123));
    // 3000000000 does not fit a signed 32-bit number; a section name formatted as signed would
    // read "-1294967296", and the id would be lost when the list is read back.
    EXPECT_TRUE(settings.SaveGameInstallPath(3000000000u, L"/games/high id"));
    EXPECT_TRUE(settings.SaveGameLastRunTime(9, -1));
    EXPECT_EQ(settings.GetGameInstallPath(7), L"C:\\Games\\New Place");
    EXPECT_EQ(settings.GetGameLastRunTime(7), 1700000123);
    EXPECT_EQ(settings.GetGameInstallPath(3000000000u), L"/games/high id");
    EXPECT_EQ(settings.GetGameLastRunTime(9), -1);

    // The 42 must vanish: the list is replaced, not extended. The ids come in the order of the
    // sections in the file, so 3000000000, saved before 9, stands in front of it.
    std::list<unsigned int> ids{42};
    settings.GetGameClientIdList(ids);
    EXPECT_EQ(ids, (std::list<unsigned int>{7, 3000000000u, 9}));

    // The whole section goes, so both keys fall back to their defaults, 0 and empty text, and the
    // id leaves the list.
    EXPECT_TRUE(settings.DeleteGameSection(7));
    EXPECT_EQ(settings.GetGameLastRunTime(7), 0);
    EXPECT_EQ(settings.GetGameInstallPath(7), L"");
    settings.GetGameClientIdList(ids);
    EXPECT_EQ(ids, (std::list<unsigned int>{3000000000u, 9}));

    // What one way wrote, the other reads: the sections are the unsigned decimal ids.
    CGameSettings reader;
    EXPECT_TRUE(reader.ParserOpen());
    EXPECT_EQ(reader.GetGameInstallPath(3000000000u), L"/games/high id");
    EXPECT_EQ(reader.GetGameLastRunTime(9), -1);
    EXPECT_EQ(reader.GetGameInstallPath(7), L"");
    wchar_t buf[64] = {0};
    GetPrivateProfileStringW(L"3000000000", L"InstallPath", L"", buf, 64, W(SettingsPath()).c_str());
    EXPECT_STREQ(buf, L"/games/high id");
  }
}

// A save or a delete that can't be written must answer false and leave the file as it was, byte
// for byte. The object must stay usable: the same save succeeds as soon as writing works again.
TEST_F(GameSettingsTest, AFailedWriteIsReportedAndLeavesTheFile) {
  for (Way way : kWays) {
    SCOPED_TRACE(Name(way));
    qxtest::RemoveTree(SettingsPath());
    if (way == Way::kParser) WriteSettings("[7]\r\nInstallPath=C:\\Old\r\n");
    CGameSettings settings;
    if (way == Way::kProfile) WriteSettings("[7]\r\nInstallPath=C:\\Old\r\n");
    const std::string before = qxtest::ReadFile(SettingsPath());
    // The fault is armed anew before each change that has to fail, and set to 0 before the one
    // that has to succeed. Left armed, it would reach into later writes.
    winport::profile::SetWriteFaultForTest(1);
    EXPECT_FALSE(settings.SaveGameInstallPath(7, L"C:\\New"));
    winport::profile::SetWriteFaultForTest(1);
    EXPECT_FALSE(settings.DeleteGameSection(7));
    winport::profile::SetWriteFaultForTest(0);
    EXPECT_EQ(qxtest::ReadFile(SettingsPath()), before);
    // A new object has no copy from before, so it shows what the file really holds.
    CGameSettings reader;
    EXPECT_EQ(reader.GetGameInstallPath(7), L"C:\\Old");
    EXPECT_TRUE(settings.SaveGameInstallPath(7, L"C:\\New")) << "the next write goes through";
    CGameSettings after;
    EXPECT_EQ(after.GetGameInstallPath(7), L"C:\\New");
  }
}

// Writing behind: the changes are read back at once, reach the file in one write once handed to
// the writer, and the file ends with the newest value also when a change follows the end of the
// mode while the writer is still at work.
TEST_F(GameSettingsTest, WritesBehindReadBackAtOnceAndReachTheFileInOneWrite) {
  // The answers of EndDeferredWrites arrive while this thread's message loop runs, so the test has
  // to run the loop; a plain wait would never see them.
  auto& loop = winport::MessageLoop::ForCurrentThread();
  for (Way way : kWays) {
    SCOPED_TRACE(Name(way));
    qxtest::RemoveTree(SettingsPath());
    if (way == Way::kParser) WriteSettings("[7]\r\nInstallPath=C:\\Old\r\n[8]\r\nInstallPath=C:\\Gone\r\n");
    CGameSettings settings;
    if (way == Way::kProfile) WriteSettings("[7]\r\nInstallPath=C:\\Old\r\n[8]\r\nInstallPath=C:\\Gone\r\n");
    // Taken before the mode begins, to prove later that none of the changes has touched the file
    // on its own.
    const std::string before = qxtest::ReadFile(SettingsPath());

    settings.DeferWrites();
    EXPECT_TRUE(settings.WritingBehind());
    // From here on, the changes go to the copy in memory, and the getters below must answer from
    // it although the file still holds the old values.
    for (unsigned id = 100; id < 110; ++id) EXPECT_TRUE(settings.SaveGameInstallPath(id, L"D:\\G" + std::to_wstring(id)));
    EXPECT_TRUE(settings.SaveGameInstallPath(7, L"C:\\New"));
    EXPECT_TRUE(settings.DeleteGameSection(8));
    EXPECT_TRUE(settings.SaveGameLastRunTime(7, 42));
    EXPECT_FALSE(settings.SaveGameInstallPath(9, L"two\nlines")) << "refused as the writers refuse it";
    EXPECT_EQ(settings.GetGameInstallPath(7), L"C:\\New");
    EXPECT_EQ(settings.GetGameInstallPath(8), L"");
    EXPECT_EQ(settings.GetGameInstallPath(105), L"D:\\G105");
    std::list<unsigned int> ids;
    settings.GetGameClientIdList(ids);
    // Ten new games, 100 to 109, and game 7 make 11. Game 8 was deleted, and the refused save of
    // game 9 must not have left a section.
    EXPECT_EQ(ids.size(), 11u);
    EXPECT_EQ(qxtest::ReadFile(SettingsPath()), before) << "nothing written before the hand-over";

    // The counter is shared by all profile writes of the process, so only its growth from here on
    // says something.
    const int attempts = winport::profile::WriteAttemptsForTest();
    int written = 0;
    // The answer refers to a local variable of this round, so the round must not end before the
    // answer has come; both RunUntil calls below see to that.
    settings.EndDeferredWrites([&](bool ok) {
      EXPECT_TRUE(ok);
      ++written;
    });
    // Right after the end, while the writer may still be at work: this one must win.
    EXPECT_TRUE(settings.SaveGameInstallPath(7, L"C:\\Newest"));
    ASSERT_TRUE(loop.RunUntil([&] { return written == 1; }));
    // Thirteen accepted changes were handed over together and count as one write; the second one
    // allowed is the save of "C:\Newest", which may or may not have happened by now.
    EXPECT_LE(winport::profile::WriteAttemptsForTest(), attempts + 2) << "one write for the series";
    // The next hand-over's answer comes after everything handed before it.
    settings.DeferWrites();
    // This hand-over carries no change and serves as a marker: once its answer is in, the save of
    // "C:\Newest" is in the file too, and a new object may read it.
    settings.EndDeferredWrites([&](bool) { ++written; });
    ASSERT_TRUE(loop.RunUntil([&] { return written == 2; }));
    EXPECT_FALSE(settings.WritingBehind());

    CGameSettings reader;
    EXPECT_EQ(reader.GetGameInstallPath(7), L"C:\\Newest");
    EXPECT_EQ(reader.GetGameLastRunTime(7), 42);
    EXPECT_EQ(reader.GetGameInstallPath(8), L"");
    EXPECT_EQ(reader.GetGameInstallPath(109), L"D:\\G109");
    EXPECT_EQ(reader.GetGameInstallPath(9), L"");
    EXPECT_EQ(settings.GetGameInstallPath(7), L"C:\\Newest");
  }
}

// A write-behind that fails leaves the file whole and says so; the copy keeps the values.
TEST_F(GameSettingsTest, AFailedWriteBehindIsReportedAndLeavesTheFile) {
  // The file exists before the object is built, so this covers the parser way.
  WriteSettings("[7]\r\nInstallPath=C:\\Old\r\n");
  CGameSettings settings;
  const std::string before = qxtest::ReadFile(SettingsPath());
  settings.DeferWrites();
  EXPECT_TRUE(settings.SaveGameInstallPath(7, L"C:\\New"));
  EXPECT_TRUE(settings.SaveGameInstallPath(8, L"C:\\Eight"));
  // The write happens between the hand-over and its answer, so the fault must be armed before
  // EndDeferredWrites and may be lifted only after the loop has delivered the result.
  winport::profile::SetWriteFaultForTest(1);
  // -1 means no answer yet, which lets the loop tell waiting from a reported failure, 0.
  int result = -1;
  settings.EndDeferredWrites([&](bool ok) { result = ok ? 1 : 0; });
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return result >= 0; }));
  winport::profile::SetWriteFaultForTest(0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qxtest::ReadFile(SettingsPath()), before);
  // After the failure memory and file differ: the object goes on giving the new path while the
  // file keeps the old one. The false passed to the callback is the caller's sign of it.
  EXPECT_EQ(settings.GetGameInstallPath(7), L"C:\\New");
}

// Sections whose name is no number, like "abc", or is 0 are passed over, and the rest keep the
// order of the file. What the list held before is dropped, also when there is no file at all.
TEST_F(GameSettingsTest, ClientIdListTakesNonzeroNumbersInFileOrder) {
  const char* text = "[12]\nInstallPath=a\n[abc]\nInstallPath=b\n[0]\nInstallPath=c\n[305]\nInstallPath=d\n";
  for (Way way : kWays) {
    SCOPED_TRACE(Name(way));
    qxtest::RemoveTree(SettingsPath());
    if (way == Way::kParser) WriteSettings(text);
    CGameSettings settings;
    if (way == Way::kProfile) WriteSettings(text);
    std::list<unsigned int> ids{1, 2, 3};
    settings.GetGameClientIdList(ids);
    EXPECT_EQ(ids, (std::list<unsigned int>{12, 305}));
  }
  qxtest::RemoveTree(SettingsPath());
  CGameSettings none;
  std::list<unsigned int> ids{1};
  none.GetGameClientIdList(ids);
  EXPECT_TRUE(ids.empty()) << "no file: an emptied list";
}

// A new file consists of the two bytes of the UTF-16 mark and nothing else. An existing file keeps
// its bytes, including its own encoding, so calling Create again loses no settings.
TEST_F(GameSettingsTest, CreateMakesAnEmptyUnicodeFileAndKeepsAnExistingOne) {
  CGameSettings settings;
  settings.Create();
  EXPECT_EQ(qxtest::ReadFile(SettingsPath()), std::string("\xFF\xFE"));
  WriteSettings("[5]\nInstallPath=x\n");
  settings.Create();
  EXPECT_EQ(qxtest::ReadFile(SettingsPath()), "[5]\nInstallPath=x\n");
}

// ---- "GameTmpData.ini" ----

class TmpDataTest : public ::testing::Test {
 protected:
  std::string GameDir() const { return box_.Sub("drives/c:/Games/Alpha"); }
  std::wstring WGameDir() const { return W(GameDir()); }
  std::string TmpFile() const { return GameDir() + "/GameTmpData.ini"; }
  // Reads the key past the accessors, so a setter is not checked by its own getter. The default
  // "<absent>" tells a key that is not there from one with an empty value.
  std::wstring Raw(const wchar_t* key) {
    wchar_t buf[256] = {0};
    GetPrivateProfileStringW(L"Save", key, L"<absent>", buf, 256, W(TmpFile()).c_str());
    return buf;
  }

  qxtest::Sandbox box_;
};

// The keys read together are what their getters give one by one.
void ExpectResourceAsGetters(const std::wstring& dir) {
  // This compares the two ways of reading with each other only; a mistake common to both would
  // pass, so the tests also check fixed values.
  const TmpDataResource data = GetTmpDataResource(dir);
  EXPECT_EQ(data.resource_done, GetTmpDataResourceDone(dir));
  EXPECT_EQ(data.resource_paused, GetTmpDataResourcePaused(dir));
  EXPECT_EQ(data.res_size1, GetTmpDataResSize1(dir));
  EXPECT_EQ(data.complete1, GetTmpDataComplete1(dir));
  EXPECT_EQ(data.res_size2, GetTmpDataResSize2(dir));
  EXPECT_EQ(data.complete2, GetTmpDataComplete2(dir));
  EXPECT_EQ(data.patch_size, GetTmpDataPatchSize(dir));
}

// Written behind, the setters' changes are read back at once, in every folder, and are in the
// files once the writers say so; a change made after the mode ended follows those still on their
// way, so the file ends with it. The downloader's keys stay.
TEST_F(TmpDataTest, SettersWrittenBehindAreReadBackAtOnceAndReachTheirFiles) {
  // AutoUpdate is there to be deleted and Complete1 to survive: writing behind must change single
  // keys and not replace the file with its own picture of it.
  ASSERT_TRUE(qxtest::WriteFile(TmpFile(), "[Save]\r\nAutoUpdate=1\r\nComplete1=5\r\n"));
  std::vector<std::wstring> dirs;
  for (int i = 0; i < 12; ++i) {
    const std::string dir = box_.Sub("drives/c:/Games/G" + std::to_string(i));
    // Writing a file into it also creates the game's folder, which the setters need, since they
    // can't write into a folder that does not exist.
    ASSERT_TRUE(qxtest::WriteFile(dir + "/g.exe", "x"));
    dirs.push_back(W(dir));
  }
  const std::wstring alpha = WGameDir();
  // The mode takes no folder: it holds for the setters of all games at once.
  SetTmpDataWriteBehind(true);
  for (const std::wstring& dir : dirs) EXPECT_TRUE(SetTmpDataResourceDone(dir));
  EXPECT_TRUE(SetTmpDataResSize1(alpha, 77));
  EXPECT_TRUE(SetTmpDataResourcePaused(alpha, true));
  DeleteTmpDataAutoUpdate(alpha);
  // The second value for the same key must replace the 77 that has not been written yet.
  EXPECT_TRUE(SetTmpDataResSize1(alpha, 78));
  SetTmpDataWriteBehind(false);
  EXPECT_TRUE(SetTmpDataResourcePaused(alpha, false));  // after the mode: behind the others
  // The loop has not run since the changes were made, so these reads have to see values that may
  // still be on their way to the files.
  for (const std::wstring& dir : dirs) EXPECT_TRUE(GetTmpDataResourceDone(dir));
  EXPECT_EQ(GetTmpDataResSize1(alpha), 78);
  EXPECT_FALSE(GetTmpDataResourcePaused(alpha));
  EXPECT_EQ(GetTmpDataComplete1(alpha), 5);
  ExpectResourceAsGetters(alpha);
  EXPECT_EQ(GetTmpDataResource(alpha).res_size1, 78);

  bool written = false;
  WhenTmpDataWritten([&] { written = true; });
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return written; }));
  // Without this the reads below could be answered from the cache and would say nothing about the
  // files.
  winport::profile::ClearCache();
  for (size_t i = 0; i < dirs.size(); ++i) {
    wchar_t buf[16] = {0};
    GetPrivateProfileStringW(L"Save", L"ResourceDone", L"-", buf, 16, TmpDataFilePath(dirs[i]).c_str());
    EXPECT_STREQ(buf, L"1") << i;
  }
  EXPECT_EQ(Raw(L"ResSize1"), L"78");
  EXPECT_EQ(Raw(L"ResourcePaused"), L"0");
  EXPECT_EQ(Raw(L"AutoUpdate"), L"<absent>");
  EXPECT_EQ(Raw(L"Complete1"), L"5");
  EXPECT_TRUE(SetTmpDataResSize2(alpha, 9));
  EXPECT_EQ(Raw(L"ResSize2"), L"9") << "once everything is written, a setter writes at once again";
}

// Flags read as false, numbers as 0 and texts as empty when there is no file, so a caller can't
// tell "never started" from "set to the default".
TEST_F(TmpDataTest, MissingFileGivesEveryDefault) {
  const std::wstring dir = WGameDir();  // the folder does not even exist
  EXPECT_FALSE(GetTmpDataResourceDone(dir));
  EXPECT_FALSE(GetTmpDataResourcePaused(dir));
  EXPECT_FALSE(GetTmpDataPreDownload(dir));
  EXPECT_EQ(GetTmpDataCurrentPatch(dir), L"");
  EXPECT_EQ(GetTmpDataPatchSize(dir), 0);
  EXPECT_EQ(GetTmpDataResSize1(dir), 0);
  EXPECT_EQ(GetTmpDataResSize2(dir), 0);
  EXPECT_EQ(GetTmpDataComplete1(dir), 0);
  EXPECT_EQ(GetTmpDataComplete2(dir), 0);
  EXPECT_EQ(GetTmpDataVersion(dir), L"");
  EXPECT_EQ(GetTmpDataSilentPatchInstallVersion(dir), L"");
  ExpectResourceAsGetters(dir);
}

// Any nonzero number is true, so ResourceDone=2 counts as done. A number is read from the front
// and stops at the first other character: "9000000000 bytes" is 9000000000, while "x12" is 0.
// Sizes go past 32 bits and may be negative, and the Version under [Other] is not looked at.
TEST_F(TmpDataTest, GettersReadTheDownloadersKeys) {
  ASSERT_TRUE(qxtest::WriteFile(TmpFile(),
                                "[Save]\r\nResourceDone=2\r\nResourcePaused=abc\r\nPreDownload=1\r\n"
                                "CurrentPatch=1.2.3-1.2.4.dat\r\nPatchSize=123456789012\r\nResSize1=x12\r\n"
                                "ResSize2=-40\r\nComplete1=9000000000 bytes\r\nComplete2=17\r\nVersion=1.2.4\r\n"
                                "SilentPatchInstallVersion=1.2.5\r\n[Other]\r\nVersion=9.9.9\r\n"));
  const std::wstring dir = WGameDir();
  EXPECT_TRUE(GetTmpDataResourceDone(dir));
  EXPECT_FALSE(GetTmpDataResourcePaused(dir)) << "text without a number is 0";
  EXPECT_TRUE(GetTmpDataPreDownload(dir));
  EXPECT_EQ(GetTmpDataCurrentPatch(dir), L"1.2.3-1.2.4.dat");
  EXPECT_EQ(GetTmpDataPatchSize(dir), 123456789012LL);
  EXPECT_EQ(GetTmpDataResSize1(dir), 0);
  EXPECT_EQ(GetTmpDataResSize2(dir), -40);
  EXPECT_EQ(GetTmpDataComplete1(dir), 9000000000LL);
  EXPECT_EQ(GetTmpDataComplete2(dir), 17);
  EXPECT_EQ(GetTmpDataVersion(dir), L"1.2.4");
  EXPECT_EQ(GetTmpDataSilentPatchInstallVersion(dir), L"1.2.5");
  ExpectResourceAsGetters(dir);
}

// Each setter writes its key as plain text under [Save]. False is written as "0" and does not
// remove the key, so Raw can tell a resumed update from one never paused.
TEST_F(TmpDataTest, SettersWriteUnderSave) {
  ASSERT_TRUE(qxtest::MakeDirs(GameDir()));
  const std::wstring dir = WGameDir();
  struct Case {
    const char* name;
    // A lambda that captures nothing converts to this plain function pointer, so the fixed second
    // argument of each setter is written into the lambda itself.
    bool (*write)(const std::wstring&);
    const wchar_t* key;
    const wchar_t* text;
  } cases[] = {
      {"resource done", [](const std::wstring& d) { return SetTmpDataResourceDone(d); }, L"ResourceDone", L"1"},
      {"update paused", [](const std::wstring& d) { return SetTmpDataUpdatePaused(d, true); }, L"UpdatePaused",
       L"1"},
      {"update resumed", [](const std::wstring& d) { return SetTmpDataUpdatePaused(d, false); }, L"UpdatePaused",
       L"0"},
      {"resource resumed", [](const std::wstring& d) { return SetTmpDataResourcePaused(d, false); },
       L"ResourcePaused", L"0"},
      {"size past 32 bits", [](const std::wstring& d) { return SetTmpDataResSize1(d, 5000000000123LL); }, L"ResSize1",
       L"5000000000123"},
      {"negative size", [](const std::wstring& d) { return SetTmpDataResSize2(d, -2); }, L"ResSize2", L"-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.write(dir));
    EXPECT_EQ(Raw(c.key), c.text);
  }
  EXPECT_EQ(GetTmpDataResSize1(dir), 5000000000123LL);
  EXPECT_EQ(GetTmpDataResSize2(dir), -2);
  EXPECT_TRUE(GetTmpDataResourceDone(dir));
  EXPECT_TRUE(SetTmpDataResourcePaused(dir, true));
  EXPECT_TRUE(GetTmpDataResourcePaused(dir));
}

// The other keys of [Save] must survive the removal, and a second call with no key left must do no
// harm.
TEST_F(TmpDataTest, DeleteAutoUpdateRemovesOnlyThatKey) {
  ASSERT_TRUE(qxtest::WriteFile(TmpFile(), "[Save]\r\nAutoUpdate=1\r\nVersion=2.0.0\r\n"));
  DeleteTmpDataAutoUpdate(WGameDir());
  EXPECT_EQ(Raw(L"AutoUpdate"), L"<absent>");
  EXPECT_EQ(GetTmpDataVersion(WGameDir()), L"2.0.0");
  DeleteTmpDataAutoUpdate(WGameDir());  // twice: nothing left to remove
  EXPECT_EQ(GetTmpDataVersion(WGameDir()), L"2.0.0");
}

// The result of these setters says nothing about the file. A caller who has to know whether the
// value was stored must read it back, as done here: 0 where the folder is missing, and the old 10
// after the failed write.
TEST_F(TmpDataTest, SettersReportTrueEvenWhenTheWriteFails) {
  // No such folder: the write cannot happen, the setters still answer true.
  const std::wstring dir = W(box_.Sub("no/such/folder"));
  EXPECT_TRUE(SetTmpDataResourceDone(dir));
  EXPECT_TRUE(SetTmpDataResSize1(dir, 5));
  EXPECT_EQ(GetTmpDataResSize1(dir), 0);
  // A write that fails half-way leaves the file as it was.
  ASSERT_TRUE(qxtest::WriteFile(TmpFile(), "[Save]\r\nResSize1=10\r\n"));
  winport::profile::SetWriteFaultForTest(1);
  EXPECT_TRUE(SetTmpDataResSize1(WGameDir(), 99));
  winport::profile::SetWriteFaultForTest(0);
  EXPECT_EQ(GetTmpDataResSize1(WGameDir()), 10);
}

// The path is cut to 256 characters, and the getters and setters must cut it alike, or a value
// written for a long folder would not be found again. With 251 characters for the folder, 5 are
// left, just enough for "\Game".
TEST_F(TmpDataTest, LongDirectoryGivesACutPath) {
  // A directory of 251 characters leaves room for "\Game" only: the accessors use "<dir>\Game".
  std::string dir = box_.Sub("games/");
  // Fills the sandbox path up to exactly 251 characters, whatever the length of its root. The root
  // must itself be shorter than that, since the subtraction is unsigned.
  dir += std::string(251 - dir.size(), 'd');
  ASSERT_EQ(dir.size(), 251u);
  ASSERT_TRUE(qxtest::MakeDirs(dir));
  const std::wstring wdir = W(dir);
  EXPECT_EQ(TmpDataFilePath(wdir), wdir + L"\\Game");
  EXPECT_TRUE(SetTmpDataResSize2(wdir, 123));
  EXPECT_EQ(GetTmpDataResSize2(wdir), 123);
  EXPECT_NE(qxtest::ReadFile(dir + "/Game").find("ResSize2=123"), std::string::npos);
  // ReadFile gives an empty text for a file that isn't there, so this shows that nothing was
  // written under the full name.
  EXPECT_EQ(qxtest::ReadFile(dir + "/GameTmpData.ini"), "");

  // "\GameTmpData.ini" has 16 characters: a folder of 10 gives 26, one of 240 just fits with 256,
  // and one of 241 loses the last letter. From 256 on nothing of the file name is left, and at 300
  // the folder itself is cut.
  struct Case {
    size_t dir_chars;
    size_t path_chars;
  } cases[] = {{10, 26}, {240, 256}, {241, 256}, {256, 256}, {300, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir_chars);
    const std::wstring d(c.dir_chars, L'x');
    const std::wstring path = TmpDataFilePath(d);
    EXPECT_EQ(path.size(), c.path_chars);
    EXPECT_EQ(path, (d + L"\\GameTmpData.ini").substr(0, 256));
  }
}

}  // namespace
