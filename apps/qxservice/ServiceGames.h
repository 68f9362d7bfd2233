// The service's view of the games: deriving each game's install state, and describing a game for
// the main client. Loop thread only.
#pragma once

#include "BaseCore/ProtoValue.h"
#include <cstddef>
#include <vector>

#include "Config/GameIdIndex.h"
#include "GameInfoMgr/GameInfo.h"

namespace qxservice {

// How the last derivation of a game's install state ended.
struct InstallOrigin {
  int search_place = 0;  // the install search place that accepted the game (1 to 13), 0 for none
  CGameInfo::PathCheck rejection = CGameInfo::PathCheck::kAccepted;  // the last candidate's fault
};

// The origin of each game's install state by game client id: a look-up into one array, with no
// block per game (a catalogue has thousands).
class InstallOrigins {
 public:
  // Room for |count| games without growing.
  void Reserve(size_t count);
  void Set(unsigned int game_client_id, const InstallOrigin& origin);
  // Null when |game_client_id| has none; valid until the next Set or Clear.
  const InstallOrigin* Find(unsigned int game_client_id) const;
  void Clear();

 private:
  GameIdIndex positions_;  // into origins_
  std::vector<InstallOrigin> origins_;
};

// Derives |game|'s install state from scratch (saved path, related game, unfinished download,
// install search); an installed game is then asked for its latest version (events 496 / 497).
InstallOrigin DeriveInstallState(CGameInfo& game);

// {"game_client_id", "game_id", "name", "installed", "path", "version", "latest_version",
//  "running", "running_count", "repairing", "watched", "min_version_ok", "gray_update", "http_gray",
//  "found_by", "rejected"}: what "games" answers for one game. |origin| may be null.
ProtoValue DescribeGame(const CGameInfo& game, const InstallOrigin* origin);

// The most JSON the games of one "games" answer may take: well below the agents' message limit
// (1 MiB of JSON), with room for the answer's other members.
constexpr size_t kGamesPageBytes = 512 * 1024;

// At least the bytes |game| takes as JSON (DescribeGame's object): every text counted as if each
// character were escaped, so that a page built by this figure always fits.
size_t DescribedGameBytesBound(const ProtoValue& game);

// "installed=1;version=2.4.1;path=D:\Games\StarSaga": the state the service stores for a game.
std::wstring InstallStateText(const CGameInfo& game);

}  // namespace qxservice
