// A game's repair tool: started by the host command "repair", or found running after a
// derivation, and watched by the game center until it ends (event 529).
#include <string>

#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "Service.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace qxservice {

namespace {

void Fail(ProtoValue& answer, const std::string& error) {
  answer["ok"] = 0;
  answer["error"] = error;
}

}  // namespace

void QxService::RunRepairTool(CGameInfo& game, ProtoValue& answer) {
  if (!game.installed_ || game.game_path_.empty()) return Fail(answer, "game not installed");
  const std::wstring& tool = game.game_list_info_->RepairProcess;
  if (tool.empty()) return Fail(answer, "the game has no repair tool");
  const std::wstring path = game.game_path_ + L"\\" + tool;
  if (!FileUtils::IsPathFileExists(path)) return Fail(answer, "the repair tool is missing");
  const std::wstring name = FileUtils::GetFileName(tool, false);
  // One repair tool at a time: one that runs already is only watched.
  const bool was_running = CommonUtils::GameRunningCount(name, L"") > 0;
  if (!was_running) {
    const DWORD error = CommonUtils::RunProcess(path.c_str(), L"", nullptr, game.game_path_.wide().c_str(), false, 0, true);
    if (error != 0) return Fail(answer, "the repair tool could not start (error " + std::to_string(error) + ")");
    QXLOG(kLogInfo, kServiceUnit, L"repair tool of game %u started: %s", game.game_client_id_, path);
  }
  // Counted now, so that its end fires 529 at the next supervision pass.
  game.CheckRepairProcess();
  ProtoValue result(ProtoValue::objectValue);
  result["repair_running"] = game.repair_running_ ? 1 : 0;
  result["already_running"] = was_running ? 1 : 0;
  answer["ok"] = 1;
  answer["result"] = result;
}

void QxService::WatchRunningRepairTools() {
  for (CGameInfo* game : CSingleton<CGameInfoMgr>::Instance().Games()) {
    // The derivation stopped short of the version request for such a game (InitInfo gave -1).
    if (game->game_list_info_ && game->installed_ && game->IsRepairProcessRunning()) game->CheckRepairProcess();
  }
}

void QxService::OnRepairToolEnded(unsigned int game_client_id) {
  CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(game_client_id);
  if (!game || !game->game_list_info_) return;
  game->CheckRepairProcess();
  // The repair may have changed the installed version: the state is derived anew.
  origins_.Set(game_client_id, DeriveInstallState(*game));
}

}  // namespace qxservice
