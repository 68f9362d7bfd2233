// CGameInfo: preparing a new installation, starting the game, counting and stopping its
// processes, the repair tool, and the user id and script marker files in the game directory.
#include <cstdio>
#include <cwchar>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/GameSettings.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameInfoMgr/RecordNames.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"
#include "winport/FileSystem.h"

namespace {

const wchar_t kUnit[] = L"GameInfoMgr";
constexpr recordnames::Kind kName = recordnames::Kind::kName;
constexpr recordnames::Kind kRelativePath = recordnames::Kind::kRelativePath;

CGameCenter& Center() { return CSingleton<CGameCenter>::Instance(); }

bool RunAsAdmin(const CGameListItemInfo& record) {
  // The set holds major version numbers: with 6 in it, the game is started elevated on systems
  // whose major version is 6.
  return record.ForceRunAsAdminOSList.count(CommonUtils::GetOSMajorVersion()) > 0;
}

}  // namespace

int CGameInfo::doPrepare(const std::wstring& dir, bool append_name) {
  if (installed_ || !game_list_info_) return 1;
  // The directory must fit a path buffer whole: a cut path would install somewhere else.
  if (dir.size() >= MAX_PATH || dir.find(L'\0') != std::wstring::npos) return kPreparePathTooLong;
  wchar_t buffer[MAX_PATH] = {};
  wmemcpy(buffer, dir.c_str(), dir.size());
  // The Name becomes one folder inside the chosen directory: anything but a plain name would put
  // the installation (and the files written into it) somewhere else.
  const std::wstring& name = game_list_info_->Name;
  if (append_name &&
      (name.empty() || !recordnames::Check(*game_list_info_, L"doPrepare", L"Name", name, kName))) {
    return kPrepareBadName;
  }
  if (append_name && !PathAppendW(buffer, game_list_info_->Name.wide().c_str())) return kPreparePathTooLong;
  game_path_ = WithoutOneTrailingBackslash(buffer);
  CSingleton<CGameSettings>::Instance().SaveGameInstallPath(game_client_id_, game_path_);
  cur_version_ = L"0.0.1";
  script_version_ = L"0.0.0";
  int r = Center().PrepareForTheFirstUpdate(game_path_, game_client_id_, game_list_info_->InstallUrl2);
  if (r != 0) {
    QXLOG(kLogError, kUnit, L"PrepareForTheFirstUpdate failed %d gameclientid:%d", r, game_client_id_);
    return r;
  }
  return 0;
}

unsigned __int64 CGameInfo::doRun(const std::wstring& cmd) {
  if (CSingleton<CGameInfoMgr>::Instance().IsFirstRetrievingGameList()) return kRunRefused;
  unsigned __int64 result = kRunRefused;
  // Every name of the start goes into a path or names a program: one that would leave its folder
  // (a forced game starter "..\x") refuses the start, whatever would start it.
  if (installed_ && game_list_info_ && recordnames::CheckProgramNames(*game_list_info_, L"doRun")) {
    const CGameListItemInfo& record = *game_list_info_;
    const std::wstring exe = GetGameBootProcessPath();
    if (exe.empty()) return kRunRefused;
    std::wstring work_dir = FileUtils::GetDirPath(exe);
    if (!record.WorkDir.empty()) {
      const std::wstring given = record.WorkDir;
      work_dir = game_path_ + (given[0] == L'\\' ? L"" : L"\\") + given;
    }
    std::wstring starter_path;
    std::wstring starter_dir;
    if (!record.ForceGameStarterName.empty()) {
      starter_dir = CommonUtils::GetQXMainPath();
      starter_path = starter_dir + L"\\GameStarter\\" + record.ForceGameStarterName;
    }
    RunProcessParam param;
    param.app_path = exe.c_str();
    param.command_line = cmd.c_str();
    param.work_dir = work_dir.c_str();
    param.access_check_dir = work_dir.c_str();
    param.game_starter_path = starter_path.c_str();
    param.game_starter_dir = starter_dir.c_str();
    param.run_as_admin = RunAsAdmin(record);
    param.hide_window = false;
    param.game_client_id = game_client_id_;
    param.sub_id = 0;
    result = Center().StartProcess(game_client_id_, param);
    launch_param1_.clear();
    launch_param2_.clear();
    launch_data_.clear();
    if (result == 0) return 0;
  }
  QXLOG(kLogError, kUnit, L"doRun  error installed_:%d  game_running_:%d type:%d code:%d", installed_, game_running_,
        StartResultType(result), StartResultCode(result));
  return result;
}

int CGameInfo::GetGameRunningCount() {
  if (!game_list_info_) return 0;
  const CGameListItemInfo& record = *game_list_info_;
  // A name that would leave the game folder names no process of this game.
  if (!recordnames::CheckProgramNames(record, nullptr)) return 0;
  std::vector<std::wstring> others = record.OtherRunningProcess.wide();
  if (!record.RealProcess.empty()) {
    const std::wstring dir = CodeConversion::QxStrFormat(L"%s\\%s", game_path_.wide(), record.BinDir.wide());
    int count = Center().GetProcessCount(dir, record.RealProcess, game_client_id_, others, record.NeedCheckRunPath);
    // A launcher that starts the real game and stays is counted by its name anywhere.
    if (!record.BootRealProcess) count += CommonUtils::GameRunningCount(record.Process, L"");
    return count;
  }
  return Center().GetProcessCount(game_path_, record.Process, game_client_id_, others, record.NeedCheckRunPath);
}

void CGameInfo::UpdateGameRunningCount() {
  int n = GetGameRunningCount();
  running_count_ = n;
  game_running_ = n > 0;
  if (game_running_) QXLOG(kLogInfo, kUnit, L"检测到游戏正在运行 GAME_CLIENT_ID:%d COUNT:%d", game_client_id_, n);
}

void CGameInfo::StopGame(bool refresh) {
  if (!game_list_info_ || !recordnames::CheckProgramNames(*game_list_info_, L"StopGame")) return;
  const std::wstring real = GetGameRealProcessPath();
  if (real.empty()) return;
  const std::wstring dir = FileUtils::GetDirPath(real);
  const std::wstring name = FileUtils::GetFileName(real, false);
  Center().StopProcess(dir, name, game_list_info_->NeedCheckRunPath);
  QXLOG(kLogInfo, kUnit, L"StopGame gcid:%u dir:%s name:%s", game_client_id_, dir, name);
  for (const std::wstring& other : game_list_info_->OtherRunningProcess.wide()) Center().StopProcess(dir, other, false);
  if (refresh) {
    Sleep(100);
    Center().CheckProcess(true);
    UpdateGameRunningCount();
  }
}

void CGameInfo::CheckRepairProcess() {
  if (!game_list_info_ || !recordnames::Check(*game_list_info_, L"CheckRepairProcess", L"RepairProcess",
                                               game_list_info_->RepairProcess, kRelativePath)) {
    return;
  }
  const std::wstring name = FileUtils::GetFileName(game_list_info_->RepairProcess, false);
  int count = CommonUtils::GameRunningCount(name, L"");
  repair_running_ = count != 0;
  repair_state_ = count != 0 ? 3 : 0;
  Center().AddRunningRepairProcess(name, game_client_id_, count);
}

bool CGameInfo::IsRepairProcessRunning() {
  repair_tool_present_ = false;
  if (!game_list_info_) return false;
  const CGameListItemInfo& record = *game_list_info_;
  if (record.RepairProcess.empty() || !record.CheckRepairProgress) return false;
  if (!recordnames::Check(record, L"IsRepairProcessRunning", L"RepairProcess", record.RepairProcess,
                          kRelativePath)) {
    return false;
  }
  repair_tool_present_ = FileUtils::IsPathFileExists(game_path_ + L"\\" + record.RepairProcess);
  if (!repair_tool_present_) return false;
  const std::wstring name = FileUtils::GetFileName(record.RepairProcess, false);
  if (CommonUtils::GameRunningCount(name, L"") > 0) {
    QXLOG(kLogInfo, kUnit, L"有修复程序在运行, gameClientId:%u, processName:%s", game_client_id_, name);
    return true;
  }
  return false;
}

void CGameInfo::WriteUserInfo(unsigned uid) {
  // Without a game directory the path would name the root of the file system.
  if (!installed_ || game_path_.empty()) return;
  FileUtils::CreateDir(CodeConversion::QxStrFormat(L"%s\\log", game_path_.wide()));
  const std::wstring path = CodeConversion::QxStrFormat(L"%s\\log\\userinfo.txt", game_path_.wide());
  FILE* f = _wfopen(path.c_str(), L"wb+");
  if (!f) return;
  std::fprintf(f, "%u", uid);
  std::fclose(f);
}

void CGameInfo::WriteScriptInfo() {
  const std::wstring path = CodeConversion::QxStrFormat(L"%s\\grayscript.ini", game_path_.wide());
  // Without a game directory the path would name the root of the file system.
  if (game_path_.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  FILE* f = game_path_.empty() ? nullptr : _wfopen(path.c_str(), L"wb+");
  if (!f) {
    QXLOG(kLogError, kUnit, L"WriteScriptInfo() 文件打开失败 fullpath:%s code:%u", path, GetLastError());
    return;
  }
  const std::wstring text = GetCurVersionStr() + (IsSupportScriptGray() ? L".2" : L".1");
  QXLOG(kLogInfo, kUnit, L"%s", text);
  const std::string bytes = CodeConversion::t2s(text);
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) {
    QXLOG(kLogError, kUnit, L"WriteScriptInfo() 文件写入失败 fullpath:%s code:%u", path, GetLastError());
  }
  std::fclose(f);
}
