// samplegame: a game as the service sees it (see --help).
#include <cstdio>
#include <string>
#include <vector>

#include "GameSession.h"
#include "PeerSupport.h"
#include "SampleGameLauncher.h"
#include "SampleGameOptions.h"
#include "frame/Version.h"

int main(int argc, char** argv) {
  using namespace samplegame;
  Options options;
  std::string error;
  // The whole line is parsed before help or version is looked at, so "--help --bogus" still ends
  // with 2.
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "samplegame: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    PrintHelp();
    return 0;
  }
  if (options.version) {
    std::printf("samplegame %s\n", QXGAMELIB_VERSION);
    return 0;
  }
  // Comes before the session exists, so a launcher registers no agent of its own.
  if (!options.launch_as.empty()) return RunLauncher(options, std::vector<std::string>(argv + 1, argv + argc));
  GameSession session(options);
  // Set up ahead of Start. If Stop is called before Run, stopped_ is already true and Run does not
  // wait.
  qxpeer::WatchStopSignals([&](int) { session.Stop(); });
  if (!session.Start()) return 1;
  session.Run();
  return 0;
}
