/*
 * Builds the common form of a host command: one word names it in both JSON and output, and a
 * refusal changes the exit code.
 */
#include "HostCommand.h"
#include "QXAgent/Protocol.h"

namespace qxmain {

ServiceRequest HostCommandRequest(const std::string& cmd) {
  ServiceRequest request;
  request.command = cmd;
  request.json["ui32ProtocolNum"] = QXMAIN_HOST_MSG;
  request.json["cmd"] = cmd;
  request.await = {kHostCommandAnswer};
  request.wait_ms = 10000;
  request.refusal_fails = true;
  return request;
}

}  // namespace qxmain
