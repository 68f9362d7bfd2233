// qxmain send: a JSON object for the host (0x100), optionally waiting for an answer.
#include "Command.h"
#include "QXCommonLib/JsonConvertor.h"
#include "ServiceLink.h"
#include "QXAgent/Protocol.h"

namespace qxmain {
namespace {

int RunSend(const std::vector<std::string>& args) {
  ServiceRequest request;
  request.command = "send";
  qxcli::Args a;
  if (!ParseArgs("send", args, {{"await", 1}, {"wait-ms", 1}}, &a)) return kExitUsage;
  // --await may be repeated, and the numbers are alternatives: the first answer whose protocol
  // number is in the list completes the request, and later ones are not waited for.
  for (const std::string& v : a.Values("await")) {
    unsigned int n = 0;
    if (!qxcli::ParseNumber(v, &n)) return UsageError("send", "--await: " + qxcli::NotANumber(v, 0, 0xFFFFFFFFu));
    request.await.push_back(n);
  }
  std::string error;
  // Number gets the field of the request itself, so leaving --wait-ms out keeps the default wait
  // already in it.
  if (!a.Number("wait-ms", &request.wait_ms, &error)) return UsageError("send", error);
  if (a.Operands().size() != 1) {
    return UsageError("send", a.Operands().empty() ? "a JSON object is needed" : "one JSON object only");
  }
  // Valid JSON is not enough: "[1,2]" parses but is refused, because the protocol number has to be
  // set as a member of an object.
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(a.Operands()[0], request.json) || !request.json.isObject()) {
    return UsageError("send", "not a JSON object: " + a.Operands()[0]);
  }
  // Must follow the parsing, which fills request.json; a "ui32ProtocolNum" in the user's own JSON
  // is overwritten here.
  request.json["ui32ProtocolNum"] = QXMAIN_HOST_MSG;
  // Without --await the request is finished as soon as the service has taken the message.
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

QX_COMMAND(send, "a JSON object for the host (0x100)", qxmain::RunSend, qxmain::HelpSend);
