// qxmain run|stop|update|shortcuts|folder ID: the host commands on one game. They share one form,
// so they live together: the game client id, and for "run" the login digest and extra arguments.
#include <cstdio>
#include <string>

#include "Command.h"
#include "HostCommand.h"
#include "PeerSupport.h"

namespace qxmain {
namespace {

// Carries out all five commands. Each argument is checked before PerformRequest is called, so a
// usage error returns kExitUsage and nothing reaches the service. |cmd| serves both as the prefix
// of the error texts and as the "cmd" value of the request.
int RunAction(const char* cmd, const std::vector<std::string>& args, bool takes_run_options) {
  unsigned int id = 0;
  if (args.empty()) {
    std::fprintf(stderr, "qxmain %s: a game client id is needed (see --help)\n", cmd);
    return kExitUsage;
  }
  // ParseUint both checks the text and fills |id|, so |id| must not be used before this test has
  // passed.
  if (!qxpeer::ParseUint(args[0], id)) {
    std::fprintf(stderr, "qxmain %s: %s is not a game client id (a number, see \"qxmain games\")\n", cmd,
                 args[0].c_str());
    return kExitUsage;
  }
  ServiceRequest request = HostCommandRequest(cmd);
  request.json["game_client_id"] = id;
  // Options start after the id and come in pairs. "run 7 --psw-md5 D" has size 3: i = 1 finds its
  // value at index 2, then i = 3 ends the loop. Without D the size is 2, so i + 1 >= 2 gives the
  // usage error. For the commands other than run, takes_run_options is false and the first
  // argument after the id is refused.
  for (size_t i = 1; i < args.size(); i += 2) {
    if (!takes_run_options || i + 1 >= args.size() || (args[i] != "--psw-md5" && args[i] != "--args")) {
      std::fprintf(stderr, "qxmain %s: bad argument %s (see --help)\n", cmd, args[i].c_str());
      return kExitUsage;
    }
    // The loop's test let just two names through, so whatever is not "--psw-md5" is "--args" here.
    // A repeated option replaces the earlier value.
    request.json[args[i] == "--psw-md5" ? "strPswMd5" : "args"] = args[i + 1];
  }
  // HostCommandRequest sets refusal_fails, so an answer with "ok": 0 ends in kExitRefused, not
  // kExitOk.
  return PerformRequest(request);
}

int RunRun(const std::vector<std::string>& args) { return RunAction("run", args, true); }
int RunStop(const std::vector<std::string>& args) { return RunAction("stop", args, false); }
int RunUpdate(const std::vector<std::string>& args) { return RunAction("update", args, false); }
int RunShortcuts(const std::vector<std::string>& args) { return RunAction("shortcuts", args, false); }
int RunFolder(const std::vector<std::string>& args) { return RunAction("folder", args, false); }

void HelpRun(FILE* out) {
  std::fprintf(out,
               "usage: qxmain run ID --psw-md5 DIGEST [--args TEXT]\n\n"
               "Asks the service to run game ID for the signed-in user (see \"qxmain signin\"): it\n"
               "registers a run-game token with the account and DIGEST, watches the game's processes\n"
               "and starts it with the token (and TEXT as further arguments). Prints the answer.\n");
}
void HelpStop(FILE* out) { std::fprintf(out, "usage: qxmain stop ID\n\nAsks the service to end game ID's processes.\n"); }
void HelpUpdate(FILE* out) {
  std::fprintf(out, "usage: qxmain update ID\n\nAsks the service to check game ID's update now.\n");
}
void HelpShortcuts(FILE* out) {
  std::fprintf(out, "usage: qxmain shortcuts ID\n\nAsks the service to make game ID's shortcuts anew.\n");
}
void HelpFolder(FILE* out) {
  std::fprintf(out, "usage: qxmain folder ID\n\nAsks the service to show game ID's folder in the file manager.\n");
}

}  // namespace
}  // namespace qxmain

QXMAIN_COMMAND(run, "run a game for the signed-in user", qxmain::RunRun, qxmain::HelpRun);
QXMAIN_COMMAND(stop, "end a game's processes", qxmain::RunStop, qxmain::HelpStop);
QXMAIN_COMMAND(update, "check a game's update now", qxmain::RunUpdate, qxmain::HelpUpdate);
QXMAIN_COMMAND(shortcuts, "make a game's shortcuts anew", qxmain::RunShortcuts, qxmain::HelpShortcuts);
QXMAIN_COMMAND(folder, "show a game's folder", qxmain::RunFolder, qxmain::HelpFolder);
