// The service's view of the games: deriving each game's install state, and describing a game for
// the main client. Loop thread only.
#pragma once

#include "BaseCore/ProtoValue.h"

class CGameInfo;

namespace qxservice {

// Derives |game|'s install state from scratch (saved path, related game, unfinished download,
// install search); an installed game is then asked for its latest version (events 496 / 497).
void DeriveInstallState(CGameInfo& game);

// {"game_client_id", "game_id", "name", "installed", "path", "version", "latest_version",
//  "running"}: what "list_games" answers for one game.
ProtoValue DescribeGame(const CGameInfo& game);

// "installed=1;version=2.4.1;path=D:\Games\StarSaga": the state the service stores for a game.
std::wstring InstallStateText(const CGameInfo& game);

}  // namespace qxservice
