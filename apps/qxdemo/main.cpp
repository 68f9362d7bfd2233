// qxdemo: the platform's demos.
//   qxdemo [platform]   the whole platform as real processes in a throw-away sandbox (PlatformDemo.cpp)
//   qxdemo events       the message loop, a thread timer and events reaching a slot (EventsDemo.cpp)
#include <cstdio>
#include <cstring>

#include "frame/Version.h"

namespace qxdemo {
int RunEventsDemo();
int RunPlatformDemo();
}  // namespace qxdemo

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: qxdemo [platform|events] | --version | --help\n\n"
               "  platform  the whole platform as real processes in a throw-away sandbox (the default)\n"
               "  events    the message loop, a thread timer and events reaching a slot\n");
}

}  // namespace

int main(int argc, char** argv) {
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
