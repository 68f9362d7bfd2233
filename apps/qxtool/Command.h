// The subcommands of qxtool. Each lives in a file of its own and registers itself:
//
//   static int RunFoo(const std::vector<std::string>& args);   // args after "foo"
//   static void HelpFoo(FILE* out);
//   QXTOOL_COMMAND(foo, "one-line summary", RunFoo, HelpFoo);
//
// Exit codes shared by all subcommands are below; a subcommand may add its own (documented in
// its help).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qxtool {

enum ExitCode : int {
  kExitOk = 0,
  kExitIoError = 1,  // a file could not be read
  kExitUsage = 2,    // a bad or missing argument
};

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
  void (*help)(FILE* out);
};

// Registers |command|; called by QXTOOL_COMMAND before main runs.
bool RegisterCommand(const Command& command);
// The registered commands in name order.
const std::vector<Command>& Commands();

// Reads a whole file ("-" for standard input). False with a message on standard error when it
// cannot be read.
bool ReadInput(const std::string& path, std::string& bytes);

}  // namespace qxtool

#define QXTOOL_COMMAND(name, summary, run, help) \
  static const bool qxtool_registered_##name = ::qxtool::RegisterCommand({#name, summary, run, help})
