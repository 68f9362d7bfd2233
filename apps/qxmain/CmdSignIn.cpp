// qxmain signin: a user signed in (0x104 with "state", "uid", "account").
#include "Command.h"
#include "ServiceLink.h"
#include "QXAgent/Protocol.h"

namespace qxmain {
namespace {

int RunSignIn(const std::vector<std::string>& args) {
  ServiceRequest request;
  request.command = "signin";
  request.json["ui32ProtocolNum"] = QXMAIN_SIGN_IN;
  qxcli::Args a;
  if (!ParseArgs("signin", args, {{"uid", 1}, {"account", 1}, {"state", 1}}, &a)) return kExitUsage;
  // These values stand when an option is left out. That is meant for state, where 1 is the
  // default; for uid the presence check below stops the command before the 0 could be sent.
  unsigned int uid = 0, state = 1;
  std::string error;
  if (!a.Number("uid", &uid, &error) || !a.Number("state", &state, &error)) return UsageError("signin", error);
  if (!a.Operands().empty()) return UsageError("signin", "unexpected argument " + a.Operands()[0]);
  // Asks whether the options were given instead of looking at their values, since a uid of 0 would
  // not show whether --uid was missing.
  if (!a.Has("uid") || !a.Has("account")) return UsageError("signin", "--uid and --account are needed");
  const std::string& account = a.Value("account");
  request.json["state"] = state;
  request.json["uid"] = uid;
  request.json["account"] = account;
  // No awaited protocol is set, so this ends once the message is delivered: exit code 0 says that
  // the service took it, not that the shared values are already published.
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

QX_COMMAND(signin, "a user signed in (0x104)", qxmain::RunSignIn, qxmain::HelpSignIn);
