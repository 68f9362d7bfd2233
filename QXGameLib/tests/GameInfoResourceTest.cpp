/*
 * Checks how a game instance reads and reports its resource download totals, interrupted patches,
 * pause flags, download speed and patch size. The fixture builds a game directory with an
 * installed version and points the instance at a record the tests can change. The resource tests
 * write GameTmpData.ini, call a member and compare the instance's fields, the file or the log
 * afterwards. The table tests run one member over several inputs and name the failing row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoTestSupport.h"

namespace {

using gametest::GameDir;
using gametest::N;

class GameInfoResourceTest : public testing::Test {
 protected:
  void SetUp() override {
    record_ = gametest::MakeRecord(12);
    dir_ = gametest::MakeValidGame(sandbox_.Sub("games/game"));
    game_.game_client_id_ = 12;
    game_.game_list_info_ = &record_;
    game_.game_path_ = dir_.Path();
    game_.installed_ = true;
  }

  // Members are destroyed in reverse order, so the sandbox outlives the rest and record_ outlives
  // game_, which holds a pointer to it.
  qxtest::Sandbox sandbox_;
  gametest::LogCapture log_;
  CGameListItemInfo record_;
  GameDir dir_;
  CGameInfo game_;
};

TEST_F(GameInfoResourceTest, ReadResourceDataMirrorsTheFile) {
  // The leading zero of 0100 must not select octal, which would give 64. The total is read as 100
  // and written back without the zero.
  dir_.TmpData("ResSize1=0100\r\nComplete1=40\r\nResSize2=50\r\nComplete2=50\r\nResourcePaused=1\r\n");
  game_.ReadResourceData();
  EXPECT_EQ(game_.res_total1_, 100);
  EXPECT_EQ(game_.res_done1_, 40);
  EXPECT_EQ(game_.res_total2_, 50);
  EXPECT_EQ(game_.res_done2_, 50);
  EXPECT_TRUE(game_.resource_paused_);
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"total1:100, complete1:40, total2:50, complete2:50", 0)) << N(log_.Dump());
  // The totals differed from the instance's, so they were written back in plain decimal.
  EXPECT_EQ(GetTmpDataResSize1(dir_.Path()), 100);
  EXPECT_NE(dir_.Read("GameTmpData.ini").find("ResSize1=100"), std::string::npos);
  EXPECT_TRUE(game_.NeedResource());

  // Not installed: nothing is read.
  CGameInfo other = game_;
  other.installed_ = false;
  other.res_total1_ = 7;
  // A read would put 300 in the total, so the 7 that remains shows that the file was not taken
  // over.
  dir_.TmpData("ResSize1=300\r\n");
  other.ReadResourceData();
  EXPECT_EQ(other.res_total1_, 7);
  EXPECT_FALSE(other.NeedResource());
}

TEST_F(GameInfoResourceTest, BothTotalsZeroMarkTheResourcesDone) {
  dir_.TmpData("ResSize1=0\r\nResSize2=0\r\nComplete1=5\r\n");
  game_.res_total1_ = 3;
  game_.ReadResourceData();
  EXPECT_TRUE(GetTmpDataResourceDone(dir_.Path()));
  EXPECT_EQ(game_.res_total1_, 0);
  EXPECT_EQ(game_.res_done1_, 5);
  // The first read marks the resources done but still takes Complete1=5 into the instance. Only
  // this second read, made with the mark in place, brings the count to 0.
  game_.ReadResourceData();
  EXPECT_EQ(game_.res_done1_, 0);
  EXPECT_EQ(game_.res_total1_ + game_.res_total2_ + game_.res_done2_, 0);
  EXPECT_FALSE(game_.NeedResource());
}

TEST_F(GameInfoResourceTest, NeedResourceRows) {
  struct Row {
    const char* name;
    int guide;
    bool done_in_file;
    long long t1, c1, t2, c2;
    bool need;
  } rows[] = {
      {"missing part 2", 0, false, 10, 10, 10, 5, true},
      {"all fetched", 0, false, 10, 10, 10, 10, false},
      {"guide names this game", 12, false, 10, 0, 0, 0, true},
      {"guide names another game", 13, false, 10, 0, 0, 0, false},
      {"done in file", 0, true, 10, 0, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With a guide id of 0 the two parts decide: 10 of 10 and 5 of 10 still need a download. A
    // guide id equal to this game's 12 gives true and 13 gives false for the same totals.
    record_.GuideClientId = row.guide;
    dir_.TmpData(row.done_in_file ? "ResourceDone=1\r\n" : "");
    game_.res_total1_ = row.t1;
    game_.res_done1_ = row.c1;
    game_.res_total2_ = row.t2;
    game_.res_done2_ = row.c2;
    EXPECT_EQ(game_.NeedResource(), row.need);
  }
}

TEST_F(GameInfoResourceTest, NeedUpdateBreakpointRows) {
  struct Row {
    const char* name;
    bool installed;
    unsigned long long size, downloaded;
    bool pre_download;
    bool need;
  } rows[] = {
      {"interrupted first download", false, 100, 40, false, true},
      {"installed", true, 100, 40, false, false},
      {"nothing downloaded", false, 100, 0, false, false},
      {"no patch", false, 0, 0, false, false},
      {"started pre-download", false, 100, 40, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row keeps a patch added in one row out of the next.
    CGameInfo g = game_;
    g.installed_ = row.installed;
    // The row with size 0 adds no patch at all, so it covers empty progress and not a patch of
    // zero bytes.
    if (row.size) {
      g.progress_.AddPatch(L"1.0.1", row.size);
      g.progress_.UpdateAlreadyDownloadSize(L"1.0.1", row.downloaded);
    }
    dir_.TmpData(row.pre_download ? "PreDownload=1\r\n" : "PreDownload=0\r\n");
    EXPECT_EQ(g.NeedUpdateBreakpoint(), row.need);
  }
}

TEST_F(GameInfoResourceTest, PauseSettersWriteTheFile) {
  game_.SetUpdatePaused(true);
  game_.SetResourcePause(true);
  EXPECT_TRUE(game_.update_paused_);
  EXPECT_TRUE(game_.resource_paused_);
  EXPECT_NE(dir_.Read("GameTmpData.ini").find("UpdatePaused=1"), std::string::npos);
  EXPECT_TRUE(GetTmpDataResourcePaused(dir_.Path()));
  game_.SetResourcePause(false);
  EXPECT_FALSE(game_.resource_paused_);
  EXPECT_FALSE(GetTmpDataResourcePaused(dir_.Path()));
}

TEST_F(GameInfoResourceTest, CountedSpeedRows) {
  constexpr unsigned long long MiB = 1024 * 1024;
  struct Row {
    const char* name;
    std::vector<unsigned long long> samples;
    unsigned long long speed;
  } rows[] = {
      {"no samples", {}, 4 * MiB},
      {"slow samples give the floor", {MiB, MiB, MiB}, 4 * MiB},
      {"exactly the floor", {4 * MiB}, 4 * MiB},
      {"average of fast samples", {6 * MiB, 10 * MiB}, 8 * MiB},
      {"ten samples then a zero", std::vector<unsigned long long>(10, 8 * MiB), 8 * MiB},
      {"eleventh sample ignored", [] {
         // If the eleventh sample counted, the average would be 80 / 11, about 7.3 MiB. The
         // expected 8 MiB shows that it was dropped.
         std::vector<unsigned long long> v(10, 8 * MiB);
         v.push_back(0);
         return v;
       }(), 8 * MiB},
      {"average truncated", {5 * MiB, 5 * MiB + 1}, 5 * MiB},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CGameInfo g;
    for (auto s : row.samples) g.CountSpeed(s);
    g.ResetSpeedCount();  // keeps the samples
    EXPECT_EQ(g.GetCountedSpeed(), row.speed);
    EXPECT_EQ(g.speed_sample_count_, std::min<size_t>(row.samples.size(), 10));
  }
}

TEST_F(GameInfoResourceTest, CurrentPatchSize) {
  // An empty patch path and a path to a file that does not exist both give -1, so -1 is distinct
  // from the size of an empty file.
  EXPECT_EQ(game_.GetCurrentPatchSize(), -1);
  game_.current_patch_ = dir_.Path() + L"\\patch\\1.0.1.dat";
  EXPECT_EQ(game_.GetCurrentPatchSize(), -1);
  dir_.File("patch/1.0.1.dat", std::string(1234, 'x'));
  EXPECT_EQ(game_.GetCurrentPatchSize(), 1234);
}

}  // namespace
