// The sample platform of the end-to-end tests and the demo: four games of a server game list
// laid out below a sandbox root, each in a place a different part of the install detection finds.
//
//   101 Star Saga   D:\Games\StarSaga, where GameSettings.ini remembers it; its first update
//                   address refuses connections, the second serves its list (latest 2.5.0)
//   102 River Tale  D:\Apps\RiverTale, known only to a desktop shortcut to its launcher; names
//                   "gamestarter" as its game starter; latest 1.0.7
//   103 Iron Peak   C:\games\IronPeak, a disk's "games" folder; latest 3.3.0
//   104 Moon Gate   C:\games\MoonGate, a decoy whose update.ini holds no installed version
//
// Executables are named |exe_prefix| + "star.exe" ..., so that counting processes by image name
// never counts another run's. Files only; no server is started here.
#pragma once

#include <map>
#include <string>

namespace qxtest {

struct SamplePlatform {
  // The server's side: the answer of the game list address and the update lists by path
  // ("/gamelist", "/update/101" ...). For the super-user, for whom every folder is writable, River
  // Tale's record asks for raised rights on this OS version (so that it still goes through the
  // game starter).
  static std::string GameListJson(const std::string& exe_prefix);
  static std::map<std::string, std::string> ServerFiles(const std::string& exe_prefix);

  // Writes the games below |root|. |update_base| is "http://127.0.0.1:PORT/update/" of the server;
  // |refused_base| the same on a port that refuses connections. The executables are small
  // placeholder files. False when a file cannot be written.
  static bool LayOut(const std::string& root, const std::string& exe_prefix, const std::string& update_base,
                     const std::string& refused_base);
  // Makes the games real: |bin_dir|'s samplegame as Star Saga's and River Tale's executables, its
  // gamestarter as the main client's game starter, and River Tale's folder read-only.
  static bool UseSamplePrograms(const std::string& root, const std::string& exe_prefix, const std::string& bin_dir);
  // Makes River Tale's folder writable again (for removing the sandbox).
  static void Release(const std::string& root);
  static std::string RiverDir(const std::string& root) { return root + "/drives/d:/Apps/RiverTale"; }
};

}  // namespace qxtest
