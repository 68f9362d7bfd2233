// qxmain send: a JSON object for the host (0x100), optionally waiting for an answer.
#include "Command.h"
#include "PeerSupport.h"
#include "QXCommonLib/JsonConvertor.h"
#include "ServiceLink.h"
#include "QXAgent/Protocol.h"

namespace qxmain {
namespace {

int RunSend(const std::vector<std::string>& args) {
  ServiceRequest request;
  request.command = "send";
  bool have_json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    unsigned int n = 0;
    if (args[i] == "--await" && i + 1 < args.size() && qxpeer::ParseUint(args[i + 1], n)) {
      request.await.push_back(n);
      ++i;
    } else if (args[i] == "--wait-ms" && i + 1 < args.size() && qxpeer::ParseUint(args[i + 1], n)) {
      request.wait_ms = n;
      ++i;
    } else if (!have_json && ProtoValueJsonConvertor::JsonStr2ProtoValue(args[i], request.json) &&
               request.json.isObject()) {
      have_json = true;
    } else {
      std::fprintf(stderr, "qxmain send: bad argument (see --help)\n");
      return kExitUsage;
    }
  }
  if (!have_json) {
    std::fprintf(stderr, "qxmain send: a JSON object is needed (see --help)\n");
    return kExitUsage;
  }
  request.json["ui32ProtocolNum"] = QXMAIN_HOST_MSG;
  return PerformRequest(request);
}

void HelpSend(FILE* out) {
  std::fprintf(out,
               "usage: qxmain send JSON [--await PROTOCOL]... [--wait-ms MS]\n\n"
               "Sends the JSON object to the service for its host (0x100; \"ui32ProtocolNum\" is set to\n"
               "256). With --await, waits up to MS milliseconds (default 3000) for a 0x9601 answer of one\n"
               "of those protocol numbers and prints it ({\"event\":\"json\",...}; exit code 3 when none\n"
               "came). Without a running \"qxmain watch\", leaving ends the service's session.\n");
}

}  // namespace
}  // namespace qxmain

QXMAIN_COMMAND(send, "a JSON object for the host (0x100)", qxmain::RunSend, qxmain::HelpSend);
