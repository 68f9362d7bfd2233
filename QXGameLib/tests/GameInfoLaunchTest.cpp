// CGameInfo::doRun and OpenGameSetting: the launch request they fill, seen in the task that the
// game starter adapter posts to an in-process agent playing a running game starter.
#include <gtest/gtest.h>

#include "Config/AppConfig.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "LaunchTestSupport.h"
#include "QXAgent/AgentWire.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "agent/AgentTestSupport.h"
#include "testsupport/HostileNames.h"

namespace {

using agenttest::PeerAgent;
using agenttest::PumpIdle;
using launchtest::W;

class GameInfoLaunchTest : public agenttest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    CSingleton<CQXGameStarterAdapter>::Instance().Init();
    CSingleton<CAppConfig>::Instance().RunGameStarter = false;
    game_dir_ = sandbox_->Sub("games/Lake");
    ASSERT_TRUE(launchtest::CopyChild(game_dir_ + "/bin/lake.exe"));
    ASSERT_TRUE(launchtest::CopyChild(game_dir_ + "/setup/settings.exe"));
    record_.Id = 51;
    record_.Name = L"Lake";
    record_.Process = L"lake.exe";
    record_.BinDir = L"bin";
    record_.RealProcess = L"lake.exe";
    record_.BootRealProcess = true;
    game_.game_client_id_ = 51;
    game_.game_list_info_ = &record_;
    game_.game_path_ = W(game_dir_);
    game_.installed_ = true;
    game_.launch_param1_ = L"one";
    game_.launch_data_ = ProtoValue(L"data");
  }
  void TearDown() override {
    CSingleton<CAppConfig>::Instance().RunGameStarter = false;
    CSingleton<CGameInfoMgr>::Instance().SetFirstRetrievingGameList(false);
    AgentFixture::TearDown();
  }

  std::string game_dir_;
  CGameListItemInfo record_;
  CGameInfo game_;
};

TEST_F(GameInfoLaunchTest, WorkingDirectoryOfTheRequest) {
  PeerAgent peer(kGameStarterAgentName);
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  const std::wstring root = W(game_dir_);
  struct Row {
    std::wstring work_dir;
    std::wstring want;
  } rows[] = {
      {L"", root + L"\\bin"},
      {L"data", root + L"\\data"},
      {L"\\data", root + L"\\data"},
  };
  size_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(launchtest::N(row.work_dir));
    record_.WorkDir = row.work_dir;
    EXPECT_EQ(game_.doRun(L"-a b"), MakeStartResult(3, 0x8FD));
    PumpIdle();
    std::vector<ProtoValue> tasks = peer.ReceivedJson(DM_QS2GS_JSON);
    ASSERT_EQ(tasks.size(), ++n);
    EXPECT_EQ(tasks.back()["strDir"].string(), row.want);
    EXPECT_EQ(tasks.back()["strAppPath"].string(), root + L"\\bin\\lake.exe");
    EXPECT_EQ(tasks.back()["strCmd"].string(), L"\"" + root + L"\\bin\\lake.exe\" -a b");
    EXPECT_EQ(static_cast<unsigned>(tasks.back()["ui32ProcessGameSubId"]), 0u);
  }
  // Each run consumes the launch context.
  EXPECT_TRUE(game_.launch_param1_.empty());
  EXPECT_TRUE(game_.launch_data_.isNull());
}

// The administrator list decides on raised rights: Windows 6 in the list goes through the game
// starter without the test switch; an empty list starts directly.
TEST_F(GameInfoLaunchTest, ForceRunAsAdminFollowsTheWindowsVersion) {
  PeerAgent peer(kGameStarterAgentName);
  sandbox_->env().Set("QX_OS_MAJOR_VERSION", "6");
  record_.ForceRunAsAdminOSList = {6};
  EXPECT_EQ(game_.doRun(L""), MakeStartResult(3, 0x8FD));
  PumpIdle();
  EXPECT_EQ(peer.ReceivedJson(DM_QS2GS_JSON).size(), 1u);
  record_.ForceRunAsAdminOSList.clear();
  std::string report = sandbox_->Sub("report");
  EXPECT_EQ(game_.doRun(L"--report \"" + W(report) + L"\" --exit 0"), 0u);
  EXPECT_TRUE(agenttest::PumpUntil([&] { return access(report.c_str(), F_OK) == 0; }));
  EXPECT_EQ(peer.ReceivedJson(DM_QS2GS_JSON).size(), 1u);
}

TEST_F(GameInfoLaunchTest, RefusalsStartNothing) {
  PeerAgent peer(kGameStarterAgentName);
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  struct Row {
    const char* name;
    std::function<void()> arrange;
    bool logged;
  } rows[] = {
      {"first list retrieval under way", [] { CSingleton<CGameInfoMgr>::Instance().SetFirstRetrievingGameList(true); },
       false},
      {"not installed", [&] { game_.installed_ = false; }, true},
      {"no record", [&] { game_.game_list_info_ = nullptr; }, true},
      {"no program", [&] { record_.Process.clear(), record_.RealProcess.clear(); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lines_.clear();
    row.arrange();
    EXPECT_EQ(game_.doRun(L"-x"), CGameInfo::kRunRefused);
    EXPECT_EQ(LinesWith(L"doRun  error installed_:").size(), row.logged ? 1u : 0u);
    EXPECT_EQ(game_.launch_param1_, L"one");  // a refused run leaves the launch context
    CSingleton<CGameInfoMgr>::Instance().SetFirstRetrievingGameList(false);
    game_.installed_ = true;
    game_.game_list_info_ = &record_;
    record_.Process = L"lake.exe";
    record_.RealProcess = L"lake.exe";
  }
  PumpIdle();
  EXPECT_TRUE(peer.ReceivedJson(DM_QS2GS_JSON).empty());
  EXPECT_TRUE(LinesWith(L"StartProcess processpath:").empty());
}

// Every name of the record that the start joins into a path or takes for a program: a hostile
// one refuses the start with a line naming the key, and nothing reaches the game starter, whose
// path the forced game starter's name would otherwise choose.
TEST_F(GameInfoLaunchTest, NamesThatLeaveTheirFolderRefuseTheStart) {
  PeerAgent peer(kGameStarterAgentName);
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  const CGameListItemInfo good = record_;
  struct Key {
    const wchar_t* key;
    bool relative_path;
    std::function<void(const std::wstring&)> set;
  } keys[] = {
      {L"ForceGameStarterName", false, [&](const std::wstring& v) { record_.ForceGameStarterName = v; }},
      {L"Process", false, [&](const std::wstring& v) { record_.Process = v; }},
      {L"RealProcess", false, [&](const std::wstring& v) { record_.RealProcess = v; }},
      {L"OtherRunningProcess", false, [&](const std::wstring& v) { record_.OtherRunningProcess = {L"ok.exe", v}; }},
      {L"BinDir", true, [&](const std::wstring& v) { record_.BinDir = v; }},
      {L"WorkDir", true, [&](const std::wstring& v) { record_.WorkDir = v; }},
  };
  for (const Key& key : keys) {
    for (const qxtest::HostileName& row : qxtest::HostileNames()) {
      if (row.name.empty() || (key.relative_path && row.relative_path)) continue;  // an unused key; a sub-folder
      if (key.key == std::wstring(L"WorkDir") && row.name == L"\\x.exe") continue;  // the game's "x.exe"
      SCOPED_TRACE(launchtest::N(key.key) + " = " + row.label);
      lines_.clear();
      record_ = good;
      key.set(row.name);
      EXPECT_EQ(game_.doRun(L"-x"), CGameInfo::kRunRefused);
      EXPECT_EQ(LinesWith(std::wstring(L"doRun refused: ") + key.key + L" is not a plain name").size(), 1u);
      EXPECT_EQ(LinesWith(L"doRun  error installed_:").size(), 1u);
    }
  }
  record_ = good;
  PumpIdle();
  EXPECT_TRUE(peer.ReceivedJson(DM_QS2GS_JSON).empty());
  EXPECT_TRUE(LinesWith(L"StartProcess processpath:").empty());
  // The same record with good names starts.
  EXPECT_EQ(game_.doRun(L"-x"), MakeStartResult(3, 0x8FD));
}

// The settings tool: sub id 1 and no command line; the access check directory depends on the
// Windows version and the administrator list.
TEST_F(GameInfoLaunchTest, SettingsToolRequest) {
  record_.GameSettingPathName = L"setup\\settings.exe";
  EXPECT_FALSE(CGameInfo().OpenGameSetting());
  PeerAgent peer(kGameStarterAgentName);
  sandbox_->env().Set("QX_OS_MAJOR_VERSION", "6");
  record_.ForceRunAsAdminOSList = {6};
  EXPECT_FALSE(game_.OpenGameSetting());  // handed over: the code is not 0
  PumpIdle();
  std::vector<ProtoValue> tasks = peer.ReceivedJson(DM_QS2GS_JSON);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(static_cast<unsigned>(tasks[0]["ui32ProcessGameSubId"]), 1u);
  EXPECT_EQ(tasks[0]["strCmd"].string(), L"\"" + W(game_dir_) + L"\\setup\\settings.exe\" ");
  EXPECT_EQ(tasks[0]["strDir"].string(), L"");
  EXPECT_EQ(LinesWith(L"OpenGameSetting path:").size(), 1u);

  // Not in the list: started directly (the empty access directory skips the rights check).
  record_.ForceRunAsAdminOSList.clear();
  sandbox_->env().Set("QX_LAUNCH_CHILD_EXIT", "0");
  EXPECT_TRUE(game_.OpenGameSetting());
  PumpIdle();
  EXPECT_EQ(peer.ReceivedJson(DM_QS2GS_JSON).size(), 1u);
}

}  // namespace
