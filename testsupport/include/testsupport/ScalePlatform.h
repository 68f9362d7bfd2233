// A platform of many games for the scale benchmarks and tests: a server game list of N games and,
// below a sandbox root, installed games that different install search places find, with decoys.
//
// Of every 40 games (by client id modulo 40):
//    0, 20   D:\Games\S<id>, remembered by GameSettings.ini
//   10, 30   D:\Apps\A<id>, known to the launcher settings file of all users' application data
//    5       D:\Desk\K<id>, known to a desktop shortcut to its old updater
//   15       D:\Menu\M<id>, known to a start menu shortcut (folder "瓦恩网络")
//   25, 35   C:\games\G<id>, a disk's "games" folder
//   38       D:\R<id>, a drive root's folder
//    3       C:\games\X<id>, a decoy: the executables without an installed version
// and the desktop holds shortcuts to programs that are no games. Game <id> has the executables
// "g<id>.exe" (process), "g<id>up.exe" (old updater) and "g<id>upd.exe" (updater). Files only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qxtest {

struct ScalePlatform {
  // The server's game list answer for games 1 to |games|. |full| gives every record the 80 members
  // of a full record (the game list benchmark's records, see LargeGameListJson), otherwise only
  // the members the install detection reads.
  static std::string GameListJson(int games, bool full);
  // Writes the installed games and decoys of games 1 to |games| below |root|. The update.ini of an
  // installed game points at |update_base| + id. False when a file cannot be written.
  static bool LayOut(const std::string& root, int games, const std::string& update_base);
  // How many of games 1 to |games| LayOut installs.
  static int InstalledCount(int games);

  // A server game list answer of |games| games with 80 members each, the values of their kind.
  // |value|, when set, may replace a member's JSON value: it gets the member's name, the game's
  // client id and the generated value.
  using MemberValue = std::function<void(const std::string& member, int id, std::string* json)>;
  static std::string LargeGameListJson(int games, const MemberValue& value = nullptr);
  // The names of those 80 members, in record order.
  static std::vector<std::string> FullRecordMembers();
};

}  // namespace qxtest
