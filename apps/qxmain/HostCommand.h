// The host commands that qxmain sends to the service (message 0x100 with "cmd") and whose answer
// (0x180 with the same "cmd") it prints.
#pragma once

#include "QXAgent/Protocol.h"
#include "ServiceLink.h"

namespace qxmain {

// The answer protocol of the service's host commands.
constexpr unsigned int kHostCommandAnswer = QS_HOST_ANSWER;

// A request for the host command |cmd|, awaiting its answer.
ServiceRequest HostCommandRequest(const std::string& cmd);

}  // namespace qxmain
