/*
 * Builds the common request of the host commands: wait ten seconds for 0x180, and count a refusal
 * as failure.
 */
#include "HostCommand.h"

namespace qxmain {

ServiceRequest HostCommandRequest(const std::string& cmd) {
  ServiceRequest request;
  request.command = cmd;
  request.json["ui32ProtocolNum"] = 0x100;
  request.json["cmd"] = cmd;
  request.await = {kHostCommandAnswer};
  request.wait_ms = 10000;
  request.refusal_fails = true;
  return request;
}

}  // namespace qxmain
