// qxmain to-game | to-my-games | to-all-games | games-login: a message of the main client for
// games, which the service routes (host commands "msg-..." and "games-login"). The three message
// commands share one form, so they live together: the message number, a target, the values.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Command.h"
#include "HostCommand.h"
#include "PeerSupport.h"

namespace qxmain {
namespace {

// A message number, decimal or "0x" hexadecimal.
bool ParseNumber(const std::string& text, unsigned int& out) {
  if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) {
    if (text.size() > 10 || text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
    out = static_cast<unsigned int>(std::strtoul(text.c_str() + 2, nullptr, 16));
    return true;
  }
  return qxpeer::ParseUint(text, out);
}

int Usage(const char* cmd, const std::string& what) {
  std::fprintf(stderr, "qxmain %s: %s (see --help)\n", cmd, what.c_str());
  return kExitUsage;
}

// |kind|: "to-game" takes a target, "to-all-games" --unlogged, "to-my-games" neither.
int RunMessage(const char* cmd, const std::vector<std::string>& args) {
  const std::string kind = cmd;
  ServiceRequest request = HostCommandRequest(kind == "to-my-games" ? "msg-my-games" : "msg-all-games");
  ProtoValue& json = request.json;
  ProtoValue values(ProtoValue::arrayValue);
  bool have_number = false;
  std::string target;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    unsigned int n = 0;
    if (a == "--msg-no") {
      if (!has_value || !ParseNumber(args[++i], n)) return Usage(cmd, "--msg-no needs a number");
      json["msg_no"] = n;
      have_number = true;
    } else if (a == "--unlogged" && kind == "to-all-games") {
      json["only_without_record"] = 1;
    } else if (kind == "to-game" && (a == "--game" || a == "--all-of" || a == "--process")) {
      if (!has_value || !qxpeer::ParseUint(args[++i], n)) return Usage(cmd, a + " needs a number");
      if (!target.empty()) return Usage(cmd, "one target only");
      target = a;
      json[a == "--process" ? "process_number" : "game_id"] = n;
    } else if (kind == "to-game" && (a == "--svr" || a == "--role")) {
      if (!has_value || !qxpeer::ParseUint(args[++i], n)) return Usage(cmd, a + " needs a number");
      json[a == "--svr" ? "svr_id" : "role_id"] = n;
    } else if (kind == "to-game" && a == "--agent") {
      if (!has_value) return Usage(cmd, "--agent needs an agent name");
      if (!target.empty()) return Usage(cmd, "one target only");
      target = a;
      json["agent_name"] = args[++i];
    } else if (a.compare(0, 2, "--") == 0) {
      return Usage(cmd, "bad argument " + a);
    } else if (qxpeer::ParseUint(a, n)) {
      values.append(n);
    } else {
      values.append(a);
    }
  }
  if (!have_number) return Usage(cmd, "--msg-no is needed");
  if (kind == "to-game") {
    if (target.empty()) return Usage(cmd, "a target is needed: --game, --all-of, --agent or --process");
    static const struct {
      const char* option;
      const char* command;
    } kTargets[] = {{"--game", "msg-game"}, {"--all-of", "msg-game-id"}, {"--agent", "msg-agent"},
                    {"--process", "msg-process"}};
    for (const auto& t : kTargets) {
      if (target == t.option) json["cmd"] = t.command;
    }
    request.command = json["cmd"].bin();
  }
  json["values"] = values;
  return PerformRequest(request);
}

int RunToGame(const std::vector<std::string>& args) { return RunMessage("to-game", args); }
int RunToMyGames(const std::vector<std::string>& args) { return RunMessage("to-my-games", args); }
int RunToAllGames(const std::vector<std::string>& args) { return RunMessage("to-all-games", args); }

int RunGamesLogin(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage("games-login", "bad argument " + args[0]);
  return PerformRequest(HostCommandRequest("games-login"));
}

const char kValuesHelp[] =
    "N is a game message number (0x8000 to 0xffff, decimal or 0x..., not one of the game\n"
    "protocol's: 0x8001, 0x8002, 0x8003, 0x8007, 0x8008, 0x800b). Each VALUE goes as an unsigned\n"
    "32-bit value when it is a decimal number, else as a text. Prints the answer (0x180) with\n"
    "\"result\": {\"delivered\": 1 or 0}; a game prints what it received.\n";

void HelpToGame(FILE* out) {
  std::fprintf(out,
               "usage: qxmain to-game --msg-no N TARGET [VALUE]...\n\n"
               "Sends message N to games through the service. TARGET is one of:\n"
               "  --game GAMEID [--svr N] [--role N]  the first logged-in game of that game id whose\n"
               "                                      server and role (or the ones it moved to) match;\n"
               "                                      GAMEID 0: the signed-in user's games\n"
               "  --all-of GAMEID                     every logged-in game of that game id\n"
               "  --agent NAME                        the game agent NAME (su_rkgame_<n>_name_), logged\n"
               "                                      in or not\n"
               "  --process N                         the game agent of process number N\n\n%s",
               kValuesHelp);
}
void HelpToMyGames(FILE* out) {
  std::fprintf(out,
               "usage: qxmain to-my-games --msg-no N [VALUE]...\n\n"
               "Sends message N to every logged-in game of the signed-in user (the uid of \"qxmain\n"
               "signin\"). A game whose agent is gone loses its login record.\n\n%s",
               kValuesHelp);
}
void HelpToAllGames(FILE* out) {
  std::fprintf(out,
               "usage: qxmain to-all-games --msg-no N [--unlogged] [VALUE]...\n\n"
               "Sends message N to every game agent there is; with --unlogged only to those that have\n"
               "not logged in.\n\n%s",
               kValuesHelp);
}
void HelpGamesLogin(FILE* out) {
  std::fprintf(out,
               "usage: qxmain games-login\n\n"
               "Asks every game agent that has not logged in to log in (0x8002). Prints the answer\n"
               "with \"result\": {\"delivered\": 1 or 0}.\n");
}

}  // namespace
}  // namespace qxmain

QXMAIN_COMMAND_NAMED(to_game, "to-game", "a message for one game, or the games of a game id", qxmain::RunToGame,
                     qxmain::HelpToGame);
QXMAIN_COMMAND_NAMED(to_my_games, "to-my-games", "a message for the signed-in user's games", qxmain::RunToMyGames,
                     qxmain::HelpToMyGames);
QXMAIN_COMMAND_NAMED(to_all_games, "to-all-games", "a message for every game", qxmain::RunToAllGames,
                     qxmain::HelpToAllGames);
QXMAIN_COMMAND_NAMED(games_login, "games-login", "ask every game that has not logged in to log in",
                     qxmain::RunGamesLogin, qxmain::HelpGamesLogin);
