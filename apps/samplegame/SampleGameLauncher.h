// The launcher mode of samplegame: the pattern of game launchers that start the real game under
// another executable name and end at once.
#pragma once

#include <string>
#include <vector>

#include "SampleGameOptions.h"

namespace samplegame {

// Copies this program to options.launch_as, starts the copy with |args| less the launcher
// option, prints {"event":"launched",...} and returns the exit code (0 when the copy started).
int RunLauncher(const Options& options, const std::vector<std::string>& args);

}  // namespace samplegame
