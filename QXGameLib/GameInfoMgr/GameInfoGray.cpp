// The game instance's side of the HTTP gray release: the eligibility query and the finish report.
#include <list>
#include <string>

#include "BaseCore/CodeConversion.h"
#include "Config/ConfigDB.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "QXCommonLib/CommonUtils.h"
#include "frame/Singleton.h"

namespace {

// The low 32 bits of the first saved account's uid, or 0 without accounts.
unsigned int FirstAccountUid() {
  std::list<std::wstring> accounts;
  g_GlobalConfigDB.GetMultiValue(L"Login", L"AccountList", accounts, L";");
  // front() on an empty list is undefined, so the case without accounts has to leave first.
  if (accounts.empty()) return 0;
  return static_cast<unsigned int>(g_GlobalConfigDB.GetInt64Value(L"AccountUid", accounts.front(), 0));
}

}  // namespace

bool CGameInfo::GetGrayInfo() {
  // The null test must stay in front, because the next condition reads the record.
  if (!game_list_info_ || !game_list_info_->HttpGray || !request_http_gray_ || game_running_) return false;
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  // This is a reference to the game center's own list, so loading the servers from the
  // configuration here fills it for later calls too. NotifyHttpGrayFinish relies on that: it does
  // not load the list itself.
  std::list<std::wstring>& servers = center.GrayServerList();
  if (servers.empty()) g_GlobalConfigDB.GetMultiValue(L"Login", L"GraySvrList", servers, L";");
  if (servers.empty()) return false;
  const unsigned int uid = FirstAccountUid();
  // Only the first server is asked. The address already has its "?", and the parameters are added
  // to it one by one.
  std::wstring url = servers.front() + L"?act=requestGray";
  url = CodeConversion::UrlAddParam(url, L"mac", CommonUtils::GetMacAddr());
  url = CodeConversion::UrlAddParam(url, L"game_name", game_list_info_->Gate);
  // Without a saved account the uid sent is 0.
  url = CodeConversion::UrlAddParam(url, L"uid", CodeConversion::u2t(uid));
  return center.GetGameGrayInfo(url, game_client_id_);
}

void CGameInfo::NotifyHttpGrayFinish() {
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  // With the server list still empty no report is sent.
  if (!game_list_info_ || center.GrayServerList().empty()) return;
  std::wstring url = center.GrayServerList().front() + L"?act=updateResult";
  url = CodeConversion::UrlAddParam(url, L"mac", CommonUtils::GetMacAddr());
  url = CodeConversion::UrlAddParam(url, L"gray_id", CodeConversion::u2t(http_gray_id_));
  // The report sends a fixed uid of 0, unlike the request, and http_gray_id_ names the grant.
  url = CodeConversion::UrlAddParam(url, L"uid", L"0");
  center.NotifyHttpGrayFinish(url, game_client_id_);
}

bool CGameInfo::IsPlayingGameByObjGameInfo(unsigned game_client_id, const ProtoValue& info) {
  const ProtoValue& played = info["arrPlayedGames"];
  if (!played.isArray() || played.size() == 0) return false;
  for (size_t i = 0; i < played.size(); ++i) {
    // The comparison uses the id passed in, not game_client_id_, so any instance can answer for
    // any game.
    if (static_cast<unsigned int>(played.at(i)) == game_client_id) return true;
  }
  return false;
}
