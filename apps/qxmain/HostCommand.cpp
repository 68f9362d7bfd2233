#include "HostCommand.h"

namespace qxmain {

ServiceRequest HostCommandRequest(const std::string& cmd) {
  ServiceRequest request;
  request.command = cmd;
  request.json["ui32ProtocolNum"] = 0x100;
  request.json["cmd"] = cmd;
  request.await = {kHostCommandAnswer};
  request.wait_ms = 10000;
  return request;
}

}  // namespace qxmain
