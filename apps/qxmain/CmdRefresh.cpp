// qxmain refresh: the service fetches its game list again and derives every install state anew.
#include <cstdio>

#include "Command.h"
#include "HostCommand.h"

namespace qxmain {
namespace {

int RunRefresh(const std::vector<std::string>& args) {
  if (!NoArguments("refresh", args)) return kExitUsage;
  return PerformRequest(HostCommandRequest("refresh"));
}

void HelpRefresh(FILE* out) {
  std::fprintf(out,
               "usage: qxmain refresh\n\n"
               "Asks the service to fetch the server game list again (host command \"refresh\"); when it\n"
               "arrives the service rebuilds its games and derives every install state anew, and the\n"
               "main client gets the notification of event 519.\n");
}

}  // namespace
}  // namespace qxmain

QX_COMMAND(refresh, "fetch the service's game list again", qxmain::RunRefresh, qxmain::HelpRefresh);
