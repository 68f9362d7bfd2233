// CGameInfo::InitInfo over a sandbox of several games: each install state, and the latest-version
// request made only for installed games.
#include <gtest/gtest.h>

#include <string>

#include "../GameInfoTestSupport.h"
#include "Config/GameSettings.h"
#include "GameCenter/GameCenter.h"
#include "Updater/Updater.h"
#include "UpdaterTestSupport.h"
#include "testsupport/HttpServer.h"

namespace updatertest {
namespace {

CGameCenter& Center() { return CSingleton<CGameCenter>::Instance(); }
CGameSettings& Settings() { return CSingleton<CGameSettings>::Instance(); }

qxtest::HttpServer::Script Answer(const std::string& body) {
  qxtest::HttpServer::Script script;
  script.body = body;
  return script;
}

TEST(InitInfo, ReachesEveryInstallStateAndAsksOnlyForInstalledGames) {
  qxtest::HttpServer server;
  server.Set("/list", Answer("1.0.1 main -url:a\n1.0.2 main -url:b\n"));
  const std::string url = server.Url("/list");
  qxtest::TempDir dir;
  Games games;
  EventLog log;
  gametest::LogCapture lines;

  // 101: saved path (with a trailing "\"); 102: installed in the directory of its related game
  // 103; 104: only an unfinished download in its saved directory; 105: found by the search;
  // 106: nowhere; 107: a preview page; 108: related to 109, whose saved folder is no game folder
  // (so 108 is not taken as installed there).
  const std::string saved = MakeGameDir(dir.Sub("saved"), "1.0.1", url);
  Settings().SaveGameInstallPath(101, W(saved) + L"\\");
  const std::string related = MakeGameDir(dir.Sub("related"), "1.0.1", url);
  Settings().SaveGameInstallPath(103, W(related));
  Settings().SaveGameInstallPath(102, W(dir.Sub("gone")));
  const std::string downloading = dir.Sub("downloading");
  qxtest::WriteFile(downloading + "/patch/1.0.5.dat", std::string(300, 'p'));
  qxtest::WriteFile(downloading + "/GameTmpData.ini", "[Save]\r\nVersion=1.0.5\r\nPatchSize=1000\r\nCurrentPatch=" +
                                                         downloading + "/patch/1.0.5.dat\r\n");
  Settings().SaveGameInstallPath(104, W(downloading));
  const std::string searched = MakeGameDir(dir.Sub("searched"), "1.0.1", url);
  qxtest::WriteFile(ProcessSandbox().Sub("folders/common_appdata/VarneLaucher.ini"),
                    "[105]\r\nInstallPath=" + searched + "\r\n");
  Settings().SaveGameInstallPath(106, W(dir.Sub("nothing")));
  qxtest::WriteFile(dir.Sub("not-a-game/readme.txt"), "no update.ini here");
  Settings().SaveGameInstallPath(109, W(dir.Sub("not-a-game")));

  for (unsigned id = 101; id <= 108; ++id) games.Add(id);
  games.Find(102)->game_list_info_->RelateGameClientId = 103;
  games.Find(108)->game_list_info_->RelateGameClientId = 109;
  games.Find(107)->game_list_info_->PreviewText = L"soon";
  games.Find(107)->game_list_info_->Period = 0;

  struct Row {
    unsigned id;
    bool need_version;
    int result;
    bool installed;
    std::string path;
    bool asks;
  } rows[] = {
      {101, true, 0, true, saved, true},
      {102, true, 0, true, related, true},
      {104, true, -1, false, downloading, false},
      {105, false, 0, true, searched, true},  // the search asks even without need_version
      {106, true, -1, false, "", false},
      {107, true, -1, false, "", false},
      {108, true, -1, false, "", false},
      {103, false, 0, true, related, false},
  };
  size_t asked = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CGameInfo* game = games.Find(row.id);
    game->installed_ = !row.installed;  // must be rewritten
    EXPECT_EQ(row.result, game->InitInfo(row.need_version, 7));
    EXPECT_EQ(row.installed, game->installed_);
    EXPECT_EQ(W(row.path), game->game_path_);
    EXPECT_EQ(row.asks, Center().FindUpdater(row.id) != nullptr);
    if (row.asks) {
      ++asked;
      EXPECT_EQ(7, Center().GetUpdaterSession(row.id)["get_version_for_what"].integer());
      EXPECT_EQ(0, Center().GetUpdaterSession(row.id)["support_gray"].integer());
    }
  }
  EXPECT_EQ(W(searched), Settings().GetGameInstallPath(105));  // the search saved its find
  EXPECT_TRUE(lines.HasPart(L"GameInfoMgr", L"从上次保存目录检测到已安装 gameclientid:101"));
  EXPECT_TRUE(lines.HasPart(L"GameInfoMgr", L"从关联的游戏目录检测到已安装 gameclientid:102"));
  EXPECT_TRUE(lines.HasPart(L"GameInfoMgr", L"从上次保存目录检测到正在安装 gameclientid:104"));
  EXPECT_FALSE(lines.HasPart(L"GameInfoMgr", L"从关联的游戏目录检测到已安装 gameclientid:108"));
  // The preview page game returned before reading its saved path.
  EXPECT_FALSE(lines.HasPart(L"GameInfoMgr", L"GetGameInstallPath gameclient:107 "));
  EXPECT_TRUE(lines.HasPart(L"GameInfoMgr", L"GetGameInstallPath gameclient:106 "));

  ASSERT_TRUE(log.WaitFor(asked));
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_EQ(asked, log.events.size());
  for (const FiredEvent& e : log.events) {
    EXPECT_EQ(EVT_UPDATE_LIST_RESULT, e.id);
    EXPECT_EQ(L"1.0.2", e.payload["latest_version"].string());
  }

  // While the first updater is held, a second InitInfo's request is refused.
  lines.Clear();
  EXPECT_EQ(-1, games.Find(101)->InitInfo(true, 0));
  EXPECT_TRUE(lines.Has(L"GameInfoMgr", L"获取游戏最新版本号错误 gameclientid:101", 2));
  Center().StopUpdateGame(101, false);
  EXPECT_EQ(0, games.Find(101)->InitInfo(true, 0));
}

}  // namespace
}  // namespace updatertest
