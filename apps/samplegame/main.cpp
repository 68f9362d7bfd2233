// samplegame: a game as the service sees it (see --help).
#include <cstdio>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"
#include "GameSession.h"
#include "PeerSupport.h"
#include "SampleGameLauncher.h"
#include "SampleGameOptions.h"
#include "frame/Version.h"

int main(int argc, char** argv) {
  using namespace samplegame;
  qxcli::SetProgram("samplegame", QXGAMELIB_VERSION);
  Options options;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) return qxcli::UsageError(error);
  if (options.help) {
    PrintHelp();
    return qxcli::kExitOk;
  }
  if (options.version) {
    qxcli::PrintVersion();
    return qxcli::kExitOk;
  }
  if (!options.launch_as.empty()) return RunLauncher(options, std::vector<std::string>(argv + 1, argv + argc));
  GameSession session(options);
  qxpeer::WatchStopSignals([&](int) { session.Stop(); });
  if (!session.Start()) return 1;
  session.Run();
  return 0;
}
