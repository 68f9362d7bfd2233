// qxmain signin: a user signed in (0x104 with "state", "uid", "account").
#include "Command.h"
#include "PeerSupport.h"
#include "ServiceLink.h"
#include "QXAgent/Protocol.h"

namespace qxmain {
namespace {

int RunSignIn(const std::vector<std::string>& args) {
  ServiceRequest request;
  request.command = "signin";
  request.json["ui32ProtocolNum"] = QXMAIN_SIGN_IN;
  unsigned int uid = 0, state = 1;
  bool have_uid = false, have_account = false;
  std::string account;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return kExitUsage;
    const std::string& v = args[i + 1];
    if (args[i] == "--uid" && qxpeer::ParseUint(v, uid)) {
      have_uid = true;
    } else if (args[i] == "--account") {
      account = v;
      have_account = true;
    } else if (args[i] == "--state" && qxpeer::ParseUint(v, state)) {
    } else {
      std::fprintf(stderr, "qxmain signin: bad argument %s (see --help)\n", args[i].c_str());
      return kExitUsage;
    }
  }
  if (!have_uid || !have_account) {
    std::fprintf(stderr, "qxmain signin: --uid and --account are needed (see --help)\n");
    return kExitUsage;
  }
  request.json["state"] = state;
  request.json["uid"] = uid;
  request.json["account"] = account;
  return PerformRequest(request);
}

void HelpSignIn(FILE* out) {
  std::fprintf(out,
               "usage: qxmain signin --uid N --account A [--state S]\n\n"
               "Tells the service that user N signed in with account A (0x104; state S, default 1). The\n"
               "service publishes them as the shared values sv_im_state_, sv_im_uid_, sv_im_account_.\n"
               "Prints {\"event\":\"sent\",...}. Without a running \"qxmain watch\" this process is the main\n"
               "client only while it runs: after it leaves, the service finds the main client gone.\n");
}

}  // namespace
}  // namespace qxmain

QXMAIN_COMMAND(signin, "a user signed in (0x104)", qxmain::RunSignIn, qxmain::HelpSignIn);
