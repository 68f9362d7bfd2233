// qxmain games [--table]: the service's games with their install state, path and versions.
#include <cstdio>
#include <string>

#include "Command.h"
#include "GameTable.h"
#include "HostCommand.h"
#include "PeerSupport.h"

namespace qxmain {
namespace {

std::string Text(const ProtoValue& v) { return v.bin(); }

// The answer as a plain table; what went wrong as a sentence on standard error.
void PrintTable(const ProtoValue& line) {
  const std::string event = line["event"].bin();
  if (event == "error") {
    std::fprintf(stderr, "qxmain: games: %s\n", Text(line["error"]).c_str());
    return;
  }
  if (event == "no_answer") {
    std::fprintf(stderr, "qxmain: games: the service did not answer in time\n");
    return;
  }
  if (event != "json") return;  // "sent", "handed": nothing a reader of the table needs
  const ProtoValue& answer = line["json"];
  if (answer["ok"].integer() != 1) {
    std::fprintf(stderr, "qxmain: games: the service refused: %s\n", Text(answer["error"]).c_str());
    return;
  }
  // The table of every program, with the service's own two columns after it.
  qxpeer::PrintGameTableHeader("latest      running");
  const ProtoValue& games = answer["result"];
  for (size_t i = 0; i < games.size(); ++i) {
    const ProtoValue& g = games.at(i);
    qxpeer::GameTableRow row;
    row.id = static_cast<unsigned int>(g["game_client_id"]);
    row.name = Text(g["name"]);
    row.installed = g["installed"].integer() != 0;
    row.version = Text(g["version"]);
    row.path = Text(g["path"]);
    row.found_by = Text(g["found_by"]);
    row.why_not = Text(g["rejected"]);
    char extra[64];
    std::snprintf(extra, sizeof extra, "%-11s %s", Text(g["latest_version"]).empty() ? "-" : Text(g["latest_version"]).c_str(),
                  g["running"].integer() ? "yes" : "no");
    qxpeer::PrintGameTableRow(row, extra);
  }
  std::fflush(stdout);
}

int RunGames(const std::vector<std::string>& args) {
  ServiceRequest request = HostCommandRequest("games");
  // A large catalogue comes in pages; they are printed as one answer.
  request.paged = true;
  qxcli::Args a;
  if (!ParseArgs("games", args, {{"table", 0}}, &a)) return kExitUsage;
  if (!a.Operands().empty()) return UsageError("games", "bad argument " + a.Operands()[0]);
  if (a.Has("table")) request.print = PrintTable;
  return PerformRequest(request);
}

void HelpGames(FILE* out) {
  std::fprintf(out,
               "usage: qxmain games [--table]\n\n"
               "Asks the service for its games (host command \"games\") and prints the answer (0x180):\n"
               "each game's id, name, install state, path, installed and latest version, and whether it\n"
               "runs. A large catalogue is asked for page by page and printed as one answer. --table\n"
               "prints a plain table instead of the JSON lines.\n");
}

}  // namespace
}  // namespace qxmain

QX_COMMAND(games, "the service's games and their install state", qxmain::RunGames, qxmain::HelpGames);
