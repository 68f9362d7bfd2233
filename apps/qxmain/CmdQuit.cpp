// qxmain quit: the main client is leaving; the service is to exit (0x102).
#include "Command.h"
#include "ServiceLink.h"
#include "QXAgent/Protocol.h"

namespace qxmain {
namespace {

int RunQuit(const std::vector<std::string>& args) {
  if (!NoArguments("quit", args)) return kExitUsage;
  ServiceRequest request;
  request.command = "quit";
  request.json["ui32ProtocolNum"] = QXMAIN_QUIT;
  return PerformRequest(request);
}

void HelpQuit(FILE* out) {
  std::fprintf(out,
               "usage: qxmain quit\n\n"
               "Tells the service that the main client is leaving (0x102): the service exits, or, run\n"
               "with --keep-running (as the user unit runs it), ends the main client's session only.\n");
}

}  // namespace
}  // namespace qxmain

QX_COMMAND(quit, "the main client leaves; the service is to exit (0x102)", qxmain::RunQuit, qxmain::HelpQuit);
