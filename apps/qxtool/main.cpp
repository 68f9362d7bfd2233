// qxtool: a developer CLI over the game library. "qxtool <command> ..."; "qxtool --help" lists
// the commands, "qxtool help <command>" (or "qxtool <command> --help") describes one.
#include <cstdio>

#include "Command.h"

namespace {

const char kToolVersion[] = "1.0.0";

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: qxtool <command> [options] [arguments]\n"
               "       qxtool help <command> | --help | --version\n\ncommands:\n");
  qxcli::PrintCommandList(out, 12);
  std::fprintf(out,
               "\n"
               "Every command takes \"-h\"/\"--help\", \"--version\" and \"--json\" (JSON output); options\n"
               "are written \"--name=value\" or \"--name value\" and may stand anywhere before \"--\", after\n"
               "which every word is an argument; \"-\" where a FILE is read means standard input.\n\n");
  qxtool::PrintExitCodes(out);
}

}  // namespace

int main(int argc, char** argv) {
  qxcli::SetProgram("qxtool", kToolVersion);
  return qxcli::RunCommands(argc, argv, PrintUsage, qxtool::kExitInvalid);
}
