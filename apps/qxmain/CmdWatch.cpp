// qxmain watch: stay registered as the main client and print every message from the service.
#include "Command.h"
#include "ServiceLink.h"

namespace qxmain {
namespace {

int RunWatchCommand(const std::vector<std::string>& args) {
  if (!NoArguments("watch", args)) return kExitUsage;
  // Blocks in the message loop until a stop signal, and fails at once if another process holds the
  // agent name. Holding that name is what makes the other commands work through this process:
  // their own registration comes back as a duplicate, and the text they registered with brings
  // their request here.
  return RunWatch();
}

void HelpWatch(FILE* out) {
  std::fprintf(out,
               "usage: qxmain watch\n\n"
               "Registers \"su_qx_name_\" and stays until SIGTERM or SIGINT, printing every message that\n"
               "arrives as one JSON line: {\"event\":\"json\",\"json\":{...}} for 0x9601,\n"
               "{\"event\":\"forward\",\"msg_no\":N,\"sender\":NAME,\"values\":[...]} for a forwarded message,\n"
               "{\"event\":\"msg\",...} for anything else. Other qxmain commands run meanwhile hand their\n"
               "work to it ({\"event\":\"handed\",...}). Leaving ends the service's session.\n");
}

}  // namespace
}  // namespace qxmain

QX_COMMAND(watch, "stay registered and print every message from the service", qxmain::RunWatchCommand,
               qxmain::HelpWatch);
