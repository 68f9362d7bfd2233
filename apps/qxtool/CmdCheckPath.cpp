// "qxtool check-path", "qxtool search" and "qxtool scan": why a folder is or is not recognised as
// a game, where the install search finds a game, and which games of a list are installed here,
// through the library's own checks.
//
//   qxtool check-path [--json] --gamelist FILE --id N DIR
//   qxtool search [--json] [--explain] --gamelist FILE --id N
//   qxtool scan [--json] --gamelist FILE
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "GameTable.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameListInput.h"
#include "JsonWriter.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace {

std::string U8(const std::wstring& w) { return winport::text::WideToUtf8(w); }

// Parses the options of the three commands; |with_id| when --id N is required. Returns kExitOk
// or the usage error's code.
int ParseGameArgs(const char* command, const std::vector<std::string>& words, bool with_id, bool explain,
                  qxtool::Args* args, unsigned* id) {
  // Each command registers just the options it takes: check-path adds id, search adds id and
  // explain, and scan has gamelist alone.
  std::vector<qxtool::Option> options = {{"gamelist", true}};
  if (with_id) options.push_back({"id", true});
  if (explain) options.push_back({"explain", false});
  std::string error;
  if (!args->Parse(words, options, &error)) return qxtool::UsageError(command, error);
  if (args->Value("gamelist").empty()) return qxtool::UsageError(command, "--gamelist FILE is required");
  // For scan this ends the parsing with |id| untouched, so the caller's 0 stays in place.
  if (!with_id) return qxtool::kExitOk;
  const std::string& v = args->Value("id");
  if (v.empty()) return qxtool::UsageError(command, "--id N is required");
  // The lower bound of 1 makes "--id 0" a usage error, like text that is no number.
  if (!qxcli::ParseNumber(v, id, 1u)) {
    return qxtool::UsageError(command, "--id needs a nonzero game client id, not \"" + v + "\"");
  }
  return qxtool::kExitOk;
}

// Shared by check-path and search, so that both name the id and the list file in the same words.
int UnknownGame(const qxtool::Args& args, unsigned id) {
  return qxtool::Fail(qxtool::kExitNotFound,
                      "game " + std::to_string(id) + " is not in the game list " + args.Value("gamelist"));
}

void HelpCheckPath(FILE* out) {
  std::fprintf(out,
               "usage: qxtool check-path [--json] --gamelist FILE --id N DIR\n"
               "\n"
               "Reads FILE as the game list (a server answer is converted first), builds the registry and\n"
               "checks DIR (Windows-form or native) as the install directory of game N. Prints ok,\n"
               "cur_version, script_version, has_hash_url, silent_patch_version and reason: in plain words\n"
               "which check rejected DIR (empty when it was accepted). Runs inside the sandbox given by\n"
               "QX_PLATFORM_ROOT like every other setting.\n\n");
  qxtool::PrintExitCodes(out, {0, 1, 2, 3, 4});
  std::fprintf(out, "(3: DIR was rejected or FILE holds no game list; 4: no game N in FILE)\n");
}

// Looks the game up in a registry built from the list file, runs the library's check on the one
// folder, prints the outcome, and only then picks the exit status from the same check result.
int RunCheckPath(const std::vector<std::string>& words) {
  qxtool::Args args;
  unsigned id = 0;
  // Going on depends on kExitOk being zero: any other value is taken as the exit status and ends
  // the command.
  if (int rc = ParseGameArgs("check-path", words, true, false, &args, &id)) return rc;
  if (args.Operands().size() != 1) return qxtool::UsageError("check-path", "one DIR is required");
  std::vector<unsigned> ids;
  if (int rc = qxtool::BuildRegistry(args.Value("gamelist"), &ids)) return rc;
  CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(id);
  CGameInfo unknown;
  // A blank record stands in for a missing game, so that the check and both output forms have an
  // object to read; the next line would otherwise dereference null.
  if (!game) game = &unknown;
  const CGameInfo::PathCheck check = game->CheckGamePathDetailed(winport::text::Utf8ToWide(args.Operands()[0]));
  const bool ok = check == CGameInfo::PathCheck::kAccepted;
  if (args.Json()) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("ok", ok);
    w.Member("cur_version", game->cur_version_);
    w.Member("script_version", game->script_version_);
    w.Member("has_hash_url", game->has_hash_url_);
    w.Member("silent_patch_version", game->silent_patch_version_);
    w.Member("reason", winport::text::Utf8ToWide(qxtool::CheckReason(check)));
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    // An accepted folder prints the bare word "accepted" only because CheckReason gives empty text
    // for kAccepted; the separator is left out here, but the reason is always printed.
    std::printf("%s%s%s\n", ok ? "accepted" : "rejected", ok ? "" : ": ", qxtool::CheckReason(check));
    std::printf("cur_version: %s\nscript_version: %s\n", U8(game->cur_version_).c_str(),
                U8(game->script_version_).c_str());
  }
  // This case gets its own status (4 in the help, against 3 for a rejected folder). The report is
  // already out by now, so a JSON reader still receives a whole object with "ok" false.
  if (check == CGameInfo::PathCheck::kNoRecord) {
    UnknownGame(args, id);
    return qxtool::kExitNotFound;
  }
  return ok ? qxtool::kExitOk : qxtool::kExitInvalid;
}

void HelpSearch(FILE* out) {
  std::fprintf(out,
               "usage: qxtool search [--json] [--explain] --gamelist FILE --id N\n"
               "\n"
               "Reads FILE as the game list, builds the registry and runs the install search for game N over\n"
               "the thirteen search places (launcher settings, recent programs, the main client's parent,\n"
               "shortcuts, pinned items, running processes, the fixed disks). Prints the path found and the\n"
               "number of the place that accepted it (0 when none did).\n"
               "--explain  also prints each place tried, its candidate folder and, for a rejected one, the\n"
               "           reason check-path gives (JSON: a \"tried\" array of {row, place, candidate,\n"
               "           reason}).\n\n");
  qxtool::PrintExitCodes(out, {0, 1, 2, 3, 4});
  std::fprintf(out, "(4: no game N in FILE, or the search found no install)\n");
}

// Builds the registry, runs the library's search once, and derives both the output and the exit
// status from the row number that the search hands back.
int RunSearch(const std::vector<std::string>& words) {
  qxtool::Args args;
  unsigned id = 0;
  if (int rc = ParseGameArgs("search", words, true, true, &args, &id)) return rc;
  if (!args.Operands().empty()) return qxtool::UsageError("search", "unexpected argument " + args.Operands()[0]);
  std::vector<unsigned> ids;
  if (int rc = qxtool::BuildRegistry(args.Value("gamelist"), &ids)) return rc;
  CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(id);
  // Unlike check-path, this stops before any output when the game is missing or its record has no
  // list entry, so not even a JSON object is printed.
  if (!game || !game->game_list_info_) return UnknownGame(args, id);
  const bool explain = args.Has("explain");
  // The watch has to exist before SearchLegalPath runs: it is not passed to the search, yet its
  // tried() list is read as the account of that search.
  qxtool::SearchWatch watch;
  int row = 0;
  const std::wstring path = game->SearchLegalPath(&row);
  // Without --explain the list stays empty, so the text output below goes straight to the result
  // line.
  const std::vector<qxtool::SearchWatch::Tried> tried =
      explain ? watch.tried() : std::vector<qxtool::SearchWatch::Tried>();
  if (args.Json()) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("path", path);
    w.Member("row", row);
    if (explain) {
      w.Key("tried");
      w.BeginArray();
      for (const qxtool::SearchWatch::Tried& t : tried) {
        w.BeginObject();
        w.Member("row", t.row);
        w.Member("place", winport::text::Utf8ToWide(qxtool::PlaceName(t.row)));
        w.Member("candidate", t.candidate);
        w.Member("reason", winport::text::Utf8ToWide(qxtool::CheckReason(t.check)));
        w.EndObject();
      }
      w.EndArray();
    }
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    // One line a place: a place that tried more than one candidate (the recent updaters) lists
    // them in the order tried.
    for (size_t i = 0; i < tried.size();) {
      // The inner loop advances |i| past the neighbouring entries of one row, which is why the
      // outer loop has no step. Rows 1, 1, 4 give two lines: the first pass takes entries 0 and 1,
      // the second takes entry 2. The first entry always matches its own row, so each pass moves
      // on. Entries of one row that were not adjacent would print as separate lines.
      const int place = tried[i].row;
      std::string what;
      for (; i < tried.size() && tried[i].row == place; ++i) {
        const qxtool::SearchWatch::Tried& t = tried[i];
        // An empty candidate matters only while nothing else is known of the place. An empty one
        // followed by A ends as "A rejected: ..." since the placeholder is cleared below; A
        // followed by an empty one keeps A's text alone.
        if (t.candidate.empty()) {
          if (what.empty()) what = "no candidate";
          continue;
        }
        if (what == "no candidate") what.clear();
        if (!what.empty()) what += "; ";
        what += U8(t.candidate) + (t.check == CGameInfo::PathCheck::kAccepted
                                       ? std::string(" accepted")
                                       : std::string(" rejected: ") + qxtool::CheckReason(t.check));
      }
      std::printf("place %2d (%s): %s\n", place, qxtool::PlaceName(place), what.c_str());
    }
    if (row) {
      std::printf("found at place %d: %s\n", row, U8(path).c_str());
    } else {
      std::printf("not found\n");
    }
  }
  // The row decides, not the path: 0 means that no place accepted a folder.
  return row ? qxtool::kExitOk : qxtool::kExitNotFound;
}

void HelpScan(FILE* out) {
  std::fprintf(out,
               "usage: qxtool scan [--json] --gamelist FILE\n"
               "\n"
               "Reads FILE as the game list and, for every game of it, checks the saved install path\n"
               "(\"InstallPath\" of \"GameSettings.ini\") and, when that is not accepted, runs the install\n"
               "search, over the current settings (QX_PLATFORM_ROOT and the other folders). Prints the table\n"
               "of games that qxmain games --table and install-demo print too: id, name, installed, version,\n"
               "path, and how it was found or, for a game not installed, the last candidate folder rejected\n"
               "and why. Saves nothing. With --json\n"
               "{\"games\": [{id, name, installed, found_by, row, path, version, rejected}, ...]}.\n\n");
  // Status 4 is not listed, as scan takes no id that could be unknown.
  qxtool::PrintExitCodes(out, {0, 1, 2, 3});
}

// Takes the ids that BuildRegistry collected and settles each game in two steps: the saved install
// path first, then the full search if that path is not accepted. Table rows are printed as each
// game is done, while the JSON text is gathered and printed once after the loop.
int RunScan(const std::vector<std::string>& words) {
  qxtool::Args args;
  unsigned id = 0;
  if (int rc = ParseGameArgs("scan", words, false, false, &args, &id)) return rc;
  if (!args.Operands().empty()) return qxtool::UsageError("scan", "unexpected argument " + args.Operands()[0]);
  std::vector<unsigned> ids;
  if (int rc = qxtool::BuildRegistry(args.Value("gamelist"), &ids)) return rc;
  qxtool::JsonWriter w;
  if (args.Json()) {
    w.BeginObject();
    w.Key("games");
    w.BeginArray();
  } else {
    qxpeer::PrintGameTableHeader();
  }
  // One watch serves the whole loop, so it is cleared before each search; otherwise LastRejection
  // could give a game the folder rejected for an earlier one.
  qxtool::SearchWatch watch;
  for (unsigned game_id : ids) {
    CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(game_id);
    // Passes over an id without a usable record, and a record whose list entry carries a different
    // id, which would otherwise be shown under the wrong number.
    if (!game || !game->game_list_info_ || game->game_list_info_->Id != game_id) continue;
    std::string found_by;
    std::string why;  // for a game not installed: the last candidate rejected, and why
    std::wstring path = CSingleton<CGameSettings>::Instance().GetGameInstallPath(game_id);
    int row = 0;
    // With no saved path the check is not called at all; kEmptyPath merely sends the game on to
    // the search.
    const CGameInfo::PathCheck saved =
        path.empty() ? CGameInfo::PathCheck::kEmptyPath : game->CheckGamePathDetailed(path);
    if (saved == CGameInfo::PathCheck::kAccepted) {
      found_by = "saved install path";
    } else {
      watch.Clear();
      // The search result overwrites |path|, but the saved folder may still be needed below to
      // explain the rejection.
      const std::wstring saved_path = path;
      path = game->SearchLegalPath(&row);
      if (row) {
        found_by = GameSearchStrategy::FoundByText(row);
      } else {
        // The search's last rejected folder comes first. The saved path and its reason are used
        // only when the search rejected nothing, and with no saved path either, |why| stays empty.
        why = watch.LastRejection();
        if (why.empty() && !saved_path.empty()) why = U8(saved_path) + ": " + qxtool::CheckReason(saved);
      }
    }
    // Installed means that |found_by| has text, so FoundByText must not return an empty string for
    // a nonzero row. A game accepted at its saved path is installed with row 0, so row 0 alone
    // does not mean "not found".
    const bool installed = !found_by.empty();
    if (!installed) path.clear();
    // Read after the check or search above, and left empty for a game that is not installed,
    // whatever cur_version_ holds.
    const std::wstring version = installed ? game->cur_version_.wide() : std::wstring();
    if (args.Json()) {
      w.BeginObject();
      w.Member("id", game_id);
      w.Member("name", game->game_list_info_->Name);
      w.Member("installed", installed);
      w.Member("found_by", winport::text::Utf8ToWide(found_by));
      w.Member("row", row);
      w.Member("path", path);
      w.Member("version", version);
      w.Member("rejected", winport::text::Utf8ToWide(why));
      w.EndObject();
    } else {
      qxpeer::GameTableRow table_row;
      table_row.id = game_id;
      table_row.name = U8(game->game_list_info_->Name);
      table_row.installed = installed;
      table_row.version = U8(version);
      table_row.path = U8(path);
      table_row.found_by = found_by;
      table_row.why_not = why;
      qxpeer::PrintGameTableRow(table_row);
    }
  }
  if (args.Json()) {
    w.EndArray();
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  }
  // Finding no installed game is still a success; only bad arguments or a registry that could not
  // be built end the scan with another status.
  return qxtool::kExitOk;
}

// The constant exists for its initialiser: RegisterCommand runs during static initialisation and
// ties the command's name to its run and help functions, so no central table here lists them.
const bool kCheckPathRegistered = qxcli::RegisterCommand(
    {"check-path", "tell whether and why a folder is recognised as a game", RunCheckPath, HelpCheckPath});
const bool kSearchRegistered =
    qxcli::RegisterCommand({"search", "run the install search for one game", RunSearch, HelpSearch});

}  // namespace

QX_COMMAND(scan, "find which games of a list are installed here", RunScan, HelpScan);
