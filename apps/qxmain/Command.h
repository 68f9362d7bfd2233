// The commands of qxmain. Each lives in a file of its own and registers itself:
//
//   static int RunFoo(const std::vector<std::string>& args);   // args after "foo"
//   static void HelpFoo(FILE* out);
//   QXMAIN_COMMAND(foo, "one-line summary", RunFoo, HelpFoo);
//
// A command that talks to the service builds a ServiceRequest and calls PerformRequest
// (ServiceLink.h), which works the same whether a "qxmain watch" runs or not.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qxmain {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,     // the service was not reached, or registration failed
  kExitUsage = 2,      // a bad or missing argument
  kExitNoAnswer = 3,   // an awaited answer did not come in time
  kExitRefused = 4,    // the service answered a host command with an error ("ok": 0)
};

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
  void (*help)(FILE* out);
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

}  // namespace qxmain

#define QXMAIN_COMMAND(name, summary, run, help) \
  static const bool qxmain_registered_##name = ::qxmain::RegisterCommand({#name, summary, run, help})
// For a command whose name is no identifier ("to-game"): |id| only names the registration.
#define QXMAIN_COMMAND_NAMED(id, name, summary, run, help) \
  static const bool qxmain_registered_##id = ::qxmain::RegisterCommand({name, summary, run, help})
