// "qxtool check-path" and "qxtool search": why a folder is or is not recognised as a game, and
// where the install search finds a game, through the library's own checks.
//
//   qxtool check-path [--json] --gamelist FILE --id N DIR
//   qxtool search [--json] --gamelist FILE --id N
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "JsonWriter.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kExitRejected = 3;

struct Options {
  bool json = false;
  std::string gamelist;
  unsigned id = 0;
  std::vector<std::string> rest;
};

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      out->json = true;
    } else if (a == "--gamelist" || a == "--id") {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      const std::string& v = args[++i];
      if (a == "--gamelist") {
        out->gamelist = v;
      } else {
        char* end = nullptr;
        const unsigned long id = std::strtoul(v.c_str(), &end, 10);
        if (v.empty() || *end || id == 0 || id > 0xFFFFFFFFul) {
          *error = "--id needs a nonzero game client id";
          return false;
        }
        out->id = static_cast<unsigned>(id);
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      *error = "unknown option " + a;
      return false;
    } else {
      out->rest.push_back(a);
    }
  }
  if (out->gamelist.empty() || out->id == 0) {
    *error = "--gamelist FILE and --id N are required";
    return false;
  }
  return true;
}

// Reads FILE into the catalogue and makes the registry's instances, linked to their records.
CGameInfo* BuildRegistry(const Options& options) {
  std::vector<unsigned> ids;
  GameLocalInfoMgr& catalogue = CSingleton<GameLocalInfoMgr>::Instance();
  catalogue.ReadGameList(winport::text::Utf8ToWide(options.gamelist), false, &ids);
  CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
  for (unsigned id : ids) {
    if (registry.FindGameInfo(id)) continue;
    auto* info = new CGameInfo();
    info->game_client_id_ = id;
    info->InitGameListInfo();
    if (!registry.AddGameInfo(info)) delete info;
  }
  return registry.FindGameInfo(options.id);
}

const char* ReasonText(CGameInfo::PathCheck check) {
  switch (check) {
    case CGameInfo::PathCheck::kAccepted: return "";
    case CGameInfo::PathCheck::kNoRecord: return "the game list has no game with this id";
    case CGameInfo::PathCheck::kEmptyPath: return "no directory given";
    case CGameInfo::PathCheck::kMainProcessMissing: return "the main executable is missing";
    case CGameInfo::PathCheck::kVersionRange: return "the installed version is outside the version range";
    case CGameInfo::PathCheck::kUpdateUrlRule: return "the update address does not fit the game's rule";
    case CGameInfo::PathCheck::kIncludeFileMissing: return "a listed file is missing";
    case CGameInfo::PathCheck::kExcludeFilePresent: return "an excluded file is present";
    case CGameInfo::PathCheck::kNoUpdateUrl: return "update.ini names no update address";
    case CGameInfo::PathCheck::kNoInstalledVersion: return "no installed version";
  }
  return "";
}

void HelpCheckPath(FILE* out) {
  std::fprintf(out,
               "usage: qxtool check-path [--json] --gamelist FILE --id N DIR\n"
               "\n"
               "Reads FILE as the game list, builds the registry and checks DIR (Windows-form or native) as\n"
               "the install directory of game N. Prints ok, cur_version, script_version, has_hash_url,\n"
               "silent_patch_version and reason: in plain words which check rejected DIR (empty when it was\n"
               "accepted). Runs inside the sandbox given by QX_PLATFORM_ROOT like every other setting.\n"
               "\n"
               "exit codes: 0 accepted, 3 rejected, 1 the game list could not be read, 2 bad arguments\n");
}

int RunCheckPath(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error) || options.rest.size() != 1) {
    std::fprintf(stderr, "qxtool check-path: %s\n\n", error.empty() ? "one DIR is required" : error.c_str());
    HelpCheckPath(stderr);
    return qxtool::kExitUsage;
  }
  std::string bytes;
  if (!qxtool::ReadInput(options.gamelist, bytes)) return qxtool::kExitIoError;
  CGameInfo* game = BuildRegistry(options);
  CGameInfo unknown;
  if (!game) game = &unknown;
  const CGameInfo::PathCheck check = game->CheckGamePathDetailed(winport::text::Utf8ToWide(options.rest[0]));
  const bool ok = check == CGameInfo::PathCheck::kAccepted;
  if (options.json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("ok", ok);
    w.Member("cur_version", game->cur_version_);
    w.Member("script_version", game->script_version_);
    w.Member("has_hash_url", game->has_hash_url_);
    w.Member("silent_patch_version", game->silent_patch_version_);
    w.Member("reason", winport::text::Utf8ToWide(ReasonText(check)));
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("%s%s%s\n", ok ? "accepted" : "rejected", ok ? "" : ": ", ReasonText(check));
    std::printf("cur_version: %s\nscript_version: %s\n", winport::text::WideToUtf8(game->cur_version_).c_str(),
                winport::text::WideToUtf8(game->script_version_).c_str());
  }
  return ok ? qxtool::kExitOk : kExitRejected;
}

void HelpSearch(FILE* out) {
  std::fprintf(out,
               "usage: qxtool search [--json] --gamelist FILE --id N\n"
               "\n"
               "Reads FILE as the game list, builds the registry and runs the install search for game N over\n"
               "the thirteen search places (launcher settings, recent programs, the main client's parent,\n"
               "shortcuts, pinned items, running processes, the fixed disks). Prints the path found and the\n"
               "number of the place that accepted it (0 when none did).\n"
               "\n"
               "exit codes: 0 success (also when nothing was found), 1 the game list could not be read,\n"
               "            2 bad arguments\n");
}

int RunSearch(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error) || !options.rest.empty()) {
    std::fprintf(stderr, "qxtool search: %s\n\n", error.empty() ? "unexpected argument" : error.c_str());
    HelpSearch(stderr);
    return qxtool::kExitUsage;
  }
  std::string bytes;
  if (!qxtool::ReadInput(options.gamelist, bytes)) return qxtool::kExitIoError;
  CGameInfo* game = BuildRegistry(options);
  int row = 0;
  const std::wstring path = game ? game->SearchLegalPath(&row) : std::wstring();
  if (options.json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("path", path);
    w.Member("row", row);
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else if (row) {
    std::printf("found at place %d: %s\n", row, winport::text::WideToUtf8(path).c_str());
  } else {
    std::printf("not found\n");
  }
  return qxtool::kExitOk;
}

const bool kRegistered = qxtool::RegisterCommand(
    {"check-path", "tell whether and why a folder is recognised as a game", RunCheckPath, HelpCheckPath});
const bool kSearchRegistered =
    qxtool::RegisterCommand({"search", "run the install search for one game", RunSearch, HelpSearch});

}  // namespace
