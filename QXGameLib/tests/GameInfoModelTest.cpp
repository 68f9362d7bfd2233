/*
 * Checks the state and the query methods of CGameInfo, mostly through small tables that pair
 * inputs with expected answers. Many queries combine the instance's own fields with the game list
 * record behind game_list_info_, so the tests attach a record from the stack, vary it and ask
 * again. That pointer may be null, and the answers for a missing record are fixed here as well.
 * Two tests lean on process-wide state: the gray grants are measured against
 * CommonUtils::GetServerTime, and the download switch belongs to the CGameCenter singleton, where
 * it is turned on and not turned back.
 */
#include <gtest/gtest.h>

#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoTestSupport.h"
#include "QXCommonLib/CommonUtils.h"

namespace {

using gametest::N;

// Several defaults are not zero: the client id is all ones, repair_state_ is -1, and
// use_qx_download_ and min_ver_ok_ start as true. Filling a new instance with zeros would
// therefore not give this state.
TEST(GameInfoModel, InitialValues) {
  const CGameInfo g;
  EXPECT_EQ(g.game_client_id_, 0xFFFFFFFFu);
  EXPECT_EQ(g.game_list_info_, nullptr);
  EXPECT_TRUE(g.use_qx_download_);
  EXPECT_TRUE(g.min_ver_ok_);
  EXPECT_EQ(g.repair_state_, -1);
  EXPECT_FALSE(g.installed_ || g.default_show_ || g.game_running_ || g.has_hash_url_ || g.gray_update_ ||
               g.http_gray_ || g.activated_ || g.update_paused_ || g.resource_paused_);
  for (bool f : g.status_flags_) EXPECT_FALSE(f);
  for (bool f : g.host().host_flags_c_) EXPECT_FALSE(f);
  for (unsigned w : g.host().host_words_b_) EXPECT_EQ(w, 0u);
  EXPECT_TRUE(g.host().host_map_a_.empty() && g.host().host_string_c_.empty());
  EXPECT_TRUE(g.game_path_.empty() && g.cur_version_.empty() && g.script_version_.empty() &&
              g.latest_version_.empty());
  EXPECT_TRUE(g.launch_data_.isNull());
  EXPECT_TRUE(g.script_gray_info_.isNull());
  EXPECT_EQ(g.running_count_, 0);
  EXPECT_EQ(g.res_total1_ + g.res_done1_ + g.res_total2_ + g.res_done2_, 0);
  EXPECT_EQ(g.speed_sample_count_, 0u);
  for (auto s : g.speed_samples_.get()) EXPECT_EQ(s, 0u);
  EXPECT_EQ(g.progress_.GetPatchNum(), 0);
}

// Fills one member of each storage kind, copies the instance twice, then changes the original. A
// member that shared its storage with a copy would show the changed value in the checks at the
// end.
TEST(GameInfoModel, CopiesAreDeepExceptTheRecordPointer) {
  CGameListItemInfo record;
  CGameInfo original;
  original.game_client_id_ = 12;
  // The record stays outside the instance: copies hold the same address, so the record has to
  // outlive the original and its copies.
  original.game_list_info_ = &record;
  // Longer than the texts kept inside the object, and not ASCII.
  const std::wstring path = L"C:\\Games\\\u6e38\u620f\\a rather long folder name";
  original.game_path_ = path;
  original.launch_data_["k"] = 1;
  original.host().host_map_a_[L"x"] = ProtoValue(L"v");
  original.host().host_map_b_[3] = L"three";
  original.host().host_strings_a_[1] = L"host";
  original.progress_.AddPatch(L"1.0.1", 10);
  original.CountSpeed(5);

  CGameInfo copy(original);
  CGameInfo assigned;
  // Assigning to an instance that already exists goes through operator=, which can go wrong
  // separately from the copy constructor used one step earlier.
  assigned = original;
  original.game_path_ = L"changed";
  original.launch_data_["k"] = 2;
  original.host().host_map_a_[L"x"] = ProtoValue(L"w");
  original.host().host_map_b_[3] = L"changed";
  original.host().host_strings_a_[1] = L"changed";
  original.progress_.RemoveAllPatch();
  // The second sample goes to the original after the copies were made. In the copies the count
  // must stay 1, with 5 in slot 0 and 0 in slot 1.
  original.CountSpeed(6);
  for (const CGameInfo* g : {&copy, &assigned}) {
    EXPECT_EQ(g->game_client_id_, 12u);
    EXPECT_EQ(g->game_list_info_, &record);
    EXPECT_EQ(g->game_path_, path);
    EXPECT_EQ(static_cast<int>(g->launch_data_["k"]), 1);
    EXPECT_EQ(g->host().host_map_a_.at(L"x").string(), L"v");
    EXPECT_EQ(g->host().host_map_b_.at(3), L"three");
    EXPECT_EQ(g->host().host_strings_a_[1], L"host");
    EXPECT_EQ(g->progress_.GetTotlaPatchSize(), 10u);
    EXPECT_EQ(g->speed_sample_count_, 1u);
    EXPECT_EQ(g->speed_samples_.get()[0], 5u);
    EXPECT_EQ(g->speed_samples_.get()[1], 0u);
  }
}

// Draws the line between what ClearInfoStatus drops (path, versions, install flags, patch list)
// and what outlives it (running flag, resource totals, gray grant). A new field belongs to one of
// the two groups and should be checked accordingly.
TEST(GameInfoModel, ClearInfoStatusResetsInstallStateOnly) {
  CGameInfo g;
  g.game_path_ = L"C:\\g";
  g.installed_ = true;
  g.cur_version_ = L"1.2.3";
  g.script_version_ = L"4.5.6";
  for (bool& f : g.status_flags_) f = true;
  g.status_flag_a_ = g.status_flag_b_ = g.has_hash_url_ = true;
  g.progress_.AddPatch(L"1.0.1", 10);
  g.game_running_ = true;
  g.res_total1_ = 7;
  g.gray_update_ = true;
  g.gray_id_ = 3;
  g.ClearInfoStatus();
  EXPECT_TRUE(g.game_path_.empty());
  // The versions fall back to fixed low strings rather than to empty ones, and the two differ:
  // 0.0.1 for the game, 0.0.0 for the script. doPrepare leaves the same pair behind.
  EXPECT_EQ(g.cur_version_, L"0.0.1");
  EXPECT_EQ(g.script_version_, L"0.0.0");
  EXPECT_FALSE(g.installed_ || g.status_flag_a_ || g.status_flag_b_ || g.has_hash_url_);
  for (bool f : g.status_flags_) EXPECT_FALSE(f);
  EXPECT_EQ(g.progress_.GetPatchNum(), 0);
  EXPECT_EQ(g.progress_.GetTotlaPatchSize(), 0u);
  EXPECT_TRUE(g.game_running_);
  EXPECT_EQ(g.res_total1_, 7);
  EXPECT_TRUE(g.gray_update_);
  EXPECT_EQ(g.gray_id_, 3u);
}

// The version is the file name up to its last dot, so "1.2.3.dat" gives "1.2.3" and "a.b.c.d"
// gives "a.b.c". Without a dot the whole name is the version, and ".dat" gives an empty one.
TEST(GameInfoModel, VersionStringsCutBeforeTheLastDot) {
  struct Row {
    const wchar_t* file;
    const wchar_t* version;
  } rows[] = {{L"1.2.3.dat", L"1.2.3"}, {L"a.b.c.d", L"a.b.c"}, {L"nodot", L"nodot"}, {L"", L""}, {L".dat", L""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(N(row.file));
    CGameInfo g;
    g.download_file_ = row.file;
    g.patch_file_ = row.file;
    EXPECT_EQ(g.GetUpdateCurDownloadVersionStr(), row.version);
    EXPECT_EQ(g.GetUpdateCurPatchVersionStr(), row.version);
  }
  CGameInfo g;
  g.cur_version_ = L"1.0.0";
  g.latest_version_ = L"2.0.0";
  EXPECT_EQ(g.GetCurVersionStr(), L"1.0.0");
  EXPECT_EQ(g.GetLatestVersionStr(), L"2.0.0");
  // With no record attached the answer is an empty string, not a failure.
  EXPECT_EQ(g.GetRequireQxMinVersion(), L"");
  CGameListItemInfo record;
  record.RequireQxMinVersion = L"3.1.0";
  g.game_list_info_ = &record;
  EXPECT_EQ(g.GetRequireQxMinVersion(), L"3.1.0");
}

// Without a record, being installed, the default flag or a known path is each enough to show the
// game. With a record and none of those, types 0 and 1 stay hidden while 2, 3 and 98 are shown; 3
// also asks for the recommend icon. Type 99 wins over everything else: it hides a game that is
// installed, has a path and is marked as shown by default.
TEST(GameInfoModel, DefaultShowAndTypeFlags) {
  struct Row {
    bool has_record;
    int type;
    bool installed, default_show, has_path;
    bool show, recommend, hide;
  } rows[] = {
      {false, 0, false, false, false, false, false, false},
      {false, 0, true, false, false, true, false, false},
      {false, 0, false, true, false, true, false, false},
      {false, 0, false, false, true, true, false, false},
      {true, 0, false, false, false, false, false, false},
      {true, 1, false, false, false, false, false, false},
      {true, 2, false, false, false, true, false, false},
      {true, 3, false, false, false, true, true, false},
      {true, 98, false, false, false, true, false, false},
      {true, 99, true, true, true, false, false, true},
      {true, 99, false, false, false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "record " << row.has_record << " type " << row.type << " installed "
                                    << row.installed << " default " << row.default_show << " path " << row.has_path);
    CGameListItemInfo record;
    record.Type = row.type;
    CGameInfo g;
    // The record is declared before the instance in the loop body, so the pointer stays valid
    // until the instance is gone.
    g.game_list_info_ = row.has_record ? &record : nullptr;
    g.installed_ = row.installed;
    g.default_show_ = row.default_show;
    if (row.has_path) g.game_path_ = L"C:\\g";
    EXPECT_EQ(g.IsDefaultShowGame(), row.show);
    EXPECT_EQ(g.IsGameRecommendIcon(), row.recommend);
    EXPECT_EQ(g.IsForceHideGame(), row.hide);
  }
}

// Without a record the game counts as activated and fully open. With one, period 0 is open to
// everybody, 1 opens download and entry by activation, 2 and 3 keep both closed, 4 opens the
// download but not the entry, and 5 and 9 open both. From period 1 on, IsActivated follows
// activated_ alone: a period 5 game can be entered while IsActivated is false.
TEST(GameInfoModel, PeriodFlags) {
  struct Row {
    bool has_record;
    int period;
    bool activated;
    bool is_activated, opened_download, opened_enter, preview;
  } rows[] = {
      {false, 3, false, true, true, true, false},
      {true, 0, false, true, true, true, true},
      {true, 1, false, false, false, false, false},
      {true, 1, true, true, true, true, false},
      {true, 2, true, true, false, false, false},
      {true, 3, false, false, false, false, false},
      {true, 4, false, false, true, false, false},
      {true, 4, true, true, true, false, false},
      {true, 5, false, false, true, true, false},
      {true, 9, false, false, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "record " << row.has_record << " period " << row.period << " activated "
                                    << row.activated);
    CGameListItemInfo record;
    record.Period = row.period;
    // The text is present in each row, so the preview answer depends on the period here. The check
    // after the loop covers the missing text.
    record.PreviewText = L"soon";
    CGameInfo g;
    g.game_list_info_ = row.has_record ? &record : nullptr;
    g.activated_ = row.activated;
    EXPECT_EQ(g.IsActivated(), row.is_activated);
    EXPECT_EQ(g.IsGameOpenedDownload(), row.opened_download);
    EXPECT_EQ(g.IsGameOpenedEnter(), row.opened_enter);
    EXPECT_EQ(g.IsPreviewPage(), row.preview);
  }
  CGameListItemInfo record;
  CGameInfo g;
  g.game_list_info_ = &record;
  EXPECT_FALSE(g.IsPreviewPage());  // no preview text
}

TEST(GameInfoModel, RecordFlagsAndTheirMissingRecordValues) {
  CGameInfo g;
  EXPECT_FALSE(g.IsNewGame() || g.IsHotGame() || g.IsTestGame() || g.IsPublicTestGame());
  EXPECT_EQ(g.GetSupportDownSilentPatch(), 0);
  EXPECT_EQ(g.GetLimitDownSilentPatchSpeed(), 0u);
  EXPECT_FALSE(g.IsSupportDownGameFile() || g.IsCanReinstall() || g.IsAutoUpdate() || g.IsNeedAutoCloudSync());
  EXPECT_EQ(g.HasGift(), 0);

  CGameListItemInfo record;
  g.game_list_info_ = &record;
  // 0 and 5 lie on either side of the four known signs and must match none of them.
  const int signs[] = {0, 1, 2, 3, 4, 5};
  for (int sign : signs) {
    SCOPED_TRACE(sign);
    record.GameSignType = sign;
    EXPECT_EQ(g.IsNewGame(), sign == 1);
    EXPECT_EQ(g.IsHotGame(), sign == 2);
    EXPECT_EQ(g.IsTestGame(), sign == 3);
    EXPECT_EQ(g.IsPublicTestGame(), sign == 4);
  }
  record.SupportDownNoforce = 2;
  record.LimitDownNoforceSpeed = 123456;
  record.SupportDownGameFile = record.CanReinstall = record.AutoUpdate = record.SupportCloudSync = true;
  EXPECT_EQ(g.GetSupportDownSilentPatch(), 2);
  EXPECT_EQ(g.GetLimitDownSilentPatchSpeed(), 123456u);
  EXPECT_TRUE(g.IsSupportDownGameFile() && g.IsCanReinstall() && g.IsAutoUpdate());
  // The record's flag alone is not enough: cloud sync also waits for installed_, which is set
  // next.
  EXPECT_FALSE(g.IsNeedAutoCloudSync());  // not installed
  g.installed_ = true;
  EXPECT_TRUE(g.IsNeedAutoCloudSync());
  g.SetMinVer(false);
  EXPECT_FALSE(g.IsMinVerOk());
}

TEST(GameInfoModel, GrayGrantsCompareWithTheServerTime) {
  // The time is read once and the limits lie 1000 away on either side, so the clock moving on
  // during the loops does not flip a row.
  const unsigned now = CommonUtils::GetServerTime();
  struct Row {
    bool http_gray, gray_update;
    unsigned end_time;
    bool supported;
  } rows[] = {
      {true, false, 0, true},
      {false, true, now + 1000, true},
      {false, true, now - 1000, false},
      {false, false, now + 1000, false},
  };
  // http_gray_ grants by itself, even with an end time of 0. gray_update_ counts only until its
  // end time, and an end time in the future grants nothing when both flags are off.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.http_gray << row.gray_update << " end " << row.end_time);
    CGameInfo g;
    g.http_gray_ = row.http_gray;
    g.gray_update_ = row.gray_update;
    g.gray_end_time_ = row.end_time;
    EXPECT_EQ(g.IsSupportGrayUpdate(), row.supported);
  }
  struct ScriptRow {
    int gray;
    unsigned end_time;
    bool supported;
  } script_rows[] = {{1, now + 1000, true}, {0, now + 1000, false}, {1, now - 1000, false}, {256, now + 1000, false}};
  // A gray value of 256 is refused although it is not zero: cut to eight bits, 256 is 0.
  for (const ScriptRow& row : script_rows) {
    SCOPED_TRACE(testing::Message() << "gray " << row.gray << " end " << row.end_time);
    CGameInfo g;
    g.script_gray_info_["ui8Gray"] = row.gray;
    g.script_gray_info_["ui32EndTime"] = row.end_time;
    EXPECT_EQ(g.IsSupportScriptGray(), row.supported);
  }
  // A fresh instance has a null script_gray_info_, so asking must work without the two keys.
  EXPECT_FALSE(CGameInfo().IsSupportScriptGray());
}

// The real process lies in BinDir, but Process lies directly in the game folder, also when it
// stands in for an empty RealProcess. So "bin" with no real name gives C:\\g\\game.exe, not
// C:\\g\\bin\\game.exe. An empty BinDir must not leave a doubled separator, and two empty names
// give an empty path instead of the bare folder.
TEST(GameInfoModel, ProcessPaths) {
  struct Row {
    const wchar_t *bin_dir, *real, *process;
    bool boot_real;
    const wchar_t *real_path, *boot_path;
  } rows[] = {
      {L"bin", L"real.exe", L"game.exe", false, L"C:\\g\\bin\\real.exe", L"C:\\g\\game.exe"},
      {L"bin", L"real.exe", L"game.exe", true, L"C:\\g\\bin\\real.exe", L"C:\\g\\bin\\real.exe"},
      {L"", L"real.exe", L"game.exe", true, L"C:\\g\\real.exe", L"C:\\g\\real.exe"},
      {L"bin", L"", L"game.exe", true, L"C:\\g\\game.exe", L"C:\\g\\game.exe"},
      {L"bin", L"", L"", true, L"", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(N(std::wstring(row.bin_dir) + L"|" + row.real + L"|" + row.process));
    CGameListItemInfo record;
    record.BinDir = row.bin_dir;
    record.RealProcess = row.real;
    record.Process = row.process;
    record.BootRealProcess = row.boot_real;
    CGameInfo g;
    g.game_path_ = L"C:\\g";
    EXPECT_EQ(g.GetGameRealProcessPath(), L"");
    g.game_list_info_ = &record;
    EXPECT_EQ(g.GetGameRealProcessPath(), row.real_path);
    // BootRealProcess decides between the two: when set, the boot path equals the real path; when
    // clear, it is the launcher in the game folder.
    EXPECT_EQ(g.GetGameBootProcessPath(), row.boot_path);
  }
}

TEST(GameInfoModel, UseQXDownloadNeedsTheGameCenterSwitch) {
  CGameInfo g;
  // The singleton is shared by the tests of one process, so the switch may already be on here. The
  // closed state is checked only when it can still be observed.
  if (!CSingleton<CGameCenter>::Instance().IsP2PEnabled()) {
    EXPECT_FALSE(g.UseQXDownload());
  }
  CSingleton<CGameCenter>::Instance().EnableP2P();
  EXPECT_TRUE(g.UseQXDownload());
  // The switch is still on, so the refusal now comes from the instance's own flag: both have to
  // agree.
  g.use_qx_download_ = false;
  EXPECT_FALSE(g.UseQXDownload());
}

}  // namespace
