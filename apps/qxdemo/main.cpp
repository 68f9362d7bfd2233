// qxdemo: the platform's demos.
//   qxdemo [platform]   the whole platform as real processes in a throw-away sandbox (PlatformDemo.cpp)
//   qxdemo events       the message loop, a thread timer and events reaching a slot (EventsDemo.cpp)
//   qxdemo ui [--games N] [--port P]
//                       the platform with "qxmain ui" as its main client, N more games in the list
//                       (not installed), until Ctrl-C (PlatformDemo.cpp)
#include <cstdio>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"
#include "frame/Version.h"

namespace qxdemo {
int RunEventsDemo();
int RunPlatformDemo();
int RunUiDemo(unsigned int extra_games, unsigned int port);
}  // namespace qxdemo

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: qxdemo [platform|events] | ui [--games N] [--port P] | --version | --help\n\n"
               "  platform  the whole platform as real processes in a throw-away sandbox (the default)\n"
               "  events    the message loop, a thread timer and events reaching a slot\n"
               "  ui        the platform with \"qxmain ui\" as its main client, N more games in the list,\n"
               "            until Ctrl-C\n");
}

}  // namespace

int main(int argc, char** argv) {
  qxcli::SetProgram("qxdemo", QXGAMELIB_VERSION);
  qxcli::Args args;
  const int parsed = qxcli::ParseProgram(argc, argv, {{"games", 1}, {"port", 1}}, Usage, &args, 1);
  if (parsed != qxcli::kGoOn) return parsed;
  const std::vector<std::string>& demos = args.Operands();
  const std::string what = demos.empty() ? "platform" : demos[0];
  if (what != "platform" && what != "events" && what != "ui") return qxcli::UsageError(what + ": no such demo");
  if (what != "ui" && (args.Has("games") || args.Has("port"))) {
    return qxcli::UsageError("--games and --port are options of the ui demo");
  }
  if (what == "ui") {
    unsigned int games = 0, port = 0;
    std::string error;
    if (!args.Number("games", &games, &error, 0u, 100000u) || !args.Number("port", &port, &error, 0u, 65535u)) {
      return qxcli::UsageError(error);
    }
    return qxdemo::RunUiDemo(games, port);
  }
  if (what == "events") return qxdemo::RunEventsDemo();
  return qxdemo::RunPlatformDemo();
}
