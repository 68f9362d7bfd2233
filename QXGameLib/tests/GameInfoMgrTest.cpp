#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Config/AppConfig.h"
#include "Config/GameLocalInfoMgr.h"
#include "Config/RKPathMgr.h"
#include "GameCenter/GameCenter.h"
#include "Config/GameIdIndex.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameInfoTestSupport.h"
#include "QXCommonLib/NetToolThread.h"
#include "testsupport/DnsResponder.h"
#include "testsupport/TestClock.h"
#include "winport/MessageLoop.h"
#include "winport/Path.h"

namespace {

using gametest::N;
using gametest::W;

// The game list file where the registry reads it.
void WriteGameList(const std::string& text) {
  const std::wstring dir = CSingleton<CRKPathMgr>::Instance().GetCommonDownloadConfigPath();
  // The assertion returns from this helper alone, so after a failed write the calling test still
  // runs on, with whatever list was there before.
  ASSERT_TRUE(qxtest::WriteFile(winport::path::ToNative(dir + L"\\gamelist.ini"), text));
}

// The index is part of the section name as well as the Index key, so one id can appear twice
// without the sections colliding: ids 12 with indexes 1 and 3 give [g12_1] and [g12_3].
std::string GameSection(unsigned id, unsigned game_id, int index) {
  return "[g" + std::to_string(id) + "_" + std::to_string(index) + "]\r\nId=" + std::to_string(id) +
         "\r\nGameId=" + std::to_string(game_id) + "\r\nName=Game " + std::to_string(id) +
         "\r\nIndex=" + std::to_string(index) + "\r\n";
}

class GameInfoMgrTest : public testing::Test {
 protected:
  // The singleton outlives each test; without this reset a test could start with the list text of
  // the previous one.
  void SetUp() override { CSingleton<GameLocalInfoMgr>::Instance().SetGameListText(L""); }
  // The last row of RemoveNotInCanShowGames leaves this process-wide switch on, and later tests
  // would then keep games that their list excludes.
  void TearDown() override { CSingleton<CAppConfig>::Instance().IgnoreCanShowGameList = false; }

  gametest::LogCapture log_;
};

TEST_F(GameInfoMgrTest, BuildsOneInstancePerClientIdAndRelinksOnRereading) {
  qxtest::ManualClockScope clock;  // no time passes: no timing line
  // The sections stand in the file as 13, 12, 12 but carry the indexes 2, 1, 3. The catalogue
  // sorts by Index, which is why the ids below come out as 12, 13, 12.
  WriteGameList("[MoreGame]\r\nVersion=1\r\n" + GameSection(13, 1013, 2) + GameSection(12, 1012, 1) +
                GameSection(12, 1099, 3));
  CGameInfoMgr registry;
  registry.InitAllGameListInfo();
  // Three records make two instances, since the repeated id 12 reuses the first one. GameIds still
  // holds an entry for each record, duplicates included.
  ASSERT_EQ(registry.Games().size(), 2u);
  EXPECT_EQ(registry.GameIds(), (std::vector<unsigned>{12, 13, 12}));
  CGameInfo* g12 = registry.FindGameInfo(12);
  CGameInfo* g13 = registry.FindGameInfo(13);
  ASSERT_TRUE(g12 && g13);
  EXPECT_EQ(registry.Games()[0], g12);  // made in the catalogue's order
  ASSERT_NE(g12->game_list_info_, nullptr);
  EXPECT_EQ(g12->game_list_info_->GameId, 1012u);  // the first record of that id
  EXPECT_EQ(registry.FindGameInfoByGameId(1013), g13);
  EXPECT_EQ(registry.FindGameInfoByGameId(1099), nullptr);  // the second record of 12 is not linked
  EXPECT_TRUE(registry.IsNormalGameClientId(13));
  EXPECT_FALSE(registry.IsNormalGameClientId(14));
  EXPECT_FALSE(log_.HasPart(L"GameInfoMgr", L"InitAllGameListInfo"));

  // A game that left the list stays registered with its state, unlinked; a new one is added.
  g13->installed_ = true;
  // 13 is missing from this list and 14 is new, so the registry grows to three instances: 12, the
  // unlinked 13, and 14.
  WriteGameList(GameSection(12, 1012, 1) + GameSection(14, 1014, 2));
  registry.InitAllGameListInfo();
  EXPECT_EQ(registry.Games().size(), 3u);
  // The same address must come back: rereading relinks existing instances instead of replacing
  // them, so pointers held elsewhere stay usable.
  EXPECT_EQ(registry.FindGameInfo(13), g13);
  EXPECT_TRUE(g13->installed_);
  EXPECT_EQ(g13->game_list_info_, nullptr);
  EXPECT_EQ(registry.FindGameInfoByGameId(1013), nullptr);  // skipped without a record
  ASSERT_NE(registry.FindGameInfo(14), nullptr);
  EXPECT_EQ(registry.FindGameInfo(14)->game_list_info_->Id, 14u);
  // Unlike Games, GameIds follows the current list, so 13 disappears from it while its instance
  // remains.
  EXPECT_EQ(registry.GameIds(), (std::vector<unsigned>{12, 14}));
}

// The limit is exclusive: 50 ms writes nothing and 51 ms writes a line. The clock starts at 1000
// and moves once, when the reading ends, so the line shows 51 elapsed, the start 1000, and then
// four stamps of 1051.
TEST_F(GameInfoMgrTest, OnlyAnInitOfMoreThan50MsWritesTheTimingLine) {
  struct Row {
    unsigned reading_ms;
    std::vector<std::wstring> lines;
  } rows[] = {
      {50, {}},
      {51, {L"InitAllGameListInfo 51, 1000,1051,1051,1051,1051"}},
  };
  WriteGameList(GameSection(12, 1012, 1));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reading_ms);
    qxtest::ManualClockScope clock(1000);
    // The reading "takes" its time: the clock moves when the reader reports its end.
    std::vector<std::wstring> lines;
    CSingleton<FileLogger>::Instance().SetObserver([&](int, const std::wstring& unit, int, const std::wstring& text) {
      // The clock is tied to this exact log text. If the reader's end message changes, time stands
      // still and the 51 row finds no line.
      if (text == L"ReadGameListEx End") winport::AdvanceManualClock(row.reading_ms);
      if (unit == L"GameInfoMgr") lines.push_back(text);
    });
    CGameInfoMgr registry;
    registry.InitAllGameListInfo();
    // The observer refers to the locals of this iteration, so it has to be removed before they go
    // out of scope.
    CSingleton<FileLogger>::Instance().SetObserver(nullptr);
    EXPECT_EQ(lines, row.lines);
  }
}

// The lookup goes by game_client_id_ into the shared catalogue. Neither game here is added to the
// registry, which serves just to load the list.
TEST_F(GameInfoMgrTest, InitGameListInfoLinksTheCatalogueRecord) {
  WriteGameList(GameSection(12, 1012, 1));
  CGameInfoMgr registry;
  registry.InitAllGameListInfo();
  CGameInfo linked;
  linked.game_client_id_ = 12;
  linked.InitGameListInfo();
  ASSERT_NE(linked.game_list_info_, nullptr);
  EXPECT_EQ(linked.game_list_info_->GameId, 1012u);
  CGameInfo unknown;
  unknown.game_client_id_ = 99;
  // A valid pointer is planted first, so the null afterwards proves that a failed lookup clears an
  // old link rather than leaving it.
  unknown.game_list_info_ = linked.game_list_info_;
  unknown.InitGameListInfo();
  EXPECT_EQ(unknown.game_list_info_, nullptr);
}

TEST_F(GameInfoMgrTest, InitTurnsOnTheDownloaderSwitch) {
  WriteGameList(GameSection(12, 1012, 1));
  CGameInfoMgr registry;
  registry.InitAllGameListInfo();
  EXPECT_TRUE(CSingleton<CGameCenter>::Instance().IsP2PEnabled());
}

TEST_F(GameInfoMgrTest, AddLookupAndGrants) {
  CGameInfoMgr registry;
  EXPECT_FALSE(registry.AddGameInfo(nullptr));
  // An accepted instance passes to the registry, hence the allocation with new. The duplicate
  // further down can live on the stack because it is refused.
  auto* a = new CGameInfo();
  a->game_client_id_ = 5;
  ASSERT_TRUE(registry.AddGameInfo(a));
  CGameInfo duplicate;
  duplicate.game_client_id_ = 5;
  EXPECT_FALSE(registry.AddGameInfo(&duplicate));  // refused; the caller keeps it
  auto* b = new CGameInfo();
  b->game_client_id_ = 6;
  b->game_running_ = true;
  ASSERT_TRUE(registry.AddGameInfo(b));
  EXPECT_EQ(registry.GetRunningGameCount(), 1);

  registry.SetGameGrayUpdateInfo(5, true, 1234, 77);
  EXPECT_TRUE(a->gray_update_);
  EXPECT_EQ(a->gray_end_time_, 1234u);
  EXPECT_EQ(a->gray_id_, 77u);
  ProtoValue info;
  info["ui8Gray"] = 1;
  info["ui32EndTime"] = 99;
  registry.SetGameScriptGrayInfo(6, info);
  EXPECT_EQ(b->script_gray_info_, info);
  registry.SetGameActivated(6, true);
  EXPECT_TRUE(b->activated_);
  // Unknown ids change nothing.
  registry.SetGameGrayUpdateInfo(9, true, 1, 1);
  registry.SetGameActivated(9, true);
  EXPECT_EQ(registry.FindGameInfo(9), nullptr);

  registry.SetFirstRetrievingGameList(true);
  EXPECT_TRUE(registry.IsFirstRetrievingGameList());

  // A copy owns copies of the instances.
  CGameInfoMgr copy(registry);
  // Different addresses with equal contents show a deep copy; sharing the instances would leave
  // two registries owning the same objects.
  ASSERT_NE(copy.FindGameInfo(5), nullptr);
  EXPECT_NE(copy.FindGameInfo(5), a);
  EXPECT_EQ(copy.FindGameInfo(5)->gray_id_, 77u);
  EXPECT_TRUE(copy.IsFirstRetrievingGameList());
  // Assignment is checked apart from the copy constructor, since each has to duplicate the
  // instances itself.
  CGameInfoMgr assigned;
  assigned = registry;
  EXPECT_NE(assigned.FindGameInfo(6), b);
  EXPECT_TRUE(assigned.FindGameInfo(6)->activated_);

  EXPECT_TRUE(registry.DestroyAllGameInfo());
  EXPECT_TRUE(registry.Games().empty());
  // Emptying the source leaves games 5 and 6 in the copy, so the two registries share no
  // container.
  EXPECT_EQ(copy.Games().size(), 2u);
}

TEST_F(GameInfoMgrTest, RemoveNotInCanShowGames) {
  struct Row {
    const char* name;
    const char* can_show;  // nullptr for no key
    bool ignore;
    std::vector<unsigned> kept;
  } rows[] = {
      {"no set keeps everything", nullptr, false, {12, 13, 14}},
      {"set keeps only its games", "12;14;99", false, {12, 14}},
      {"zero stays in the set", "0;13", false, {13}},
      {"ignored by the application configuration", "12", true, {12, 13, 14}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string list = "[MoreGame]\r\n";
    if (row.can_show) list += std::string("CanShowGameList=") + row.can_show + "\r\n";
    WriteGameList(list + GameSection(12, 1, 1) + GameSection(13, 2, 2) + GameSection(14, 3, 3));
    CSingleton<CAppConfig>::Instance().IgnoreCanShowGameList = row.ignore;
    CGameInfoMgr registry;
    registry.InitAllGameListInfo();
    registry.RemoveNotInCanShowGames();
    std::vector<unsigned> kept;
    for (CGameInfo* g : registry.Games()) kept.push_back(g->game_client_id_);
    EXPECT_EQ(kept, row.kept);
    EXPECT_EQ(registry.GameIds(), row.kept);
    // Look-ups follow the kept instances to their new places; removed ids find nothing.
    for (unsigned id : {12u, 13u, 14u}) {
      const bool is_kept = std::find(row.kept.begin(), row.kept.end(), id) != row.kept.end();
      CGameInfo* found = registry.FindGameInfo(id);
      EXPECT_EQ(found != nullptr, is_kept) << id;
      if (found) {
        EXPECT_EQ(found->game_client_id_, id);
      }
    }
  }
}

TEST(GameIdIndex, FindsEveryIdThroughGrowthAndRenumbering) {
  GameIdIndex index;
  EXPECT_EQ(index.Find(0), GameIdIndex::kNone);
  // The extreme ids, and runs with a power-of-two stride (which a plain modulo piles up).
  std::vector<unsigned> ids = {0, 0xFFFFFFFFu};
  for (unsigned i = 0; i < 5000; ++i) ids.push_back(1000 + i * 16);
  for (size_t p = 0; p < ids.size(); ++p) ASSERT_TRUE(index.Insert(ids[p], p));
  EXPECT_FALSE(index.Insert(ids[7], 99));
  for (size_t p = 0; p < ids.size(); ++p) ASSERT_EQ(index.Find(ids[p]), p) << ids[p];
  EXPECT_EQ(index.Find(1001), GameIdIndex::kNone);

  // Every odd position leaves; the others close up.
  std::vector<size_t> new_positions(ids.size());
  size_t next = 0;
  for (size_t p = 0; p < ids.size(); ++p) new_positions[p] = p % 2 ? GameIdIndex::kNone : next++;
  index.Renumber(new_positions);
  for (size_t p = 0; p < ids.size(); ++p) ASSERT_EQ(index.Find(ids[p]), new_positions[p]) << ids[p];
  EXPECT_TRUE(index.Insert(ids[1], next));
  EXPECT_EQ(index.Find(ids[1]), next);

  index.Clear();
  EXPECT_EQ(index.Find(ids[0]), GameIdIndex::kNone);
}

TEST_F(GameInfoMgrTest, OnDNSResultAppliesOneKnownAddressOnly) {
  WriteGameList("[MoreGame]\r\nIpCTC=10.1.1.1\r\nPackIpListCTC=p1;p2\r\nVersionIpListCTC=v1\r\n"
                "IpCNC=10.2.2.2\r\nPackIpListCNC=p3\r\n" + GameSection(12, 1, 1));
  CGameInfoMgr registry;
  registry.InitAllGameListInfo();
  CGameListPublicInfo* info = CSingleton<GameLocalInfoMgr>::Instance().GetGameListPublicInfo();
  ASSERT_NE(info, nullptr);
  // Marker values make an untouched field visible. They are set after the init because the init
  // fills this shared object from the list.
  info->game_pack_ip_list = L"orig-pack";
  info->game_version_ip_list_ = L"orig-version";
  struct Row {
    const char* name;
    int code;
    const wchar_t* ip_list;
    const wchar_t *pack, *version;
  } rows[] = {
      {"failure", 4, L"10.1.1.1", L"orig-pack", L"orig-version"},
      {"empty", 0, L"", L"orig-pack", L"orig-version"},
      {"two addresses", 0, L"10.1.1.1;10.2.2.2", L"orig-pack", L"orig-version"},
      {"unknown address", 0, L"10.9.9.9", L"orig-pack", L"orig-version"},
      {"pack map only", 0, L"10.2.2.2", L"p3", L"orig-version"},
      {"both maps", 0, L"10.1.1.1", L"p1;p2", L"v1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log_.Clear();
    registry.OnDNSResult(row.code, L"games.example", row.ip_list);
    EXPECT_EQ(info->game_pack_ip_list, row.pack);
    EXPECT_EQ(info->game_version_ip_list_, row.version);
  }
  // The log is cleared at the start of each row, so these lines can come from the last row only.
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"OnDNSResult设置 game_pack_ip_list:p1;p2", 0));
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"OnDNSResult设置 game_version_ip_list_:v1", 0));
  // The value set here survives a later reading of the list.
  registry.InitAllGameListInfo();
  EXPECT_EQ(info->game_pack_ip_list, L"p1;p2");
}

class GameInfoMgrDnsTest : public GameInfoMgrTest {
 protected:
  void WriteListWithNameServer(const std::string& servers) {
    WriteGameList("[MoreGame]\r\nDNSHost=games.example\r\nDNSIp=" + servers +
                  "\r\nIpCTC=10.1.1.1\r\nPackIpListCTC=pack-a;pack-b\r\nVersionIpListCTC=ver-a\r\n" +
                  GameSection(12, 1, 1));
  }
};

TEST_F(GameInfoMgrDnsTest, ResolvedAddressIsAppliedOnTheHostThread) {
  qxtest::DnsResponder server({"10.1.1.1"});
  WriteListWithNameServer(server.Address());
  CGameListPublicInfo* info = nullptr;
  CGameInfoMgr registry;
  registry.InitAllGameListInfo();
  info = CSingleton<GameLocalInfoMgr>::Instance().GetGameListPublicInfo();
  ASSERT_NE(info, nullptr);
  // The public info is shared and a value set by an earlier answer survives rereading, so both
  // fields are emptied to make sure that what is found later comes from this resolution.
  info->game_pack_ip_list.clear();
  info->game_version_ip_list_.clear();
  EXPECT_TRUE(registry.IsDNSStarted());
  // Nothing is applied until this thread pumps its loop.
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return log_.HasPart(L"GameInfoMgr", L"dns_result_callback"); }, 10000))
      << N(log_.Dump());
  gametest::LogLine line;
  // The text is matched up to "id:0x" so that the test does not depend on the number that follows.
  ASSERT_NE(log_.Find(L"GameInfoMgr", L"dns_result_callback 解析成功, domain:games.example, ip_list:10.1.1.1, id:0x",
                      &line),
            nullptr)
      << N(log_.Dump());
  // The callback must run on the thread that pumps the loop, not on the network thread, because it
  // writes the public info without any hand-over of its own here.
  EXPECT_EQ(line.thread, std::this_thread::get_id());
  ASSERT_NE(log_.Find(L"GameInfoMgr", L"OnDNSResult设置 game_pack_ip_list:pack-a;pack-b", &line), nullptr);
  EXPECT_EQ(line.thread, std::this_thread::get_id());
  EXPECT_EQ(info->game_pack_ip_list, L"pack-a;pack-b");
  EXPECT_EQ(info->game_version_ip_list_, L"ver-a");
  // Success leaves the flag set, and this is what keeps the next init from resolving again; a
  // failure clears it.
  EXPECT_TRUE(registry.IsDNSStarted());
  // Started at most once per success: the next reading starts nothing. A marker resolution
  // through the same network thread asks the server after anything the reading could have
  // started, so the server has seen the one question and the marker's, no more.
  EXPECT_EQ(1, server.Queries());
  registry.InitAllGameListInfo();
  EXPECT_TRUE(registry.IsDNSStarted());
  // Static storage keeps the flag valid for a callback that arrives after the wait has timed out.
  // Being static it also keeps its value when the test is repeated, hence the explicit reset.
  static std::atomic<bool> marker_done;
  marker_done = false;
  ASSERT_TRUE(CSingleton<CNetToolThread>::Instance().StartDNSResolve(
      &marker_done, "marker.example", server.Address(),
      [](int, void* done, const std::string&, const std::string&, const std::vector<std::wstring>&) {
        static_cast<std::atomic<bool>*>(done)->store(true);
      }));
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return marker_done.load(); }, 10000));
  EXPECT_EQ(2, server.Queries());
  EXPECT_FALSE(log_.HasPart(L"GameInfoMgr", L"解析失败")) << N(log_.Dump());
}

TEST_F(GameInfoMgrDnsTest, FailedResolutionIsRetriedByTheNextInit) {
  qxtest::DnsResponder server({}, qxtest::DnsResponder::Mode::kNoSuchName);
  WriteListWithNameServer(server.Address());
  CGameInfoMgr registry;
  registry.InitAllGameListInfo();
  EXPECT_TRUE(registry.IsDNSStarted());
  // The failure callback clears the flag, so waiting for false is the same as waiting for that
  // callback to have run on this thread.
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return !registry.IsDNSStarted(); }, 10000));
  gametest::LogLine line;
  ASSERT_NE(log_.Find(L"GameInfoMgr", L"dns_result_callback 解析失败 code:", &line), nullptr) << N(log_.Dump());
  EXPECT_EQ(line.thread, std::this_thread::get_id());
  EXPECT_NE(line.text.find(L"domain:games.example ,id:0x"), std::wstring::npos) << N(line.text);
  registry.InitAllGameListInfo();
  EXPECT_TRUE(registry.IsDNSStarted());
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return !registry.IsDNSStarted(); }, 10000));
  // Two resolutions need at least two questions. A lower bound leaves room for a resolver that
  // repeats a question within one resolution.
  EXPECT_GE(server.Queries(), 2);
}

}  // namespace
