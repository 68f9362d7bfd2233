// Wine for the tests that run Windows programs through it (label "wine": ./dev test --wine).
//
// ./dev test --wine installs Wine and MinGW, builds the Windows test programs into the build tree
// and prepares one Wine prefix there (its first boot is slow: it runs once). Each test takes a
// prefix of its own, a copy of that one made of hard links (milliseconds), so that at its end it
// ends every process Wine started for it (wineserver -k) and no other test's. Owner thread only.
#pragma once

#include <string>

#include "testsupport/TempDir.h"

namespace qxtest {

// The folder of the Windows test programs: qxwin_game.exe (prints its command line and working
// folder, runs for "--run-ms N" or until ended), qxwin_launcher.exe (starts "--start NAME" from its
// folder and exits), qxwin_exit.exe (exits with the status of its first argument).
std::string WineProgramsDir();
// Why the Wine tests cannot run here: no wine on PATH, no Windows test programs, no prepared
// prefix. Empty when they can.
std::string WineMissing();

class WinePrefix {
 public:
  WinePrefix();   // copies the prepared prefix beside it; ok() is false when that failed
  ~WinePrefix();  // ends every process of the prefix, waits for its server, removes the copy
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Sets in |env| what a program needs to start Windows programs through this prefix:
  // QX_WINDOWS_RUNNER=wine, WINEPREFIX, WINEDEBUG=-all (Wine's own messages off) and
  // WINEDLLOVERRIDES (no menu entries written, no add-on asked for).
  void Use(EnvScope& env) const;
  // Ends every process of the prefix now and waits for its server; true when it is gone.
  bool EndAll();
  // Whether the prefix's server (wineserver) runs.
  bool ServerRunning() const;

 private:
  std::string path_;
};

}  // namespace qxtest
