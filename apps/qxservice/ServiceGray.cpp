// The HTTP gray release as the host runs it: asking the gray server for the games that take part,
// storing its answers (event 520) in the games, and the finish report.
#include <cstdlib>
#include <string>

#include "Config/ConfigDB.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "Service.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace qxservice {

void QxService::SeedGrayServers() {
  const char* servers = getenv("QX_GRAY_SERVERS");
  if (!servers || !*servers) return;
  g_GlobalConfigDB.SetValue(L"Login", L"GraySvrList", winport::text::Utf8ToWide(servers));
}

void QxService::AskGray(CGameInfo& game) {
  if (!game.game_list_info_ || !game.game_list_info_->HttpGray) return;
  const unsigned int id = game.game_client_id_;
  // A query under way was sent for the user before: the game is asked again once it ends.
  if (CSingleton<CGameCenter>::Instance().HasPendingGrayQuery(id)) {
    gray_ask_again_.insert(id);
    return;
  }
  // False when the game may not ask (no gray patch in its update list, running, no gray server).
  if (game.GetGrayInfo()) gray_asked_.insert(id);
}

void QxService::AskGrayForGames(bool again) {
  for (CGameInfo* game : CSingleton<CGameInfoMgr>::Instance().Games()) {
    if (again || !gray_asked_.count(game->game_client_id_)) AskGray(*game);
  }
}

void QxService::AskGrayAfterUpdateList(CGameInfo& game) {
  if (!gray_asked_.count(game.game_client_id_)) AskGray(game);
}

void QxService::ForgetGrayGrants() {
  gray_asked_.clear();
  for (CGameInfo* game : CSingleton<CGameInfoMgr>::Instance().Games()) {
    game->http_gray_ = false;
    game->http_gray_id_ = 0;
  }
}

void QxService::OnGrayAnswer(unsigned int game_client_id, const ProtoValue& answer) {
  CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(game_client_id);
  if (!game) return;
  if (answer.isObject()) {
    game->http_gray_ = answer["grant"].integer() != 0;
    game->http_gray_id_ = static_cast<unsigned int>(answer["gray_id"]);
    QXLOG(kLogInfo, kServiceUnit, L"gray answer for game %u: grant %d, gray id %u", game_client_id,
          game->http_gray_ ? 1 : 0, game->http_gray_id_);
  } else {
    // No answer (a time-out, an error, no JSON) changes nothing the server said before.
    QXLOG(kLogInfo, kServiceUnit, L"no gray answer for game %u", game_client_id);
  }
  if (gray_ask_again_.erase(game_client_id) && game->GetGrayInfo()) gray_asked_.insert(game_client_id);
}

void QxService::FinishGrayUpdate(CGameInfo& game, ProtoValue& answer) {
  if (!game.http_gray_) {
    answer["ok"] = 0;
    answer["error"] = "the game has no gray grant";
    return;
  }
  if (CSingleton<CGameCenter>::Instance().GrayServerList().empty()) {
    answer["ok"] = 0;
    answer["error"] = "no gray server";
    return;
  }
  game.NotifyHttpGrayFinish();
  ProtoValue result(ProtoValue::objectValue);
  result["gray_id"] = game.http_gray_id_;
  answer["ok"] = 1;
  answer["result"] = result;
}

}  // namespace qxservice
