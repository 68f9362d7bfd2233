// qxmain: the main client as the service sees it. "qxmain <command> ..."; "qxmain --help" lists
// the commands, "qxmain <command> --help" (or "qxmain help <command>") describes one.
#include "Command.h"
#include "frame/Version.h"

namespace qxmain {
namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: qxmain <command> [arguments]\n\n"
               "The platform's main client: its agent \"su_qx_name_\" talks to the service agent\n"
               "\"su_im_name_\" in the agent center of QX_PLATFORM_ROOT with JSON messages (0x9600 to the\n"
               "service, 0x9601 back). Output: one JSON object a line.\n\n"
               "While \"qxmain watch\" runs, the other commands hand their work to it and print its answer,\n"
               "so the session goes on. Without a watch a command registers \"su_qx_name_\" itself and\n"
               "leaves when done: the service then finds the main client gone (event 655) and ends, or,\n"
               "run with --keep-running (as the user unit runs it), ends only that client's session.\n\n"
               "commands:\n");
  qxcli::PrintCommandList(out, 13);
  std::fprintf(out,
               "\n\"qxmain <command> --help\" or \"qxmain help <command>\" describes a command. Exit status:\n"
               "0 done, 1 the service was not reached, 2 bad arguments, 3 no answer in time, 4 refused by\n"
               "the service (docs/command-line.md).\n");
}

}  // namespace

bool ParseArgs(const char* command, const std::vector<std::string>& words, const std::vector<qxcli::Option>& options,
               qxcli::Args* args) {
  std::string error;
  if (args->Parse(words, options, &error)) return true;
  UsageError(command, error);
  return false;
}

bool NoArguments(const char* command, const std::vector<std::string>& words) {
  qxcli::Args args;
  if (!ParseArgs(command, words, {}, &args)) return false;
  if (args.Operands().empty()) return true;
  UsageError(command, "bad argument " + args.Operands()[0]);
  return false;
}

}  // namespace qxmain

int main(int argc, char** argv) {
  qxcli::SetProgram("qxmain", QXGAMELIB_VERSION);
  return qxcli::RunCommands(argc, argv, qxmain::PrintUsage, qxmain::kExitFailed);
}
