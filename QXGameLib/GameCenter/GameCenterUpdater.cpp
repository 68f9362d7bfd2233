// The game center's updaters: at most one per game, made, started, found, stopped and removed here.
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "Updater/GameUpdater.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

// Two entry points pack their arguments into one parameter object and hand it to a shared routine,
// which checks it, builds an updater, prepares it, stores it in updaters_ under the game's client
// id and starts it. The presence of an id in that map is what marks a game as being updated.
// Lookups borrow from the map, and stopping a game takes its entry out and destroys the updater.
const wchar_t kUnit[] = L"GameCenter";

const ProtoValue& Member(const ProtoValue& v, const char* key) { return v[key]; }

}  // namespace

// With install_info 0 no url is needed: DoUpdaterWork leaves the requested address and versions
// alone, and PrepareUpdate has to end with an address.
unsigned __int64 CGameCenter::DoGetLatestVersion(const std::wstring& gamePath, unsigned int gameClientId,
                                                 const ProtoValue& session) {
  ProtoValue params(ProtoValue::objectValue);
  params["game_path"] = gamePath;
  params["game_client_id"] = gameClientId;
  params["session"] = session;
  params["install_info"] = 0;
  return DoUpdaterWork(params);
}

// With install_info 1 an empty url ends in kUpdateNoAddress before any updater is built.
unsigned __int64 CGameCenter::DoFirstInstallUpdate(const std::wstring& gamePath, unsigned int gameClientId,
                                                   const std::wstring& url, const ProtoValue& session) {
  ProtoValue params(ProtoValue::objectValue);
  params["game_path"] = gamePath;
  params["game_client_id"] = gameClientId;
  params["session"] = session;
  params["install_info"] = 1;
  params["url"] = url;
  return DoUpdaterWork(params);
}

// Returns null for an id the game info manager does not know. Otherwise the caller owns the new
// object; DoUpdaterWork puts it into a unique_ptr at once, so its later early returns free it.
CUpdater* CGameCenter::CreateUpdater(const ProtoValue& params) {
  const unsigned int id = Member(params, "game_client_id");
  if (!CSingleton<CGameInfoMgr>::Instance().FindGameInfo(id)) return nullptr;
  auto* updater = new CGameUpdater();
  updater->game_dir_ = Member(params, "game_path").string();
  updater->game_client_id_ = id;
  updater->session_ = Member(params, "session");
  updater->ext_data_ = CodeConversion::t2utf8(Member(params, "ext_data").string());
  return updater;
}

unsigned __int64 CGameCenter::DoUpdaterWork(const ProtoValue& params) {
  const unsigned int id = Member(params, "game_client_id");
  const bool install_info = Member(params, "install_info");
  const std::wstring url = Member(params, "url").string();
  const ProtoValue& session = Member(params, "session");
  if (install_info && url.empty()) {
    QXLOG(kLogError, kUnit, L"添加更新失败，输入参数错误 gameclientid:%d update_url:%s", id, url);
    return kUpdateNoAddress;
  }
  if (updaters_.count(id)) {
    QXLOG(kLogError, kUnit, L"添加更新失败，游戏已经在更新中 gameclientid:%d", id);
    return kUpdateBusy;
  }
  std::unique_ptr<CUpdater> updater(CreateUpdater(params));
  if (!updater) {
    QXLOG(kLogError, kUnit, L"添加更新失败，创建失败 gameclientid:%d", id);
    return kUpdateFailed;
  }
  if (install_info) {
    updater->requested_address_ = url;
    updater->requested_version_ = updatever::ParseConfigForm(std::wstring(L"0.0.1"));
    updater->requested_script_version_ = updatever::ParseConfigForm(std::wstring(L"0.0.0"));
  } else if (id == forward_game_id_) {
    updater->forward_allowed_ = true;
  }
  if (session.has_member("support_gray")) updater->gray_user_ = Member(session, "support_gray");
  const unsigned __int64 prepared = updater->PrepareUpdate();
  if ((prepared >> 32) != 0 || !updater->has_address_) {
    QXLOG(kLogError, kUnit, L"添加更新失败，初始化失败 gameclientid:%d", id);
    return kUpdateFailed;
  }
  CUpdater* started = updater.get();
  updaters_[id] = std::move(updater);
  started->StartGetUpdateList();
  return 0;
}

unsigned __int64 CGameCenter::StopUpdateGame(unsigned int gameClientId, bool) {
  auto it = updaters_.find(gameClientId);
  if (it == updaters_.end()) return 0;
  // Ownership moves to a local before the erase, so the updater outlives its map entry until this
  // method returns. While StopUpdate runs, FindUpdater already gives null for this id.
  std::unique_ptr<CUpdater> updater = std::move(it->second);
  updaters_.erase(it);
  updater->StopUpdate();
  updater->state_ = CUpdater::kIdle;
  return 0;
}

ProtoValue CGameCenter::GetUpdaterSession(unsigned int gameClientId) {
  auto it = updaters_.find(gameClientId);
  return it == updaters_.end() ? ProtoValue() : it->second->session_;
}

int CGameCenter::GetUpdaterType(unsigned int gameClientId) {
  // The registered games are asked first, so a registered game with id 997 gives 0, not 1.
  if (CSingleton<CGameInfoMgr>::Instance().FindGameInfo(gameClientId)) return 0;
  switch (gameClientId) {
    case 997:
      return 1;
    case 990: case 991: case 993: case 994: case 995: case 996: case 998: case 999:
      return 2;
    default:
      return -1;
  }
}

// The map keeps ownership; the pointer dangles once StopUpdateGame has removed the game.
CUpdater* CGameCenter::FindUpdater(unsigned int gameClientId) const {
  auto it = updaters_.find(gameClientId);
  return it == updaters_.end() ? nullptr : it->second.get();
}
