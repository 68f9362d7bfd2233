// CGameInfo: desktop and start-menu shortcuts, taskbar pins, and the small actions of a game's
// page (its folder, its settings tool, its log upload tool, its redistributables).
#include <cwchar>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoMgr/RecordNames.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/FileSystem.h"

namespace {

const wchar_t kUnit[] = L"GameInfoMgr";
constexpr recordnames::Kind kName = recordnames::Kind::kName;
constexpr recordnames::Kind kRelativePath = recordnames::Kind::kRelativePath;
const wchar_t kStartMenuFolder[] = L"瓦恩网络";
constexpr int kCsidlDesktop = 0x00;
constexpr int kCsidlPrograms = 0x02;
// Start-menu shortcuts and taskbar pins exist only below this Windows version.
constexpr int kNoStartMenuFromVersion = 10;

// Major version 6 gives true; 10 and above give false. Creation and removal both ask here, so they
// agree on which places are in use.
bool WithStartMenu() { return CommonUtils::GetOSMajorVersion() < kNoStartMenuFromVersion; }

// Creating and deleting both take the folder from here; if the two used different paths, old
// shortcuts would stay behind.
std::wstring StartMenuDir() { return CommonUtils::GetSpecialFolder(kCsidlPrograms) + L"\\" + kStartMenuFolder; }

}  // namespace

void CGameInfo::CreateShortCut() {
  if (game_path_.empty() || !game_list_info_ || game_list_info_->OldUpdater.empty()) return;
  const std::wstring game_path = game_path_;
  if (game_path.size() >= MAX_PATH) return;
  const CGameListItemInfo& record = *game_list_info_;
  // The shortcut's file is named after Name and points at OldUpdater inside the game folder.
  if (!recordnames::Check(record, L"CreateShortCut", L"OldUpdater", record.OldUpdater, kName) ||
      !recordnames::Check(record, L"CreateShortCut", L"Name", record.Name, kName)) {
    return;
  }
  wchar_t target[MAX_PATH] = {};
  wmemcpy(target, game_path.c_str(), game_path.size());
  if (!PathAppendW(target, game_list_info_->OldUpdater.wide().c_str())) return;
  const std::wstring& name = game_list_info_->Name;
  if (WithStartMenu()) {
    std::wstring shortcut = CommonUtils::CreateShortCut(StartMenuDir(), name, target);
    CommonUtils::CreateTaskbarPin(shortcut);
  }
  CommonUtils::CreateShortCut(CommonUtils::GetSpecialFolder(kCsidlDesktop), name, target);
}

void CGameInfo::UpdateShortCut() {
  if (!game_list_info_) return;
  std::vector<std::wstring> names = game_list_info_->HistoryName.wide();
  names.push_back(game_list_info_->Name);
  // Each name is a shortcut file to delete: one that is not a plain name refuses the whole update.
  for (size_t i = 0; i < names.size(); ++i) {
    const wchar_t* key = i + 1 < names.size() ? L"HistoryName" : L"Name";
    if (!recordnames::Check(*game_list_info_, L"UpdateShortCut", key, names[i], kName)) return;
  }
  const std::wstring desktop = CommonUtils::GetSpecialFolder(kCsidlDesktop);
  for (const std::wstring& name : names) {
    if (name.empty()) continue;
    if (WithStartMenu()) {
      CommonUtils::DeleteTaskbarPin(StartMenuDir(), name);
      CommonUtils::DeleteShortCut(StartMenuDir(), name);
    }
    CommonUtils::DeleteShortCut(desktop, name);
  }
  CreateShortCut();
}

bool CGameInfo::OpenGamePath() {
  if (!installed_ || game_path_.empty() || !game_list_info_) return false;
  if (!recordnames::Check(*game_list_info_, L"OpenGamePath", L"OldUpdater", game_list_info_->OldUpdater, kName)) {
    return false;
  }
  return FileUtils::ShellExploreFile(game_path_ + L"\\" + game_list_info_->OldUpdater);
}

bool CGameInfo::OpenGameSetting() {
  if (!installed_ || game_path_.empty() || !game_list_info_ || game_list_info_->GameSettingPathName.empty()) {
    return false;
  }
  const CGameListItemInfo& record = *game_list_info_;
  if (!recordnames::Check(record, L"OpenGameSetting", L"GameSettingPathName", record.GameSettingPathName,
                          kRelativePath) ||
      !recordnames::Check(record, L"OpenGameSetting", L"ForceGameStarterName", record.ForceGameStarterName, kName)) {
    return false;
  }
  const std::wstring exe = game_path_ + L"\\" + record.GameSettingPathName;
  std::wstring starter_path;
  std::wstring starter_dir;
  std::wstring check_dir;
  if (!record.ForceGameStarterName.empty()) {
    starter_dir = CommonUtils::GetQXMainPath();
    starter_path = starter_dir + L"\\GameStarter\\" + record.ForceGameStarterName;
    check_dir = FileUtils::GetDirPath(exe);
  }
  const int os = CommonUtils::GetOSMajorVersion();
  const bool admin = record.ForceRunAsAdminOSList.count(os) > 0;
  RunProcessParam param;
  param.app_path = exe.c_str();
  param.command_line = nullptr;
  param.work_dir = nullptr;
  param.access_check_dir = (admin || os < 6) ? nullptr : check_dir.c_str();
  param.game_starter_path = starter_path.c_str();
  param.game_starter_dir = starter_dir.c_str();
  param.run_as_admin = admin;
  param.hide_window = false;
  param.game_client_id = game_client_id_;
  param.sub_id = 1;
  unsigned __int64 r = CSingleton<CQXGameStarterAdapter>::Instance().RunProcess(param);
  QXLOG(kLogInfo, kUnit, L"OpenGameSetting path:%s code:%d", exe, StartResultCode(r));
  return StartResultCode(r) == 0;
}

bool CGameInfo::OpenGameUploadLogProcedurce(const std::wstring& params) {
  if (!installed_ || game_path_.empty() || !game_list_info_ || game_list_info_->UploadLogProcedurePath.empty()) {
    return false;
  }
  if (!recordnames::Check(*game_list_info_, L"OpenGameUploadLogProcedurce", L"UploadLogProcedurePath",
                          game_list_info_->UploadLogProcedurePath, kRelativePath)) {
    return false;
  }
  const std::wstring exe = game_path_ + L"\\" + game_list_info_->UploadLogProcedurePath;
  const std::wstring dir = game_path_ + L"\\System";
  PROCESS_INFORMATION info{};
  DWORD r = CommonUtils::RunProcess(exe.c_str(), params.c_str(), &info, dir.c_str(), false, 0, true);
  if (r == 0) {
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  QXLOG(kLogInfo, kUnit, L"OpenGameUploadLogProcedurce path:%s code:%d", exe, r);
  return r == 0;
}

bool CGameInfo::IsNeedRedistInstall() {
  if (!game_list_info_ || !installed_) return false;
  const CGameListItemInfo& record = *game_list_info_;
  if (record.RedistDir.empty() || record.RedistCmdFiles.empty()) return false;
  if (!recordnames::Check(record, L"IsNeedRedistInstall", L"RedistDir", record.RedistDir, kRelativePath)) return false;
  const std::wstring redist = FileUtils::FormatDirPath(CodeConversion::QxStrFormat(L"%s\\%s", game_path_.wide(), record.RedistDir.wide()));
  if (!FileUtils::IsPathFileExists(redist)) return false;
  const std::wstring& list = record.RedistCmdFiles;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    const std::wstring item = list.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const std::wstring file = item.substr(0, item.find(L','));
    if (file.empty()) continue;  // would name the redistributable folder itself
    if (!recordnames::Check(record, L"IsNeedRedistInstall", L"RedistCmdFiles", file, kRelativePath)) return false;
    const std::wstring cmd = FileUtils::FormatDirPath(CodeConversion::QxStrFormat(L"%s\\%s", redist, file));
    const std::wstring marker = CodeConversion::QxStrFormat(L"%s\\%s", FileUtils::GetDirPath(cmd), L"installed");
    if (FileUtils::IsPathFileExists(marker)) continue;
    if (FileUtils::IsPathFileExists(cmd)) return true;
  }
  return false;
}
