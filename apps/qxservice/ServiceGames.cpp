// Install states and game descriptions.
#include "ServiceGames.h"

#include "GameInfoMgr/GameInfo.h"
#include "frame/Singleton.h"
#include "winport/Path.h"

namespace qxservice {

void DeriveInstallState(CGameInfo& game) {
  // A game that is not installed, or whose version request could not start, answers -1: its
  // state is what the derivation found, which the listing shows.
  if (game.game_list_info_) game.InitInfo(true, 0);
}

ProtoValue DescribeGame(const CGameInfo& game) {
  ProtoValue out(ProtoValue::objectValue);
  out["game_client_id"] = game.game_client_id_;
  out["game_id"] = game.game_list_info_ ? game.game_list_info_->GameId : 0u;
  out["name"] = game.game_list_info_ ? game.game_list_info_->Name : std::wstring();
  out["installed"] = game.installed_ ? 1 : 0;
  // Paths below a mapped drive are shown as the platform's users see them ("D:\Games\...").
  out["path"] = game.game_path_.empty() ? std::wstring()
                                        : winport::path::FromNative(winport::path::ToNative(game.game_path_));
  out["version"] = game.cur_version_;
  out["latest_version"] = game.latest_version_;
  out["running"] = game.game_running_ ? 1 : 0;
  return out;
}

std::wstring InstallStateText(const CGameInfo& game) {
  const ProtoValue d = DescribeGame(game);
  return L"installed=" + std::to_wstring(d["installed"].integer()) + L";version=" + d["version"].string() +
         L";path=" + d["path"].string();
}

}  // namespace qxservice
