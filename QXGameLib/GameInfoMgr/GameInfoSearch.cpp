// CGameInfo: the install location search over the thirteen search places, and adopting its result.
#include <functional>
#include <memory>
#include <vector>

#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameInfoMgr/RecordNames.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "QXCommonLib/CommonUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

constexpr const wchar_t* kUnit = L"GameInfoMgr";
constexpr recordnames::Kind kName = recordnames::Kind::kName;
// The maker's folder name in the start menu and on the disks.
constexpr const wchar_t* kMakerFolder = L"瓦恩网络";

// GetRecentProcessGamePath takes a writable text.
std::wstring RecentProcessGamePath(const std::wstring& exe, int up) {
  std::vector<wchar_t> buffer(exe.begin(), exe.end());
  buffer.push_back(L'\0');
  return GameSearchStrategy::GetRecentProcessGamePath(buffer.data(), up);
}

CGameInfo::SearchObserver& Observer() {
  // One observer serves all games, and it is created at first use, so it doesn't depend on the
  // order in which static objects are set up.
  static CGameInfo::SearchObserver observer;
  return observer;
}

}  // namespace

// An empty function switches observing off, as the search tests the observer before each call.
void CGameInfo::SetSearchObserver(SearchObserver observer) { Observer() = std::move(observer); }

void CGameInfo::ReadSearchSources(GameSearchStrategy::SearchPass& pass) {
  // The folders of the start menu row and of the four disk rows.
  pass.ReadSources(kMakerFolder, {kMakerFolder, L"game", L"games", std::wstring()});
}

std::wstring CGameInfo::SearchLegalPath() { return SearchLegalPath(nullptr); }

std::wstring CGameInfo::SearchLegalPath(int* accepted_row) {
  if (accepted_row) *accepted_row = 0;
  if (!game_list_info_) return std::wstring();
  namespace gss = GameSearchStrategy;

  if (gss::GetGameAppCount() == 0) {
    for (const CGameInfo* game : CSingleton<CGameInfoMgr>::Instance().Games()) {
      if (game->game_list_info_ && !game->game_list_info_->OldUpdater.empty() &&
          recordnames::IsPlain(game->game_list_info_->OldUpdater, kName)) {
        gss::AddGameApp(game->game_list_info_->OldUpdater);
      }
    }
  }

  // The search joins these names to the folders it looks in: each must be a plain name.
  const CGameListItemInfo& record = *game_list_info_;
  if (!recordnames::Check(record, L"SearchLegalPath", L"OldUpdater", record.OldUpdater, kName) ||
      !recordnames::Check(record, L"SearchLegalPath", L"UpdaterProcess", record.UpdaterProcess, kName) ||
      !recordnames::Check(record, L"SearchLegalPath", L"Process", record.Process, kName)) {
    return std::wstring();
  }

  // One search reads each source once; the derivation of many games reads it once for all.
  std::unique_ptr<gss::SearchPass> own_pass;
  std::unique_ptr<gss::SearchPass::Use> use_own_pass;
  if (!gss::SearchPass::Current()) {
    own_pass = std::make_unique<gss::SearchPass>();
    use_own_pass = std::make_unique<gss::SearchPass::Use>(*own_pass);
  }

  // Copies: a strategy must not see the record change under it.
  const std::wstring old_updater = game_list_info_->OldUpdater;
  const std::wstring updater = game_list_info_->UpdaterProcess;
  const std::wstring process = game_list_info_->Process;

  int number = 0;
  auto accept = [this, &number](const std::wstring& candidate) {
    const PathCheck check = candidate.empty() ? PathCheck::kEmptyPath : CheckGamePathDetailed(candidate);
    if (Observer()) Observer()(number, candidate, check);
    return check == PathCheck::kAccepted;
  };
  // Row 2 validates its first attempt itself; the loop then need not check it again.
  bool checked_already = false;
  struct Row {
    const wchar_t* log_text;
    std::function<std::wstring()> candidate;
  };
  const Row rows[] = {
      {L"appdata检测到已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetAppDataGamePath(game_client_id_); }},
      {L"更新器最近使用检测已安装 gameclientid:%d gamepath:%s",
       [&] {
         std::wstring first = RecentProcessGamePath(old_updater, 0);
         if (accept(first)) {
           checked_already = true;
           return first;
         }
         return RecentProcessGamePath(updater, 1);
       }},
      {L"父目录检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetGrandParentPath(CommonUtils::GetQXMainPath()); }},
      {L"开始菜单检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetStartMenuGamePath(kMakerFolder, old_updater); }},
      {L"桌面快捷方式检测已安装  gameclientid:%d gamepath:%s", [&] { return gss::GetDesktopGamePath(old_updater); }},
      {L"QuickLaunch方式检测已安装  gameclientid:%d gamepath:%s",
       [&] { return gss::GetQuickLaunchGamePath(old_updater); }},
      {L"TaskbarPin方式检测已安装  gameclientid:%d gamepath:%s", [&] { return gss::GetTaskPinGamePath(old_updater); }},
      {L"游戏进程检测已安装 gameclientid:%d gamepath:%s", [&] { return gss::GetProcessGamePath(process); }},
      {L"旧更新器进程检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetUpdaterProcessGamePath(updater); }},
      {L"磁盘根目录/瓦恩网络检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetSpecialLocation(kMakerFolder, old_updater); }},
      {L"磁盘根目录/game检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetSpecialLocation(L"game", old_updater); }},
      {L"磁盘根目录/games检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetSpecialLocation(L"games", old_updater); }},
      {L"磁盘根目录检测已安装 gameclientid:%d gamepath:%s",
       [&] { return gss::GetSpecialLocation(std::wstring(), old_updater); }},
  };
  for (const Row& row : rows) {
    ++number;
    checked_already = false;
    const std::wstring candidate = row.candidate();
    if (checked_already || accept(candidate)) {
      QXLOG(kLogInfo, kUnit, row.log_text, game_client_id_, candidate);
      if (accepted_row) *accepted_row = number;
      return candidate;
    }
  }
  return std::wstring();
}

void CGameInfo::ApplyLegalPath(const std::wstring& path) {
  installed_ = true;
  game_path_ = WithoutOneTrailingBackslash(path);
  CSingleton<CGameSettings>::Instance().SaveGameInstallPath(game_client_id_, game_path_);
  QXLOG(kLogInfo, kUnit, L"最终合法目录 gameclientid:%d gamepath:%s", game_client_id_, game_path_);
}
