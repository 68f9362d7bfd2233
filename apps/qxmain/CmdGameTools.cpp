// qxmain repair ID | gray-finish ID: the host commands on one game's repair tool and gray update.
#include <cstdio>
#include <string>

#include "Command.h"
#include "HostCommand.h"

namespace qxmain {
namespace {

// Here cmd is both the word that heads usage errors and the host command sent to the service, so a
// caller's string cannot be changed for the sake of the messages alone.
int RunOnGame(const char* cmd, const std::vector<std::string>& args) {
  qxcli::Args a;
  if (!ParseArgs(cmd, args, {}, &a)) return kExitUsage;
  unsigned int id = 0;
  // The count is tested first, so Operands()[0] is read only when it exists. "repair 12" sends
  // game_client_id 12; "repair", "repair 1 2" and "repair abc" all end in the usage error.
  if (a.Operands().size() != 1 || !qxcli::ParseNumber(a.Operands()[0], &id)) {
    return UsageError(cmd, "one game client id is needed");
  }
  ServiceRequest request = HostCommandRequest(cmd);
  request.json["game_client_id"] = id;
  return PerformRequest(request);
}

// PerformRequest waits for the service's answer to the command, not for the repair tool to end:
// exit code 0 means that the repair was accepted, not that it succeeded.
int RunRepair(const std::vector<std::string>& args) { return RunOnGame("repair", args); }
int RunGrayFinish(const std::vector<std::string>& args) { return RunOnGame("gray-finish", args); }

void HelpRepair(FILE* out) {
  std::fprintf(out,
               "usage: qxmain repair ID\n\n"
               "Asks the service to run game ID's repair tool (\"RepairProcess\" of its record, in the\n"
               "game's folder) and to watch it: the answer says {\"repair_running\": 1}; its end comes as a\n"
               "notification of event 529. Meanwhile \"run\" and \"update\" of the game are refused.\n");
}
void HelpGrayFinish(FILE* out) {
  std::fprintf(out,
               "usage: qxmain gray-finish ID\n\n"
               "Tells the service that game ID's gray update finished: it reports that to the gray\n"
               "server with the game's gray id (answer {\"gray_id\": N}); refused while the game has no\n"
               "gray grant.\n");
}

}  // namespace
}  // namespace qxmain

QX_COMMAND(repair, "run a game's repair tool", qxmain::RunRepair, qxmain::HelpRepair);
QX_COMMAND_NAMED(gray_finish, "gray-finish", "report that a game's gray update finished", qxmain::RunGrayFinish,
                     qxmain::HelpGrayFinish);
