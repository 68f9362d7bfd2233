// qxmain: the main client as the service sees it. "qxmain <command> ..."; "qxmain --help" lists
// the commands, "qxmain <command> --help" (or "qxmain help <command>") describes one.
#include <algorithm>
#include <cstring>

#include "Command.h"
#include "frame/Version.h"

namespace qxmain {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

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
  for (const Command& c : Commands()) std::fprintf(out, "  %-13s %s\n", c.name, c.summary);
  std::fprintf(out, "\n\"qxmain <command> --help\" or \"qxmain help <command>\" describes a command.\n");
}

}  // namespace

bool RegisterCommand(const Command& command) {
  auto& commands = Registry();
  commands.push_back(command);
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

}  // namespace qxmain

int main(int argc, char** argv) {
  using namespace qxmain;
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--version") {
    std::printf("qxmain %s\n", QXGAMELIB_VERSION);
    return kExitOk;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    // "qxmain help CMD" describes CMD, like "qxmain CMD --help".
    for (const Command& c : Commands()) {
      if (argc > 2 && argv[2] == std::string(c.name)) {
        c.help(stdout);
        return kExitOk;
      }
    }
    PrintUsage(stdout);
    return kExitOk;
  }
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
      c.help(stdout);
      return kExitOk;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "qxmain: unknown command \"%s\"\n\n", name.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}
