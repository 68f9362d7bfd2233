// qxmain games [--table]: the service's games with their install state, path and versions.
#include <cstdio>
#include <string>

#include "Command.h"
#include "HostCommand.h"
#include "PeerSupport.h"

namespace qxmain {
namespace {

std::string Text(const ProtoValue& v) { return v.bin(); }

// The answer as a plain table; what went wrong as a sentence on standard error.
void PrintTable(const ProtoValue& line) {
  const std::string event = line["event"].bin();
  if (event == "error") {
    std::fprintf(stderr, "qxmain games: %s\n", Text(line["error"]).c_str());
    return;
  }
  if (event == "no_answer") {
    std::fprintf(stderr, "qxmain games: the service did not answer in time\n");
    return;
  }
  if (event != "json") return;  // "sent", "handed": nothing a reader of the table needs
  const ProtoValue& answer = line["json"];
  if (answer["ok"].integer() != 1) {
    std::fprintf(stderr, "qxmain games: the service refused: %s\n", Text(answer["error"]).c_str());
    return;
  }
  std::printf("%-6s %-20s %-9s %-8s %-10s %-7s %-24s %s\n", "id", "name", "installed", "version", "latest",
              "running", "path", "found by, or why not installed");
  const ProtoValue& games = answer["result"];
  for (size_t i = 0; i < games.size(); ++i) {
    const ProtoValue& g = games.at(i);
    const std::string how = g["installed"].integer() ? Text(g["found_by"]) : Text(g["rejected"]);
    std::printf("%-6u %-20s %-9s %-8s %-10s %-7s %-24s %s\n", static_cast<unsigned int>(g["game_client_id"]),
                Text(g["name"]).c_str(), g["installed"].integer() ? "yes" : "no", Text(g["version"]).c_str(),
                Text(g["latest_version"]).empty() ? "-" : Text(g["latest_version"]).c_str(),
                g["running"].integer() ? "yes" : "no", Text(g["path"]).empty() ? "-" : Text(g["path"]).c_str(),
                how.empty() ? "-" : how.c_str());
  }
  std::fflush(stdout);
}

int RunGames(const std::vector<std::string>& args) {
  ServiceRequest request = HostCommandRequest("games");
  // A large catalogue comes in pages; they are printed as one answer.
  request.paged = true;
  if (args.size() == 1 && args[0] == "--table") {
    request.print = PrintTable;
  } else if (!args.empty()) {
    std::fprintf(stderr, "qxmain games: bad argument %s (see --help)\n", args[0].c_str());
    return kExitUsage;
  }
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

QXMAIN_COMMAND(games, "the service's games and their install state", qxmain::RunGames, qxmain::HelpGames);
