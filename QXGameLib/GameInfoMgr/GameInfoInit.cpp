// CGameInfo::InitInfo: where the game is installed, and the latest-version request for it.
#include "Config/GameSettings.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

// Finds the game's directory by trying sources in order: the saved path, the related game's
// directory, an unfinished download, then the install search. The first hit sets game_path_ and
// decides whether a version request is due. Only an installed game whose repair tool is not
// running gets past the common tail, which trims the path, sends the request and reads the
// resource data.
constexpr const wchar_t* kUnit = L"GameInfoMgr";

}  // namespace

int CGameInfo::InitInfo(bool need_version, int version_for_what) {
  ClearInfoStatus();
  if (!game_list_info_) InitGameListInfo();
  if (!game_list_info_) return -1;
  if (!game_list_info_->PreviewText.empty() && game_list_info_->Period == 0) return -1;

  CGameSettings& settings = CSingleton<CGameSettings>::Instance();
  const std::wstring saved = settings.GetGameInstallPath(game_client_id_);
  QXLOG(kLogInfo, kUnit, L"GetGameInstallPath gameclient:%u save_path:%s", game_client_id_, saved);
  bool version_request = false;

  bool found = false;
  if (CheckGamePath(saved)) {
    installed_ = true;
    game_path_ = saved;
    version_request = need_version;
    found = true;
    QXLOG(kLogInfo, kUnit, L"从上次保存目录检测到已安装 gameclientid:%d gamepath:%s", game_client_id_, game_path_);
  } else if (const unsigned relate = static_cast<unsigned>(game_list_info_->RelateGameClientId)) {
    std::wstring related = settings.GetGameInstallPath(relate);
    if (related.empty()) related = GameSearchStrategy::GetCommonDocumentGamePath(relate);
    if (!related.empty() && CheckGamePath(related)) {
      installed_ = true;
      game_path_ = related;
      version_request = need_version;
      found = true;
      QXLOG(kLogInfo, kUnit, L"从关联的游戏目录检测到已安装 gameclientid:%d gamepath:%s", game_client_id_, game_path_);
    }
  }
  if (!found) {
    // CheckTmpData does not set installed_, so an unfinished download ends in -1 below, yet
    // game_path_ and the patch progress stay filled in.
    if (CheckTmpData(saved)) {
      game_path_ = saved;
      version_request = need_version;
      QXLOG(kLogInfo, kUnit, L"从上次保存目录检测到正在安装 gameclientid:%d gamepath:%s", game_client_id_, game_path_);
    } else {
      const std::wstring path = SearchLegalPath();
      if (!path.empty()) {
        ApplyLegalPath(path);
        // A newly found directory asks for the version even when |need_version| is false.
        version_request = true;
      }
    }
  }
  if (!installed_) return -1;
  // This -1 leaves installed_ and game_path_ set, so callers must not read it as "not installed".
  if (IsRepairProcessRunning()) return -1;
  game_path_ = WithoutOneTrailingBackslash(game_path_);

  if (version_request) {
    QXLOG(kLogInfo, kUnit, L"NeedGetVersion-->GetVersionForWhat:%d", version_for_what);
    ProtoValue session(ProtoValue::objectValue);
    session["get_version_for_what"] = version_for_what;
    session["support_gray"] = IsSupportGrayUpdate() ? 1 : 0;
    // A refused request returns before ReadResourceData, so the resource data is not refreshed in
    // that case.
    if (CSingleton<CGameCenter>::Instance().DoGetLatestVersion(game_path_, game_client_id_, session) != 0) {
      QXLOG(kLogError, kUnit, L"获取游戏最新版本号错误 gameclientid:%d", game_client_id_);
      return -1;
    }
  }
  if (installed_) {
    ReadResourceData();
    QXLOG(kLogInfo, kUnit, L"resourcedata patchsize1:%I64d, patchsize2:%I64d curversion:%s", res_total1_, res_total2_,
          cur_version_);
  }
  return 0;
}
