// qxmain refresh: the service rebuilds its game list and derives every install state again.
#include <cstdio>

#include "Command.h"
#include "HostCommand.h"

namespace qxmain {
namespace {

int RunRefresh(const std::vector<std::string>& args) {
  if (!args.empty()) return kExitUsage;
  return PerformRequest(HostCommandRequest("refresh"));
}

void HelpRefresh(FILE* out) {
  std::fprintf(out,
               "usage: qxmain refresh\n\n"
               "Asks the service to rebuild its game list and derive every game's install state again;\n"
               "the answer's result is the number of games.\n");
}

}  // namespace
}  // namespace qxmain

QXMAIN_COMMAND(refresh, "rebuild the service's game list", qxmain::RunRefresh, qxmain::HelpRefresh);
