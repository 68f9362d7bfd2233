// qxdemo: the platform's demos.
//   qxdemo [platform]   the whole platform as real processes in a throw-away sandbox (PlatformDemo.cpp)
//   qxdemo events       the message loop, a thread timer and events reaching a slot (EventsDemo.cpp)
#include <cstdio>
#include <cstring>

namespace qxdemo {
int RunEventsDemo();
int RunPlatformDemo();
}  // namespace qxdemo

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "platform") != 0 && std::strcmp(argv[1], "events") != 0)) {
    std::fprintf(stderr, "usage: qxdemo [platform|events]\n");
    return 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "events") == 0) return qxdemo::RunEventsDemo();
  return qxdemo::RunPlatformDemo();
}
