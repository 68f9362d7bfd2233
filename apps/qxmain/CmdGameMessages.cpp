// qxmain to-game | to-my-games | to-all-games | games-login: a message of the main client for
// games, which the service routes (host commands "msg-..." and "games-login"). The three message
// commands share one form, so they live together: the message number, a target, the values.
#include <cstdio>
#include <string>

#include "Command.h"
#include "HostCommand.h"

namespace qxmain {
namespace {

// |kind|: "to-game" takes a target, "to-all-games" --unlogged, "to-my-games" neither.
int RunMessage(const char* cmd, const std::vector<std::string>& args) {
  // A std::string is needed for the comparisons below: == on two const char* would compare
  // addresses, not the text.
  const std::string kind = cmd;
  // For "to-game" this is only a start value: the target table further down replaces both
  // json["cmd"] and request.command before anything is sent.
  ServiceRequest request = HostCommandRequest(kind == "to-my-games" ? "msg-my-games" : "msg-all-games");
  ProtoValue& json = request.json;
  // The option list depends on the command, so an option that belongs to one of the other two
  // message commands is not in the list that ParseArgs gets.
  std::vector<qxcli::Option> options = {{"msg-no", 1}};
  if (kind == "to-all-games") options.push_back({"unlogged", 0});
  if (kind == "to-game") {
    for (const char* name : {"game", "all-of", "process", "svr", "role", "agent"}) options.push_back({name, 1});
  }
  qxcli::Args a;
  if (!ParseArgs(cmd, args, options, &a)) return kExitUsage;
  std::string error;
  unsigned int n = 0;
  // Presence is tested apart from the number's form, so that a missing --msg-no gets a sentence of
  // its own.
  if (!a.Has("msg-no")) return UsageError(cmd, "--msg-no is needed");
  if (!a.Number("msg-no", &n, &error, 0u, 0xFFFFFFFFu, true)) return UsageError(cmd, error);
  json["msg_no"] = n;
  if (a.Has("unlogged")) json["only_without_record"] = 1;
  std::string target;
  // Finds which option names the target and refuses a second one: "--game 5 --process 7" stops at
  // the second. --svr and --role are passed over because they narrow a target and name none. For
  // the other two commands target stays empty, as these options are not in their lists.
  for (const std::string& given : a.Given()) {
    if (given != "--game" && given != "--all-of" && given != "--process" && given != "--agent") continue;
    if (!target.empty()) return UsageError(cmd, "one target only");
    target = given;
  }
  // Here n serves again as scratch space, which is fine because msg_no has already been stored.
  // The name given to --agent is no number, so it is handled after the loop.
  for (const char* name : {"game", "all-of", "process", "svr", "role"}) {
    if (!a.Has(name)) continue;
    if (!a.Number(name, &n, &error)) return UsageError(cmd, error);
    const std::string option = name;
    // --game and --all-of both land in "game_id"; they cannot overwrite each other because the
    // loop above lets one target through. "--game 12 --svr 3" gives game_id 12 and svr_id 3.
    json[option == "process" ? "process_number"
         : option == "svr"   ? "svr_id"
         : option == "role"  ? "role_id"
                             : "game_id"] = n;
  }
  if (a.Has("agent")) json["agent_name"] = a.Value("agent");
  ProtoValue values(ProtoValue::arrayValue);
  for (const std::string& v : a.Operands()) {
    // A word that does not parse as a number is no error here, it travels as text. The order of
    // the words is kept: "7 abc" becomes [7, "abc"].
    if (qxcli::ParseNumber(v, &n)) {
      values.append(n);
    } else {
      values.append(v);
    }
  }
  if (kind == "to-game") {
    // This check must come before the request is sent: without a target the command would still be
    // "msg-all-games" from the start value, and a message meant for one game would go to all of
    // them.
    if (target.empty()) return UsageError(cmd, "a target is needed: --game, --all-of, --agent or --process");
    // Maps the target option to the host command. Since --game and --all-of fill the same field,
    // the command alone tells the service whether the first match or every match is meant. An
    // option added to the target loop above needs a row here too, or the start value stays in
    // place.
    static const struct {
      const char* option;
      const char* command;
    } kTargets[] = {{"--game", "msg-game"}, {"--all-of", "msg-game-id"}, {"--agent", "msg-agent"},
                    {"--process", "msg-process"}};
    for (const auto& t : kTargets) {
      if (target == t.option) json["cmd"] = t.command;
    }
    // HostCommandRequest set the command and json["cmd"] to the same word; after the change above
    // they have to be brought together again, since request.command is the name that the "sent",
    // "error" and "no_answer" lines show.
    request.command = json["cmd"].bin();
  }
  // Set even when no VALUE was given, so the request then carries an empty array and not a missing
  // field.
  json["values"] = values;
  return PerformRequest(request);
}

// The word passed on selects the branches in RunMessage and heads its usage errors, so it must
// match both the strings compared there and the name registered below.
int RunToGame(const std::vector<std::string>& args) { return RunMessage("to-game", args); }
int RunToMyGames(const std::vector<std::string>& args) { return RunMessage("to-my-games", args); }
int RunToAllGames(const std::vector<std::string>& args) { return RunMessage("to-all-games", args); }

int RunGamesLogin(const std::vector<std::string>& args) {
  // NoArguments has already printed the error when it returns false, so only the exit code is left
  // to give.
  if (!NoArguments("games-login", args)) return kExitUsage;
  return PerformRequest(HostCommandRequest("games-login"));
}

// The three message helps take this text as the argument of their final %s, not as part of the
// format, so a percent sign in it would print as it stands.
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

// The name is given as a separate string because "to-game" has a hyphen and could not be a C++
// identifier.
QX_COMMAND_NAMED(to_game, "to-game", "a message for one game, or the games of a game id", qxmain::RunToGame,
                     qxmain::HelpToGame);
QX_COMMAND_NAMED(to_my_games, "to-my-games", "a message for the signed-in user's games", qxmain::RunToMyGames,
                     qxmain::HelpToMyGames);
QX_COMMAND_NAMED(to_all_games, "to-all-games", "a message for every game", qxmain::RunToAllGames,
                     qxmain::HelpToAllGames);
QX_COMMAND_NAMED(games_login, "games-login", "ask every game that has not logged in to log in",
                     qxmain::RunGamesLogin, qxmain::HelpGamesLogin);
