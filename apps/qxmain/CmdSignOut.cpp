// qxmain signout: the user signed out (0x106).
#include "Command.h"
#include "ServiceLink.h"
#include "QXAgent/Protocol.h"

namespace qxmain {
namespace {

int RunSignOut(const std::vector<std::string>& args) {
  if (!NoArguments("signout", args)) return kExitUsage;
  // The request carries no uid or account, only the protocol number: whoever is signed in at the
  // service is signed out. As with signin, no answer is awaited, so success means delivery.
  ServiceRequest request;
  request.command = "signout";
  request.json["ui32ProtocolNum"] = QXMAIN_SIGN_OUT;
  return PerformRequest(request);
}

void HelpSignOut(FILE* out) {
  std::fprintf(out,
               "usage: qxmain signout\n\n"
               "Tells the service that the user signed out (0x106); it clears the shared values of the\n"
               "signed-in user. Without a running \"qxmain watch\", leaving ends the service's session.\n");
}

}  // namespace
}  // namespace qxmain

QX_COMMAND(signout, "the user signed out (0x106)", qxmain::RunSignOut, qxmain::HelpSignOut);
