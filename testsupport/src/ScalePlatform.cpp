/*
 * Builds a made-up platform of numbered games in two matching halves: the JSON game list, and a
 * folder tree with drives, settings files and shortcuts. Both halves are worked out from the game
 * id alone, so they agree without sharing state. InstallMember puts names such as g5.exe and
 * g5up.exe into the list, and LayOut writes files of those names at the place PlaceOf picks.
 * InstalledCount goes through the same PlaceOf, so a change there moves the layout and the
 * expected count together.
 */
#include "testsupport/ScalePlatform.h"

#include <filesystem>

#include "testsupport/TempDir.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"

namespace qxtest {
namespace {

// 80 members of a game, keys of the game list with values of their kind: s text, b flag,
// i integer, l text list, n integer list, p the "LowestPcConfig" triple.
const struct {
  // Becomes the JSON key as it stands, and its length and first letters also feed the generated
  // values, so renaming a member changes its data.
  const char* name;
  char kind;
} kMembers[] = {
    {"Id", 'i'}, {"GameId", 'i'}, {"Name", 's'}, {"Gate", 's'}, {"WorkDir", 's'}, {"Process", 's'},
    {"BinDir", 's'}, {"RealProcess", 's'}, {"OldUpdater", 's'}, {"UpdaterProcess", 's'}, {"RepairProcess", 's'},
    {"WndNameKey", 's'}, {"CheckRepairProgress", 'b'}, {"InstallUrl2", 's'}, {"OfficialUrl", 's'},
    {"NewsUrlList", 'l'}, {"NotInstalledNewsUrl", 'l'}, {"NewsUrl3", 'l'}, {"Private", 'b'}, {"PreviewText", 's'},
    {"Period", 'i'}, {"ToTest", 'b'}, {"ToTestTime", 'i'}, {"BootRealProcess", 'b'}, {"I18nSupport", 'b'},
    {"ChsTipPeriod", 'i'}, {"CanReinstall", 'b'}, {"AutoUpdate", 'b'}, {"SkinUrl2", 's'}, {"SkinHash2", 's'},
    {"GameSettingPathName", 's'}, {"UploadLogProcedurePath", 's'}, {"NotOpenDownloadMsgTip", 's'},
    {"NotOpenEnterGameMsgTip", 's'}, {"MinScriptVerCanAutoLogin", 's'}, {"CheckDump", 'b'}, {"MobileGame", 'b'},
    {"SingleRun", 'b'}, {"MinAfterLaunch", 'b'}, {"WriteUserInfo", 'b'}, {"NeedCommand", 'i'}, {"AutoLogin", 'i'},
    {"RunAfterInstall", 'i'}, {"VerifyStart", 'b'}, {"UseMedia", 'b'}, {"UseP2P", 'b'}, {"UseVarneSeed", 'b'},
    {"AlwaysAutoLogin", 'b'}, {"VideoConVertor", 'b'}, {"NeedAuthentication", 'b'}, {"NeedQXRunning", 'b'},
    {"SupportCloudSync", 'b'}, {"AutoUploadPicture", 'b'}, {"GuideClientId", 'i'}, {"InstallFromUpdateGame", 'i'},
    {"MinVersionInstallFromUpdateGame", 's'}, {"MinVersionForNoCheckSpecial", 's'},
    {"MaxVersionForNoCheckSpecial", 's'}, {"IncludeUpdateUrlForSpecialCheck", 's'},
    {"ExcludeUpdateUrlForSpecialCheck", 's'}, {"RunNeedResDone", 'b'}, {"NeedGameDaemon", 'b'},
    {"LowestPcConfig", 'p'}, {"RequestLogin", 'b'}, {"RedistDir", 's'}, {"RedistCmdFiles", 's'},
    {"RedistCmdFilesExcute", 's'}, {"NeedPsw", 'b'}, {"HistoryName", 'l'}, {"NewPlayerInstallTip", 's'},
    {"HaveRelateGameInstallTip", 's'}, {"NotHaveRelateGameInstallTip", 's'}, {"RelateGameClientId", 'i'},
    {"GameBuy", 'b'}, {"GameFactionAlias", 'i'}, {"GameType", 'i'}, {"RecommendGame", 'n'},
    {"ForceRunAsAdminOSList", 'n'}, {"ForceGameStarterName", 's'}, {"CheckGameIncludeFiles", 's'},
};
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == 80, "80 members a game");

// Escapes nothing, so the text must hold no quotes or backslashes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The members the install detection reads, with the values of game |id| of the scale platform.
bool InstallMember(const std::string& member, int id, std::string* json) {
  const std::string n = std::to_string(id);
  if (member == "Process") {
    *json = Quoted("g" + n + ".exe");
  } else if (member == "OldUpdater") {
    *json = Quoted("g" + n + "up.exe");
  } else if (member == "UpdaterProcess") {
    *json = Quoted("g" + n + "upd.exe");
  } else if (member == "Name") {
    *json = Quoted("Scale Game " + n);
  } else if (member == "RealProcess" || member == "BinDir" || member == "PreviewText" ||
             member == "RepairProcess" || member == "MinVersionForNoCheckSpecial" ||
             member == "MaxVersionForNoCheckSpecial" || member == "IncludeUpdateUrlForSpecialCheck" ||
             member == "ExcludeUpdateUrlForSpecialCheck" || member == "CheckGameIncludeFiles") {
    *json = "\"\"";
  } else if (member == "RelateGameClientId") {
    *json = "0";
  } else {
    // *json is left as it was, so a caller that filled it beforehand keeps its own value.
    return false;
  }
  return true;
}

enum class Place { kNone, kSaved, kLauncher, kDesktop, kStartMenu, kDiskGames, kDriveRoot, kDecoy };

// The pattern repeats every 40 ids: nine installed games, one decoy and thirty ids with nothing on
// disk. Ids 1 to 40 give installed games at 5, 10, 15, 20, 25, 30, 35, 38 and 40, and the decoy at
// 3.
Place PlaceOf(int id) {
  switch (id % 40) {
    case 0: case 20: return Place::kSaved;
    case 10: case 30: return Place::kLauncher;
    case 5: return Place::kDesktop;
    case 15: return Place::kStartMenu;
    case 25: case 35: return Place::kDiskGames;
    case 38: return Place::kDriveRoot;
    case 3: return Place::kDecoy;
    default: return Place::kNone;
  }
}

// An error while making the folder is not reported by itself; the result is that of saving the
// link.
bool Shortcut(const std::string& folder, const std::string& name, const std::string& target) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  winport::shelllink::LinkData link;
  link.target = winport::text::Utf8ToWide(target);
  return winport::shelllink::Save(winport::text::Utf8ToWide(folder + "/" + name), link);
}

}  // namespace

// Each member first gets a generated value, then |value| may replace it. The result is pasted in
// unchecked, so the callback must leave valid JSON, with quotes around text. The same input gives
// the same text on each call.
std::string ScalePlatform::LargeGameListJson(int games, const MemberValue& value) {
  std::string b;
  // Only an estimate to spare reallocations; a longer list still grows as needed.
  b.reserve(static_cast<size_t>(games) * 2600 + 256);
  b += R"({"code":0,"extData":{"MoreGame":{"PackIpList":"http://p1/;http://p2/","VersionIpList":"1.2.3.4",)"
       R"("Version":"2024.1","CanShowGameList":"1;2;3","DNSHost":"dl.example.com","DNSIp":"8.8.8.8"},"games":[)";
  std::string json;
  for (int g = 0; g < games; ++g) {
    if (g) b += ',';
    b += '{';
    const std::string gs = std::to_string(g + 1);
    bool first = true;
    for (const auto& m : kMembers) {
      if (!first) b += ',';
      first = false;
      b += '"';
      b += m.name;
      b += "\":";
      const std::string name = m.name;
      if (name == "Id") {
        json = gs;
      } else if (name == "GameId") {
        json = std::to_string(100000 + g);
      } else {
        switch (m.kind) {
          // The member's name length keeps numbers within a game apart: for the first game Period
          // (6 letters) gives 6, for the second 13. The remainder keeps them below 1000.
          case 'i': json = std::to_string((g * 7 + name.size()) % 1000); break;
          // Flags flip from one game to the next: Private has 7 letters, so it is true for the
          // first game (7 is odd) and false for the second (8).
          case 'b': json = (g + name.size()) % 2 ? "true" : "false"; break;
          case 'l': json = "\"https://news.example.com/" + gs + "/a;https://news.example.com/" + gs + "/b\""; break;
          // Only the first number varies, and it may repeat a fixed one: the seventh game gets
          // "6;6;10".
          case 'n': json = "\"" + std::to_string(g % 10) + ";6;10\""; break;
          case 'p': json = "\"3;Intel i5 8GB;1\""; break;
          // Members that share their first six letters share the value: RedistDir and
          // RedistCmdFiles are both "Redist_value_1" in game 1. Shorter names are used whole, as
          // in "Name_value_1".
          default: json = "\"" + name.substr(0, 6) + "_value_" + gs + "\""; break;
        }
      }
      // Called with the id counted from 1, not with the loop index. An empty |value| keeps the
      // generated text.
      if (value) value(name, g + 1, &json);
      b += json;
    }
    b += '}';
  }
  b += "]}}";
  return b;
}

// The names come in table order, which is also the order of the keys in each generated record.
std::vector<std::string> ScalePlatform::FullRecordMembers() {
  std::vector<std::string> names;
  for (const auto& m : kMembers) names.push_back(m.name);
  return names;
}

// The full form carries the whole member table, with the install members overwritten to match
// LayOut. The short form has just the ids and the four names below.
std::string ScalePlatform::GameListJson(int games, bool full) {
  if (full) {
    std::string list = LargeGameListJson(games, [](const std::string& member, int id, std::string* json) {
      InstallMember(member, id, json);
    });
    // Every game of the list is shown: no list of the games to show.
    const std::string shown = "\"CanShowGameList\":\"1;2;3\",";
    // The text must match the header written by LargeGameListJson to the letter, trailing comma
    // included; otherwise nothing is found and the entry stays in the list.
    const size_t at = list.find(shown);
    if (at != std::string::npos) list.erase(at, shown.size());
    return list;
  }
  std::string b = "{\"extData\":{\"games\":[";
  std::string json;
  for (int id = 1; id <= games; ++id) {
    if (id > 1) b += ',';
    b += "{\"Id\":" + std::to_string(id) + ",\"GameId\":" + std::to_string(100000 + id);
    // InstallMember must know each name listed here: its result is not checked, and an unknown
    // name would repeat the previous member's value.
    for (const char* member : {"Name", "Process", "OldUpdater", "UpdaterProcess"}) {
      InstallMember(member, id, &json);
      b += ",\"" + std::string(member) + "\":" + json;
    }
    b += '}';
  }
  b += "]}}";
  return b;
}

// Decoys are left out although LayOut writes game files for them. For 100 games this gives 22:
// nine in each full round of 40, and four more at 85, 90, 95 and 100.
int ScalePlatform::InstalledCount(int games) {
  int count = 0;
  for (int id = 1; id <= games; ++id) {
    const Place place = PlaceOf(id);
    count += place != Place::kNone && place != Place::kDecoy ? 1 : 0;
  }
  return count;
}

// The result covers the shortcuts only; the plain file writes do not feed into it.
bool ScalePlatform::LayOut(const std::string& root, int games, const std::string& update_base) {
  std::string settings;
  std::string launcher;
  bool ok = true;
  // Writes the two programs that detection can meet and an update.ini whose URL is |update_base|
  // with the id added directly, so any separator must already end the base.
  auto game_dir = [&](const std::string& dir, int id, const char* version) {
    const std::string n = std::to_string(id);
    WriteFile(dir + "/g" + n + ".exe", "x");
    WriteFile(dir + "/g" + n + "up.exe", "x");
    WriteFile(dir + "/update.ini",
              std::string("[Setting]\r\nVersion=") + version + "\r\nUpdateURL=" + update_base + n + "\r\n");
  };
  const std::string desktop = root + "/folders/desktop";
  // One level below the programs folder, so these shortcuts are not at its top. Shortcut creates
  // the folder on first use.
  const std::string menu = root + "/folders/programs/瓦恩网络";
  for (int id = 1; id <= games; ++id) {
    const std::string n = std::to_string(id);
    switch (PlaceOf(id)) {
      case Place::kSaved:
        game_dir(root + "/drives/d:/Games/S" + n, id, "1.0.0");
        // The settings use the Windows form of the folder just made: D:\Games\S20 is
        // drives/d:/Games/S20 under the root.
        settings += "[" + n + "]\r\nInstallPath=D:\\Games\\S" + n + "\r\n";
        break;
      case Place::kLauncher:
        game_dir(root + "/drives/d:/Apps/A" + n, id, "1.0.0");
        launcher += "[" + n + "]\r\nInstallPath=D:\\Apps\\A" + n + "\r\n";
        break;
      case Place::kDesktop:
        game_dir(root + "/drives/d:/Desk/K" + n, id, "1.0.0");
        // Shortcut stands before "&& ok" so that it still runs after an earlier failure; the other
        // way round, the remaining links would be skipped.
        ok = Shortcut(desktop, "Game " + n + ".lnk", root + "/drives/d:/Desk/K" + n + "/g" + n + "up.exe") && ok;
        break;
      case Place::kStartMenu:
        game_dir(root + "/drives/d:/Menu/M" + n, id, "1.0.0");
        ok = Shortcut(menu, "Game " + n + ".lnk", root + "/drives/d:/Menu/M" + n + "/g" + n + "up.exe") && ok;
        break;
      case Place::kDiskGames:
        game_dir(root + "/drives/c:/games/G" + n, id, "1.0.0");
        break;
      case Place::kDriveRoot:
        game_dir(root + "/drives/d:/R" + n, id, "1.0.0");
        break;
      case Place::kDecoy:
        // Lies in the same parent folder as the kDiskGames games and differs in its folder letter
        // and the lower version.
        game_dir(root + "/drives/c:/games/X" + n, id, "0.0.1");
        // A shortcut to a program that is no game.
        WriteFile(root + "/drives/d:/Tools/T" + n + "/tool" + n + ".exe", "x");
        ok = Shortcut(desktop, "Tool " + n + ".lnk", root + "/drives/d:/Tools/T" + n + "/tool" + n + ".exe") && ok;
        break;
      case Place::kNone:
        break;
    }
  }
  // Written after the loop, once all sections are gathered. Without games in those places the
  // files still exist, but empty.
  WriteFile(root + "/GameSettings.ini", settings);
  WriteFile(root + "/folders/common_appdata/VarneLaucher.ini", launcher);
  // Folders without a game, which also make both drives exist when |games| is 0.
  MakeDirs(root + "/drives/c:/Windows");
  MakeDirs(root + "/drives/d:/Music");
  return ok;
}

}  // namespace qxtest
