// qxdemo: the platform's demos.
//   qxdemo [platform]   the whole platform as real processes in a throw-away sandbox (PlatformDemo.cpp)
//   qxdemo events       the message loop, a thread timer and events reaching a slot (EventsDemo.cpp)
//   qxdemo ui [--games N] [--port P]
//                       the platform with "qxmain ui" as its main client, N more games in the list
//                       (not installed), until Ctrl-C (PlatformDemo.cpp)
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxdemo {
int RunEventsDemo();
int RunPlatformDemo();
int RunUiDemo(unsigned int extra_games, unsigned int port);
}  // namespace qxdemo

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
        std::fprintf(stderr, "usage: qxdemo ui [--games N] [--port P]\n");
        return 2;
      }
    }
    return qxdemo::RunUiDemo(static_cast<unsigned int>(games), static_cast<unsigned int>(port));
  }
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "platform") != 0 && std::strcmp(argv[1], "events") != 0)) {
    std::fprintf(stderr, "usage: qxdemo [platform|events|ui]\n");
    return 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "events") == 0) return qxdemo::RunEventsDemo();
  return qxdemo::RunPlatformDemo();
}
