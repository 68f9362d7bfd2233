/*
 * Runs the directory checks of a game against small installations built on disk and compares the
 * result, the fields filled in and the log lines. The path check looks at the main process, the
 * installed version and update address, then at optional rules from the game's record. The
 * temporary data check restores the state of an unfinished patch, and the marker check creates a
 * file named mm while resources are pending. Installing from a given path brings these together
 * and stores the path in the settings. The record is reached through a pointer, so a test changes
 * the rules by editing it before the call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoTestSupport.h"
#include "frame/Singleton.h"

namespace {

using gametest::GameDir;
using gametest::N;
using gametest::W;

// Gives each test its own sandbox, log capture, record and game. The game only points at the
// record, so the record is declared first and outlives it.
class GameInfoCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    record_ = gametest::MakeRecord(12);
    game_.game_client_id_ = 12;
    game_.game_list_info_ = &record_;
  }
  // Only names a place in the sandbox; the files that make it a game directory are added by each
  // test.
  GameDir Dir(const std::string& name = "game") const { return GameDir{sandbox_.Sub("games/" + name)}; }

  qxtest::Sandbox sandbox_;
  gametest::LogCapture log_;
  CGameListItemInfo record_;
  CGameInfo game_;
};

// Each row builds one directory and adjusts the record, usually breaking a single rule, so the
// outcome can be traced to that rule.
TEST_F(GameInfoCheckTest, CheckGamePathRows) {
  struct Row {
    const char* name;
    std::function<void(const GameDir&, CGameListItemInfo&)> prepare;
    bool accepted;
    std::wstring log;  // a level 2 line that must be written ("" for none of the check lines)
  } rows[] = {
      {"valid", [](const GameDir& d, CGameListItemInfo&) { gametest::MakeValidGame(d.root); }, true, L""},
      {"main process missing",
       [](const GameDir& d, CGameListItemInfo&) { d.Installed("1.2.3"); }, false,
       L"指定目录内不存在游戏主进程文件 gameclientid:12"},
      {"real process below BinDir",
       [](const GameDir& d, CGameListItemInfo& r) {
         // No game.exe is created here; the directory is accepted because the record names
         // bin/real.exe as the process to look for.
         r.BinDir = L"bin";
         r.RealProcess = L"real.exe";
         d.File("bin/real.exe");
         d.Installed("1.2.3");
       },
       true, L""},
      {"version 0.0.1", [](const GameDir& d, CGameListItemInfo&) { gametest::MakeValidGame(d.root, "0.0.1"); },
       false, L"未获取到游戏版本号信息 gameclientid:12 0.0.1"},
      {"invalid version", [](const GameDir& d, CGameListItemInfo&) { gametest::MakeValidGame(d.root, "1.2"); },
       false, L"未获取到游戏版本号信息 gameclientid:12 "},
      {"no update address",
       [](const GameDir& d, CGameListItemInfo&) {
         // The version is readable but there is no update address. The log line is the same as for
         // a bad version, except that it ends with the 1.2.3 that was read.
         d.File("game.exe");
         d.UpdateIni("[Setting]\r\nVersion=1.2.3\r\n");
       },
       false, L"未获取到游戏版本号信息 gameclientid:12 1.2.3"},
      {"include files with empty items",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root);
         // Splitting at the semicolons gives empty items at the start, middle and end. They are
         // skipped, as an empty name must not count as a missing file, and the backslash finds the
         // file below data.
         r.CheckGameIncludeFiles = L";data\\a.pak;;b.pak;";
         d.File("data/a.pak");
         d.File("b.pak");
       },
       true, L""},
      {"include file missing",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root);
         r.CheckGameIncludeFiles = L"a.pak;b.pak";
         d.File("a.pak");
       },
       false, L"指定目录内不存在游戏指定文件 gameclientid:12"},
      {"exclude file present",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root);
         // Empty items matter here too: they must not be taken for a file that is present.
         r.CheckGameExcludeFiles = L";;trial.flag";
         d.File("trial.flag");
       },
       false, L"指定目录内存在游戏指定不包含文件 gameclientid:12"},
      {"exclude file absent",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root);
         r.CheckGameExcludeFiles = L"trial.flag";
       },
       true, L""},
      {"at or above the minimum skips the file lists",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root, "1.2.3");
         // 1.2.3 is not below the minimum of 1.2.3, so the check ends there with success. The
         // missing file and the unmatched address would each cause a rejection otherwise. The
         // version is also above the maximum, which shows that the minimum is looked at first.
         r.MinVersionForNoCheckSpecial = L"1.2.3";
         r.MaxVersionForNoCheckSpecial = L"1.0.0";
         r.CheckGameIncludeFiles = L"missing.pak";
         r.IncludeUpdateUrlForSpecialCheck = L"nowhere";
       },
       true, L""},
      {"below the minimum, at or above the maximum",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root, "1.2.3");
         // 1.2.3 is below 2.0.0 and so gets no exemption, and it has reached the maximum of 1.2.3,
         // so it is rejected before the files are looked at. The maximum itself is already outside
         // the permitted range.
         r.MinVersionForNoCheckSpecial = L"2.0.0";
         r.MaxVersionForNoCheckSpecial = L"1.2.3";
       },
       false, L""},
      {"below both goes on to the file checks",
       [](const GameDir& d, CGameListItemInfo& r) {
         gametest::MakeValidGame(d.root, "1.2.3");
         r.MinVersionForNoCheckSpecial = L"2.0.0";
         r.MaxVersionForNoCheckSpecial = L"3.0.0";
         r.CheckGameIncludeFiles = L"missing.pak";
       },
       false, L"指定目录内不存在游戏指定文件 gameclientid:12"},
      {"update address must contain (case counts)",
       [](const GameDir& d, CGameListItemInfo& r) {
         d.File("game.exe");
         d.Installed("1.2.3", "http://Official.example/list");
         r.IncludeUpdateUrlForSpecialCheck = L"official";
       },
       false, L""},
      {"update address contains",
       [](const GameDir& d, CGameListItemInfo& r) {
         d.File("game.exe");
         d.Installed("1.2.3", "http://official.example/list");
         r.IncludeUpdateUrlForSpecialCheck = L"official";
       },
       true, L""},
      {"update address must not contain",
       [](const GameDir& d, CGameListItemInfo& r) {
         d.File("game.exe");
         d.Installed("1.2.3", "http://test.example/list");
         r.ExcludeUpdateUrlForSpecialCheck = L"test.";
       },
       false, L""},
  };
  using PC = CGameInfo::PathCheck;
  // Matched to the rows by position. The assertion below compares only the lengths, so a row
  // inserted in the middle needs its reason at the same place here.
  const PC reasons[] = {PC::kAccepted,          PC::kMainProcessMissing, PC::kAccepted,
                        PC::kNoInstalledVersion, PC::kNoInstalledVersion, PC::kNoUpdateUrl,
                        PC::kAccepted,          PC::kIncludeFileMissing, PC::kExcludeFilePresent,
                        PC::kAccepted,          PC::kAccepted,           PC::kVersionRange,
                        PC::kIncludeFileMissing, PC::kUpdateUrlRule,     PC::kAccepted,
                        PC::kUpdateUrlRule};
  static_assert(sizeof(reasons) / sizeof(reasons[0]) == sizeof(rows) / sizeof(rows[0]), "one reason per row");
  // Common beginnings of the rejection messages. Rows without an expected line must produce none
  // of them, including those rejected by the version range or the address rule.
  const std::wstring check_lines[] = {L"指定目录内", L"未获取到游戏版本号信息"};
  int n = 0;
  for (const Row& row : rows) {
    const PC reason = reasons[n];
    SCOPED_TRACE(row.name);
    // Assigned in place, so the game's pointer stays valid while the rules set by the previous row
    // disappear.
    record_ = gametest::MakeRecord(12);
    // The counter moves on here, after the reason was picked, and gives each row a directory
    // without files from earlier rows.
    GameDir dir = Dir("row" + std::to_string(n++));
    row.prepare(dir, record_);
    log_.Clear();
    EXPECT_EQ(game_.CheckGamePath(dir.Path()), row.accepted) << N(log_.Dump());
    // A second run on the same directory must reach the same verdict, so the first one may not
    // leave anything behind that changes it.
    EXPECT_EQ(game_.CheckGamePathDetailed(dir.Path()), reason);
    EXPECT_EQ(reason == PC::kAccepted, row.accepted);
    if (!row.log.empty()) {
      EXPECT_TRUE(log_.Has(L"GameInfoMgr", row.log, 2)) << N(log_.Dump());
    } else {
      for (const std::wstring& part : check_lines) EXPECT_FALSE(log_.HasPart(L"GameInfoMgr", part)) << N(log_.Dump());
    }
  }
}

TEST_F(GameInfoCheckTest, CheckGamePathFillsVersionsAndHashFlag) {
  GameDir dir = Dir();
  dir.File("game.exe");
  dir.Installed("2.3.4", "http://u/list", "ScriptVersion=5.6.7\r\nHashURL2=http://h\r\n");
  dir.TmpData("SilentPatchInstallVersion=2.3.5\r\n");
  EXPECT_TRUE(game_.CheckGamePath(dir.Path()));
  EXPECT_EQ(game_.cur_version_, L"2.3.4");
  EXPECT_EQ(game_.script_version_, L"5.6.7");
  EXPECT_TRUE(game_.has_hash_url_);
  EXPECT_EQ(game_.silent_patch_version_, L"");  // the game takes no silent patches
  // The patch version was in the file all along; it is taken over only once the record allows such
  // patches.
  record_.SupportDownNoforce = 1;
  EXPECT_TRUE(game_.CheckGamePath(dir.Path()));
  EXPECT_EQ(game_.silent_patch_version_, L"2.3.5");

  // Writes the installation again without the hash address and script version. The flag and the
  // version must fall back to their defaults and not keep what the previous check found.
  dir.Installed("2.3.4");
  EXPECT_TRUE(game_.CheckGamePath(dir.Path()));
  EXPECT_FALSE(game_.has_hash_url_);
  EXPECT_EQ(game_.script_version_, L"0.0.0");

  // A failure at the version check still leaves the versions read.
  dir.Installed("0.0.1", "http://u/list", "ScriptVersion=1.1.1\r\n");
  EXPECT_FALSE(game_.CheckGamePath(dir.Path()));
  EXPECT_EQ(game_.cur_version_, L"0.0.1");
  EXPECT_EQ(game_.script_version_, L"1.1.1");
}

TEST_F(GameInfoCheckTest, CheckGamePathWithoutRecordOrPath) {
  // The record is still set here, so the empty path alone causes the refusal.
  EXPECT_FALSE(game_.CheckGamePath(L""));
  game_.game_list_info_ = nullptr;
  gametest::MakeValidGame(Dir().root);
  EXPECT_FALSE(game_.CheckGamePath(Dir().Path()));
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"game_list_info_ 指针为空", 2));
}

TEST_F(GameInfoCheckTest, CheckGamePathThroughTheDriveMap) {
  // The sandbox holds a folder that stands for drive C. The lookup has to go through that mapping,
  // ignore the case of folder names and accept a trailing backslash.
  gametest::MakeValidGame(sandbox_.Sub("drives/c:/Games/Mixed Case"));
  EXPECT_TRUE(game_.CheckGamePath(L"C:\\Games\\mixed case"));
  EXPECT_TRUE(game_.CheckGamePath(L"C:\\Games\\Mixed Case\\"));
}

// A patch counts as unfinished when it has a version, a size above zero and a patch file on disk.
// The bytes already downloaded come from the partial file beside it: 120 bytes give 120, an empty
// one falls back to the 300 bytes of the patch file, and none at all means the full size of 1000.
TEST_F(GameInfoCheckTest, CheckTmpDataRows) {
  struct Row {
    const char* name;
    const char* tmp_data;     // lines below [Save]; "$P" is replaced by the patch file path
    int patch_file_bytes;     // -1: no patch file
    int partial_bytes;        // -1: no ".rkdt" file
    bool unfinished;
    // Depends only on the patch file being there: a missing size or version leaves the path in
    // place, while a deleted file clears it.
    bool keeps_current_patch;
    unsigned long long downloaded;
  } rows[] = {
      {"no partial file: complete", "Version=1.0.5\r\nPatchSize=1000\r\nCurrentPatch=$P\r\n", 300, -1, true, true, 1000},
      {"empty partial file: the patch file counts", "Version=1.0.5\r\nPatchSize=1000\r\nCurrentPatch=$P\r\n", 300, 0,
       true, true, 300},
      {"partial file counts", "Version=1.0.5\r\nPatchSize=1000\r\nCurrentPatch=$P\r\n", 300, 120, true, true, 120},
      {"partial above the patch size is limited", "Version=1.0.5\r\nPatchSize=100\r\nCurrentPatch=$P\r\n", 10, 500,
       true, true, 100},
      {"patch file deleted", "Version=1.0.5\r\nPatchSize=1000\r\nCurrentPatch=$P\r\n", -1, 50, false, false, 0},
      {"no patch size", "Version=1.0.5\r\nPatchSize=0\r\nCurrentPatch=$P\r\n", 300, -1, false, true, 0},
      {"no version", "PatchSize=1000\r\nCurrentPatch=$P\r\n", 300, -1, false, true, 0},
      {"no current patch", "Version=1.0.5\r\nPatchSize=1000\r\n", -1, -1, false, false, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new game for each row, so that the patch count and totals in its progress come from this
    // row alone.
    CGameInfo game;
    game.game_client_id_ = 12;
    game.game_list_info_ = &record_;
    GameDir dir = Dir("tmp" + std::to_string(n++));
    const std::string patch = dir.root + "/patch/1.0.5.dat";
    std::string lines = row.tmp_data;
    const size_t at = lines.find("$P");
    if (at != std::string::npos) lines.replace(at, 2, patch);
    // Added to each row to show that the resource sizes are read, and AutoUpdate removed from the
    // file, whether or not a patch is pending.
    dir.TmpData(lines + "ResSize1=11\r\nResSize2=22\r\nAutoUpdate=1\r\n");
    // Zero and -1 are different cases: zero creates an empty file, -1 creates none.
    if (row.patch_file_bytes >= 0) dir.File("patch/1.0.5.dat", std::string(row.patch_file_bytes, 'p'));
    if (row.partial_bytes >= 0) dir.File("patch/1.0.5.dat.rkdt", std::string(row.partial_bytes, 'r'));

    EXPECT_EQ(game.CheckTmpData(dir.Path()), row.unfinished);
    EXPECT_EQ(game.current_patch_.empty(), !row.keeps_current_patch);
    if (row.keeps_current_patch) {
      EXPECT_EQ(game.current_patch_, W(patch));
    }
    EXPECT_EQ(game.res_total1_, 11);
    EXPECT_EQ(game.res_total2_, 22);
    EXPECT_EQ(dir.Read("GameTmpData.ini").find("AutoUpdate"), std::string::npos);
    EXPECT_EQ(game.progress_.GetPatchNum(), row.unfinished ? 1 : 0);
    // The partial file never counts for more than the patch: 500 bytes against a size of 100 give
    // 100, so progress can't exceed the total.
    EXPECT_EQ(game.progress_.GetTotalAlreadyDownloadSize(), row.downloaded);
    if (row.unfinished) {
      EXPECT_EQ(game.latest_version_, L"1.0.5");
      EXPECT_NE(game.progress_.FindPatch(L"1.0.5"), nullptr);
    }
  }
}

TEST_F(GameInfoCheckTest, CheckTmpDataOnAMissingDirectory) {
  const std::wstring missing = W(sandbox_.Sub("games/none"));
  EXPECT_FALSE(game_.CheckTmpData(missing));
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"游戏目录不存在 gameclientid:12 path:" + missing, 2));
  EXPECT_FALSE(game_.CheckTmpData(L""));
  game_.game_list_info_ = nullptr;
  EXPECT_FALSE(game_.CheckTmpData(Dir().Path()));
}

// The marker is wanted only while the first resource part and a patch both have a size and the
// resources are not marked as done. The second part's size does not replace the first, as the
// third row shows.
TEST_F(GameInfoCheckTest, CheckMMFileRows) {
  struct Row {
    const char* name;
    const char* tmp_data;
    bool result;
    bool creates;
  } rows[] = {
      {"resources pending", "ResSize1=10\r\nPatchSize=5\r\n", true, true},
      {"resources done", "ResSize1=10\r\nPatchSize=5\r\nResourceDone=1\r\n", false, false},
      {"no first resource part", "ResSize1=0\r\nResSize2=10\r\nPatchSize=5\r\n", false, false},
      {"no patch", "ResSize1=10\r\nPatchSize=0\r\n", false, false},
      {"no file", nullptr, false, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameDir dir = Dir("mm" + std::to_string(n++));
    dir.File("game.exe");
    if (row.tmp_data) dir.TmpData(row.tmp_data);
    game_.game_path_ = dir.Path();
    log_.Clear();
    EXPECT_EQ(game_.CheckMMFile(), row.result);
    EXPECT_EQ(dir.Exists("mm"), row.creates);
    if (row.creates) {
      EXPECT_EQ(dir.Read("mm"), "mm");
      EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"创建mm文件 " + dir.Path() + L"\\mm", 0)) << N(log_.Dump());
      // An existing marker is kept as it is.
      dir.File("mm", "kept");
      // Cleared so that the creation line from the first call is not mistaken for one from the
      // second.
      log_.Clear();
      EXPECT_TRUE(game_.CheckMMFile());
      EXPECT_EQ(dir.Read("mm"), "kept");
      EXPECT_FALSE(log_.HasPart(L"GameInfoMgr", L"创建mm文件"));
    }
  }
}

TEST_F(GameInfoCheckTest, CheckMMFileThatCannotBeCreated) {
  GameDir dir = Dir("mm-fail");
  dir.TmpData("ResSize1=10\r\nPatchSize=5\r\n");
  // "mm" is a link into a folder that does not exist: it reads as missing and cannot be created.
  std::filesystem::create_symlink(sandbox_.Sub("no/such/folder/mm"), dir.root + "/mm");
  game_.game_path_ = dir.Path();
  // The result is false although resources are pending, so a caller can't read it as "nothing to
  // do"; only the log tells the two apart.
  EXPECT_FALSE(game_.CheckMMFile());
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"[CheckMMFile]打开错误 3", 2)) << N(log_.Dump());  // path not found
}

TEST_F(GameInfoCheckTest, CheckInstallFromSpecificPathStoresPathWithoutTrailingBackslash) {
  GameDir dir = gametest::MakeValidGame(Dir().root);
  dir.TmpData("ResSize1=100\r\nComplete1=40\r\nResSize2=0\r\nPatchSize=0\r\n");
  // Left-over values that the install check must replace: the file has no second resource part and
  // no patch, so both have to end up reset.
  game_.res_done2_ = 9;
  game_.latest_version_ = L"9.9.9";
  const std::wstring given = dir.Path() + L"\\";
  ASSERT_TRUE(game_.CheckInstallFromSpecificPath(given));
  EXPECT_TRUE(game_.installed_);
  EXPECT_EQ(game_.game_path_, dir.Path());
  EXPECT_EQ(game_.latest_version_, L"");
  EXPECT_EQ(game_.res_total1_, 100);
  EXPECT_EQ(game_.res_done1_, 40);
  EXPECT_EQ(game_.res_done2_, 0);
  // The settings keep the path exactly as given, with its backslash, while the game's own field
  // has it removed. Code that compares the two has to allow for that.
  EXPECT_EQ(CSingleton<CGameSettings>::Instance().GetGameInstallPath(12), given);

  CGameInfo other;
  other.game_client_id_ = 13;
  other.game_list_info_ = &record_;
  // With a directory that does not exist, neither the installed flag nor the stored path for id 13
  // may change.
  EXPECT_FALSE(other.CheckInstallFromSpecificPath(W(sandbox_.Sub("games/none"))));
  EXPECT_FALSE(other.installed_);
  EXPECT_EQ(CSingleton<CGameSettings>::Instance().GetGameInstallPath(13), L"");
}

}  // namespace
