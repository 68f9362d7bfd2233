// "qxtool install-demo": what the library is for, in a throw-away sandbox. It lays out a platform
// (a server game list, game folders where different search places find them, one folder that only
// looks like a game, a saved install path), then runs the server list conversion, the catalogue
// reading, the registry, and for each game the saved-path check and the install search, and prints
// one table row per game. Everything lies below a temporary QX_PLATFORM_ROOT that is removed at
// the end.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Command.h"
#include "GameTable.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameListInput.h"
#include "JsonWriter.h"
#include "Config/GameLocalInfoMgr.h"
#include "Config/GameSettings.h"
#include "Config/RKPathMgr.h"
#include "QXCommonLib/CommonUtils.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "frame/Singleton.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"

namespace {

namespace fs = std::filesystem;

const char kServerGameList[] = R"({
  // The platform server's answer: list-wide settings and the games.
  "extData": {
    "MoreGame": {"Version": "20261223"},
    "games": [
      {"Id": 101, "GameId": 9101, "Name": "Star Saga", "Process": "starsaga.exe", "OldUpdater": "ssupdate.exe"},
      {"Id": 102, "GameId": 9102, "Name": "River Tale", "Process": "river.exe", "OldUpdater": "rtlaunch.exe"},
      {"Id": 103, "GameId": 9103, "Name": "Iron Peak", "Process": "ironpeak.exe", "OldUpdater": "ipupdate.exe",
       "BinDir": "bin", "RealProcess": "ironpeak64.exe"},
      {"Id": 104, "GameId": 9104, "Name": "Moon Gate", "Process": "moongate.exe", "OldUpdater": "mgupdate.exe"},
      {"Id": 105, "GameId": 9105, "Name": "Sky Forge", "Process": "skyforge.exe", "OldUpdater": "sfupdate.exe",
       "CheckGameIncludeFiles": "data\\forge.pak"}
    ]
  }
})";

bool Write(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

void Game(const fs::path& dir, const std::vector<std::string>& files, const std::string& version) {
  for (const std::string& f : files) Write(dir / f, "x");
  Write(dir / "update.ini", "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=http://update.example/" +
                                dir.filename().string() + "/list\r\n");
}

void LayOut(const fs::path& root) {
  for (const char* sub : {"main", "documents", "folders/desktop", "folders/programs", "folders/appdata",
                          "folders/common_appdata", "folders/common_documents", "registry", "drives/c:",
                          "drives/d:", "logs"}) {
    fs::create_directories(root / sub);
  }
  // Star Saga: installed where the settings file remembers it.
  Game(root / "drives/d:/Games/StarSaga", {"starsaga.exe"}, "2.4.1");
  Write(root / "GameSettings.ini", "[101]\r\nInstallPath=D:\\Games\\StarSaga\r\n");
  // River Tale: only a desktop shortcut to its launcher knows it.
  Game(root / "drives/d:/Apps/RiverTale", {"river.exe", "rtlaunch.exe"}, "1.0.7");
  // Iron Peak: below a disk's "games" folder, its real process in "bin".
  Game(root / "drives/c:/games/IronPeak", {"bin/ironpeak64.exe", "ipupdate.exe"}, "3.2.0");
  // Moon Gate: a folder that only looks like the game: its update configuration holds no
  // installed version.
  Game(root / "drives/c:/瓦恩网络/MoonGate", {"moongate.exe", "mgupdate.exe"}, "0.0.1");
  // Sky Forge: the launcher's settings file names it, but a required data file is missing.
  Game(root / "drives/d:/SkyForge", {"skyforge.exe", "sfupdate.exe"}, "5.0.0");
  Write(root / "folders/common_appdata/VarneLaucher.ini", "[105]\r\nInstallPath=D:\\SkyForge\r\n");
}

std::string U8(const std::wstring& w) { return winport::text::WideToUtf8(w); }

int RunInstallDemo(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  if (!args.Parse(words, {}, &error)) return qxtool::UsageError("install-demo", error);
  if (!args.Operands().empty()) return qxtool::UsageError("install-demo", "takes no arguments");
  const bool json = args.Json();
  qxtool::JsonWriter w;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qxdemo-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (!made) {
    return qxtool::Fail(qxtool::kExitWriteFailed, pattern + ": cannot make a temporary folder: " + std::strerror(errno));
  }
  const fs::path root = made;
  setenv("QX_PLATFORM_ROOT", made, 1);
  for (const char* var : {"QX_MAIN_DIR", "QX_DOCUMENTS_DIR", "QX_FOLDER_DESKTOP", "QX_FOLDER_PROGRAMS",
                          "QX_FOLDER_APPDATA", "QX_FOLDER_COMMON_APPDATA", "QX_FOLDER_COMMON_DOCUMENTS",
                          "QX_REGISTRY_DIR", "QX_DRIVES_DIR", "QX_LOG_DIR"}) {
    unsetenv(var);
  }
  LayOut(root);
  {
    // The shortcut is written by the library's own helper, as the platform's installer would.
    const std::wstring target = L"D:\\Apps\\RiverTale\\rtlaunch.exe";
    CommonUtils::CreateShortCut(winport::text::Utf8ToWide((root / "folders/desktop").string()), L"River Tale",
                                target);
  }

  // Why each game's candidates were rejected: the last candidate of its search.
  qxtool::SearchWatch watch;

  if (json) {
    w.BeginObject();
    w.Member("sandbox", winport::text::Utf8ToWide(made));
  } else {
    std::printf("sandbox: %s\n\n", made);
  }
  std::wstring text;
  const bool converted = CGameCenter::ConvertGameList(kServerGameList, text);
  if (!json) {
    std::printf("1. server game list converted: %s (%zu characters of game list text)\n", converted ? "yes" : "no",
                text.size());
  }
  CSingleton<GameLocalInfoMgr>::Instance().SetGameListText(text);
  CSingleton<CRKPathMgr>::Instance().SetDocumentPath(winport::text::Utf8ToWide((root / "documents").string()));
  CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
  registry.InitAllGameListInfo();
  if (json) {
    w.Key("games");
    w.BeginArray();
  } else {
    std::printf("2. catalogue read, registry holds %zu games\n", registry.Games().size());
    std::printf("3. saved path check, then the install search:\n\n");
    qxpeer::PrintGameTableHeader();
  }

  for (CGameInfo* game : registry.Games()) {
    if (!game->game_list_info_) continue;
    watch.Clear();
    std::string found_by;
    const std::wstring saved = CSingleton<CGameSettings>::Instance().GetGameInstallPath(game->game_client_id_);
    int row = 0;
    if (!saved.empty() && game->CheckGamePath(saved)) {
      game->ApplyLegalPath(saved);
      found_by = "saved install path";
    } else {
      const std::wstring path = game->SearchLegalPath(&row);
      if (!path.empty()) {
        game->ApplyLegalPath(path);
        found_by = GameSearchStrategy::FoundByText(row);
      }
    }
    const std::string last = watch.LastRejection();
    std::string outcome = U8(game->cur_version_);
    if (found_by.empty()) outcome = last.empty() ? "no candidate anywhere" : "rejected " + last;
    // Paths below the sandbox's drives are shown as the library's users see them ("D:\...").
    const std::wstring shown = winport::path::FromNative(winport::path::ToNative(game->game_path_));
    if (json) {
      w.BeginObject();
      w.Member("name", game->game_list_info_->Name);
      w.Member("found_by", winport::text::Utf8ToWide(found_by));
      w.Member("path", found_by.empty() ? std::wstring() : shown);
      w.Member("outcome", winport::text::Utf8ToWide(outcome));
      w.EndObject();
    } else {
      qxpeer::GameTableRow table_row;
      table_row.id = game->game_client_id_;
      table_row.name = U8(game->game_list_info_->Name);
      table_row.installed = !found_by.empty();
      table_row.version = U8(game->cur_version_);
      table_row.path = U8(shown);
      table_row.found_by = found_by;
      table_row.why_not = last;
      qxpeer::PrintGameTableRow(table_row);
    }
  }
  registry.DestroyAllGameInfo();
  std::error_code ec;
  fs::remove_all(root, ec);
  if (json) {
    w.EndArray();
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("\nsandbox removed\n");
  }
  return qxtool::kExitOk;
}

void HelpInstallDemo(FILE* out) {
  std::fprintf(out,
               "usage: qxtool install-demo\n"
               "\n"
               "Lays out a sandbox platform in a temporary folder, finds its games as the library does at\n"
               "start-up (saved install path, then the install search) and prints where each game was\n"
               "found, or why not. Leaves nothing behind. With --json {\"sandbox\": ..., \"games\":\n"
               "[{name, found_by, path, outcome}, ...]}.\n\n");
  qxtool::PrintExitCodes(out, {0, 2, 5});
}

const bool kRegistered = qxcli::RegisterCommand(
    {"install-demo", "find the games of a sample platform in a throw-away sandbox", RunInstallDemo, HelpInstallDemo});

}  // namespace
