// The host commands on one game: run, stop, check its update, open its folder, make its shortcuts.
#include <string>

#include "GameInfoMgr/GameInfo.h"
#include "Service.h"
#include "ServiceGames.h"

namespace qxservice {

void QxService::RunGameCommand(const std::string& cmd, CGameInfo& game, const ProtoValue& message,
                               ProtoValue& answer) {
  (void)message;
  (void)game;
  answer["ok"] = 0;
  answer["error"] = "command " + cmd + " is not available in this build";
}

}  // namespace qxservice
