// CGameInfo: construction, catalogue link, versions, flag accessors and path helpers.
#include "GameInfoMgr/GameInfo.h"

#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/RecordNames.h"
#include "QXCommonLib/CommonUtils.h"
#include "frame/Singleton.h"

namespace {

// Both Type values lie at or above 2, the threshold in IsDefaultShowGame, so a record of type 3
// shows by default while 99 has to be turned away there explicitly.
constexpr int kTypeRecommendIcon = 3;
constexpr int kTypeForceHide = 99;

// |name| cut before its last "." (the whole name when it has none).
std::wstring CutBeforeLastDot(const std::wstring& name) {
  // The last dot counts: "1.2.3.zip" gives "1.2.3", and a name whose only dot comes first gives an
  // empty string.
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace

CGameInfo::CGameInfo()
    : game_list_info_(nullptr),
      res_total1_(0),
      res_done1_(0),
      res_total2_(0),
      res_done2_(0),
      game_client_id_(0xFFFFFFFFu),
      running_count_(0),
      repair_state_(-1),
      gray_end_time_(0),
      gray_id_(0),
      http_gray_id_(0),
      speed_sample_count_(0),
      use_qx_download_(true),
      default_show_(false),
      installed_(false),
      status_flags_{},
      game_running_(false),
      status_flag_a_(false),
      update_paused_(false),
      resource_paused_(false),
      min_ver_ok_(true),
      request_http_gray_(false),
      repair_running_(false),
      has_hash_url_(false),
      repair_tool_present_(false),
      gray_update_(false),
      activated_(false),
      status_flag_b_(false),
      http_gray_(false) {}

void CGameInfo::InitGameListInfo() {
  // The lookup uses the id held at this moment, so a later change of game_client_id_ needs another
  // call.
  game_list_info_ = CSingleton<GameLocalInfoMgr>::Instance().GetGameListItemInfo(game_client_id_);
}

void CGameInfo::ClearInfoStatus() {
  // The path has to go together with installed_, since IsDefaultShowGame takes a non-empty path
  // alone as a reason to show the game.
  game_path_.clear();
  // CheckGamePathDetailed treats "0.0.1" as no installed version, so this reset value cannot pass
  // for a real one.
  cur_version_ = L"0.0.1";
  script_version_ = L"0.0.0";
  installed_ = false;
  for (bool& flag : status_flags_) flag = false;
  status_flag_a_ = false;
  has_hash_url_ = false;
  status_flag_b_ = false;
  // CheckTmpData can fill progress_ again from a directory's temporary data; patches of the former
  // directory are dropped here.
  progress_.RemoveAllPatch();
}

std::wstring CGameInfo::GetUpdateCurDownloadVersionStr() const { return CutBeforeLastDot(download_file_); }

std::wstring CGameInfo::GetUpdateCurPatchVersionStr() const { return CutBeforeLastDot(patch_file_); }

std::wstring CGameInfo::GetRequireQxMinVersion() const {
  return game_list_info_ ? game_list_info_->RequireQxMinVersion.wide() : std::wstring();
}

bool CGameInfo::IsGameRecommendIcon() const {
  return game_list_info_ && game_list_info_->Type == kTypeRecommendIcon;
}

bool CGameInfo::IsForceHideGame() const { return game_list_info_ && game_list_info_->Type == kTypeForceHide; }

bool CGameInfo::IsDefaultShowGame() const {
  // Force-hide is tested first, so type 99 stays hidden even when the game is installed. After
  // that an installed game, a known path or default_show_ is enough, even without a record; only
  // then does Type decide, with 1 hidden and 2 shown.
  if (game_list_info_ && game_list_info_->Type == kTypeForceHide) return false;
  if (default_show_ || installed_ || !game_path_.empty()) return true;
  return game_list_info_ && game_list_info_->Type >= 2 && game_list_info_->Type != kTypeForceHide;
}

// One field feeds these four queries, so at most one of them is true; another value, such as 0, or
// a null record makes all four false.
bool CGameInfo::IsNewGame() const { return game_list_info_ && game_list_info_->GameSignType == 1; }
bool CGameInfo::IsHotGame() const { return game_list_info_ && game_list_info_->GameSignType == 2; }
bool CGameInfo::IsTestGame() const { return game_list_info_ && game_list_info_->GameSignType == 3; }
bool CGameInfo::IsPublicTestGame() const { return game_list_info_ && game_list_info_->GameSignType == 4; }

int CGameInfo::GetSupportDownSilentPatch() const {
  return game_list_info_ ? static_cast<int>(game_list_info_->SupportDownNoforce) : 0;
}

unsigned __int64 CGameInfo::GetLimitDownSilentPatchSpeed() const {
  return game_list_info_ ? static_cast<unsigned __int64>(game_list_info_->LimitDownNoforceSpeed) : 0;
}

bool CGameInfo::IsSupportDownGameFile() const { return game_list_info_ && game_list_info_->SupportDownGameFile; }
bool CGameInfo::IsCanReinstall() const { return game_list_info_ && game_list_info_->CanReinstall; }
bool CGameInfo::IsAutoUpdate() const { return game_list_info_ && game_list_info_->AutoUpdate; }

bool CGameInfo::IsNeedAutoCloudSync() const {
  return game_list_info_ && installed_ && game_list_info_->SupportCloudSync;
}

bool CGameInfo::IsPreviewPage() const {
  // Period 0 also makes IsActivated, IsGameOpenedDownload and IsGameOpenedEnter true, so those
  // three do not keep a preview game out; this query has to be asked as well.
  return game_list_info_ && !game_list_info_->PreviewText.empty() && game_list_info_->Period == 0;
}

bool CGameInfo::IsActivated() const {
  if (!game_list_info_ || game_list_info_->Period == 0) return true;
  return activated_;
}

bool CGameInfo::IsGameOpenedDownload() const {
  if (!game_list_info_ || game_list_info_->Period == 0) return true;
  // Period 0 is open to everyone and 1 only to activated users; 2 and 3 are closed even to them,
  // and 4 and above are open again.
  if (activated_ && game_list_info_->Period == 1) return true;
  return game_list_info_->Period >= 4;
}

bool CGameInfo::IsGameOpenedEnter() const {
  if (!game_list_info_ || game_list_info_->Period == 0) return true;
  if (activated_ && game_list_info_->Period == 1) return true;
  // The last step is one higher than for the download: at Period 4 a game can be downloaded but
  // not yet entered.
  return game_list_info_->Period >= 5;
}

bool CGameInfo::UseQXDownload() const {
  return CSingleton<CGameCenter>::Instance().IsP2PEnabled() && use_qx_download_;
}

bool CGameInfo::IsSupportGrayUpdate() const {
  // An HTTP grant counts without any end time. The other grant lapses by itself: once the server
  // time equals gray_end_time_ it is over.
  if (http_gray_) return true;
  return gray_update_ && gray_end_time_ > CommonUtils::GetServerTime();
}

bool CGameInfo::IsSupportScriptGray() const {
  const unsigned char gray = script_gray_info_["ui8Gray"];
  const unsigned int end_time = script_gray_info_["ui32EndTime"];
  return gray != 0 && end_time > CommonUtils::GetServerTime();
}

std::wstring CGameInfo::GetRealProcessRelativePath() const {
  if (!game_list_info_) return std::wstring();
  const CGameListItemInfo& r = *game_list_info_;
  const std::wstring process = r.Process;
  const std::wstring real = r.RealProcess;
  const std::wstring bin = r.BinDir;
  // A name that would leave the game folder gives no path at all.
  if (!recordnames::IsPlain(process, recordnames::Kind::kName) ||
      !recordnames::IsPlain(real, recordnames::Kind::kName) ||
      !recordnames::IsPlain(bin, recordnames::Kind::kRelativePath)) {
    return std::wstring();
  }
  if (real.empty()) return process;
  if (bin.empty()) return real;
  return bin + L"\\" + real;
}

std::wstring CGameInfo::GetBootProcessRelativePath() const {
  if (!game_list_info_) return std::wstring();
  const CGameListItemInfo& r = *game_list_info_;
  if (r.BootRealProcess && !r.RealProcess.empty()) return GetRealProcessRelativePath();
  return recordnames::IsPlain(r.Process, recordnames::Kind::kName) ? r.Process.wide() : std::wstring();
}

std::wstring CGameInfo::GetGameRealProcessPath() const {
  const std::wstring rel = GetRealProcessRelativePath();
  // An empty relative path must not be joined, or the result would name the directory instead of a
  // program. game_path_ is used as it stands, so it has to be set and carry no trailing backslash,
  // which is how CheckInstallFromSpecificPath stores it.
  return rel.empty() ? std::wstring() : game_path_ + L"\\" + rel;
}

std::wstring CGameInfo::GetGameBootProcessPath() const {
  const std::wstring rel = GetBootProcessRelativePath();
  return rel.empty() ? std::wstring() : game_path_ + L"\\" + rel;
}
