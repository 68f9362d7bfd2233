// qxtool: a developer CLI over the game library. "qxtool <command> ..."; "qxtool --help" lists
// the commands, "qxtool help <command>" (or "qxtool <command> --help") describes one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Command.h"

namespace {

const char kToolVersion[] = "1.0.0";

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: qxtool <command> [options] [arguments]\n"
               "       qxtool help <command> | --help | --version\n\ncommands:\n");
  for (const qxtool::Command& c : qxtool::Commands()) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n"
               "Every command takes \"-h\"/\"--help\", \"--version\" and \"--json\" (JSON output); options\n"
               "are written \"--name=value\" or \"--name value\" and may stand anywhere before \"--\", after\n"
               "which every word is an argument; \"-\" where a FILE is read means standard input.\n\n");
  qxtool::PrintExitCodes(out);
}

// True when |args| holds one of |a| or |b| before a "--".
bool Asks(const std::vector<std::string>& args, const char* a, const char* b) {
  for (const std::string& word : args) {
    if (word == "--") return false;
    if (word == a || word == b) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qxtool;
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  // Options may stand before the command too ("qxtool --json version compare A B"): the command is
  // the first word that is not an option, and the options before it go with its arguments. An
  // option before the command takes its value in the "--name=value" form.
  int at = 1;
  while (at < argc && argv[at][0] == '-' && std::strcmp(argv[at], "--") != 0 && std::strcmp(argv[at], "-") != 0) ++at;
  if (at == argc) at = 1;  // only options: "--help", "--version", or a usage error below
  const std::string name = argv[at];
  std::vector<std::string> args(argv + 1, argv + at);
  args.insert(args.end(), argv + at + 1, argv + argc);
  if (at > 1 && !FindCommand(name)) {
    Fail(kExitUsage, "unknown command \"" + name + "\"; an option before the command takes its value as --name=value");
    return kExitUsage;
  }
  if (name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("qxtool %s\n", kToolVersion);
    return kExitOk;
  }
  if (name == "help") {
    if (args.empty()) {
      PrintUsage(stdout);
      return kExitOk;
    }
    const Command* c = FindCommand(args[0]);
    if (!c || args.size() > 1) {
      Fail(kExitUsage, c ? "help takes one command" : "unknown command \"" + args[0] + "\"");
      PrintUsage(stderr);
      return kExitUsage;
    }
    c->help(stdout);
    return kExitOk;
  }
  const Command* c = FindCommand(name);
  if (!c && name[0] == '-') {
    Fail(kExitUsage, "no command given: write qxtool COMMAND [options] [arguments]");
    return kExitUsage;
  }
  if (!c) {
    Fail(kExitUsage, "unknown command \"" + name + "\"");
    std::fputc('\n', stderr);
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (Asks(args, "-h", "--help")) {
    c->help(stdout);
    return kExitOk;
  }
  if (Asks(args, "--version", "--version")) {
    std::printf("qxtool %s\n", kToolVersion);
    return kExitOk;
  }
  try {
    return c->run(args);
  } catch (const std::exception& e) {
    return Fail(kExitInvalid, std::string(c->name) + ": " + e.what());
  }
}
