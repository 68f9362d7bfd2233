// The commands of qxmain. Each lives in a file of its own and registers itself with QX_COMMAND
// (BaseCore/CommandLine.h, which also parses their words and prints their errors).
//
// A command that talks to the service builds a ServiceRequest and calls PerformRequest
// (ServiceLink.h), which works the same whether a "qxmain watch" runs or not.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"

namespace qxmain {

using qxcli::UsageError;

enum ExitCode : int {
  kExitOk = qxcli::kExitOk,
  kExitFailed = qxcli::kExitFailure,  // the service was not reached, or registration failed
  kExitUsage = qxcli::kExitUsage,     // a bad or missing argument
  kExitNoAnswer = 3,                  // an awaited answer did not come in time
  kExitRefused = 4,                   // the service answered a host command with an error ("ok": 0)
};

// Parses a command's |words| with |options|; false after printing the usage error of |command|
// (then the command returns kExitUsage).
[[nodiscard]] bool ParseArgs(const char* command, const std::vector<std::string>& words,
                             const std::vector<qxcli::Option>& options, qxcli::Args* args);
// For a command without options or arguments: false after printing the usage error of |command|
// for the first word of |words|.
[[nodiscard]] bool NoArguments(const char* command, const std::vector<std::string>& words);

}  // namespace qxmain
