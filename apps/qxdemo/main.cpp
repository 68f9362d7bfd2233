// qxdemo: the platform's demos.
//   qxdemo [platform]   the whole platform as real processes in a throw-away sandbox (PlatformDemo.cpp)
//   qxdemo events       the message loop, a thread timer and events reaching a slot (EventsDemo.cpp)
//   qxdemo ui [--games N] [--port P]
//                       the platform with "qxmain ui" as its main client, N more games in the list
//                       (not installed), until Ctrl-C (PlatformDemo.cpp)
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  if (argc >= 2 && std::strcmp(argv[1], "ui") == 0) {
    unsigned long games = 0, port = 0;
    for (int i = 2; i < argc; i += 2) {
      char* end = nullptr;
      const unsigned long v = i + 1 < argc ? std::strtoul(argv[i + 1], &end, 10) : 0;
      const bool number = end && *end == '\0' && argv[i + 1][0] != '\0';
      if (number && std::strcmp(argv[i], "--games") == 0 && v <= 100000) {
        games = v;
      } else if (number && std::strcmp(argv[i], "--port") == 0 && v < 65536) {
        port = v;
      } else {
        std::fprintf(stderr, "qxdemo ui: %s: %s; it takes --games N (0 to 100000) and --port P\n", argv[i],
                     i + 1 < argc ? "unknown option or bad number" : "the option needs a value");
        return 2;
      }
    }
    return qxdemo::RunUiDemo(static_cast<unsigned int>(games), static_cast<unsigned int>(port));
  }
  const char* what = argc == 2 ? argv[1] : "platform";
  if (argc == 2 && (std::strcmp(what, "--help") == 0 || std::strcmp(what, "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(what, "--version") == 0) {
    std::printf("qxdemo %s\n", QXGAMELIB_VERSION);
    return 0;
  }
  if (argc > 2 || (std::strcmp(what, "platform") != 0 && std::strcmp(what, "events") != 0)) {
    std::fprintf(stderr, "qxdemo: %s: %s; the demos are:\n", argc > 2 ? argv[2] : what,
                 argc > 2 ? "one demo at a time" : "no such demo");
    Usage(stderr);
    return 2;
  }
  if (std::strcmp(what, "events") == 0) return qxdemo::RunEventsDemo();
  return qxdemo::RunPlatformDemo();
}
