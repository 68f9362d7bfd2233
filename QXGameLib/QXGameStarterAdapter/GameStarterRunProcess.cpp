// CQXGameStarterAdapter::RunProcess: the decision between a direct start and a start through the
// game starter, and both starts.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/AppConfig.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "QXAgent/QXAgent.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Environment.h"
#include "winport/Path.h"
#include "winport/Process.h"
#include "winport/Shell.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

namespace {

const wchar_t kUnit[] = L"QXGameStarterAdapter";
// Files whose first existing regular files must be writable for the access check to pass.
constexpr int kWriteCheckFiles = 5;

std::wstring Text(const wchar_t* p) { return p ? std::wstring(p) : std::wstring(); }

bool EndsWithExe(const std::wstring& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, L".exe") == 0;
}

// The start result of a failed shell start: the last error as code, all bits set when it is 0.
unsigned __int64 ShellFailure(DWORD last_error) {
  if (last_error == 0) return ~0ull;
  return MakeStartResult(kStartResultErrorType, last_error);
}

// The running game starter's process belongs to another user (or cannot be told).
bool GameStarterOfOtherUser() {
  const unsigned int pid = CSingleton<CQXAgent>::Instance().GetAgentProcessId(kGameStarterAgentName);
  struct stat st;
  return pid == 0 || stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != geteuid();
}

}  // namespace

unsigned __int64 CQXGameStarterAdapter::RunProcess(const RunProcessParam& param) {
  const std::wstring app = Text(param.app_path);
  if (!param.app_path || !FileUtils::IsPathFileExists(app)) {
    return MakeStartResult(kStartResultErrorType, kStartResultNoProgram);
  }
  if (FileUtils::IsDirectory(app)) {
    QXLOG(kLogError, kUnit, L"GameStarter RunProcess Error. AppPath=%s is Dir, Cmd=%s", app,
          MaskTokens(Text(param.command_line)));
    return MakeStartResult(kStartResultErrorType, kStartResultNoProgram);
  }

  bool raised = param.run_as_admin;
  const std::wstring check_dir = Text(param.access_check_dir);
  if (!check_dir.empty() && !raised && CommonUtils::GetOSMajorVersion() > 5 && !CommonUtils::IsAdministrator(nullptr) &&
      FileUtils::IsDirectory(check_dir)) {
    if (!(FileUtils::CanAccessPath(check_dir) && FileUtils::CanWriteDirFiles(check_dir, kWriteCheckFiles))) {
      QXLOG(kLogInfo, kUnit, L"启动游戏发现权限不足 %s", app);
      const std::wstring starter = Text(param.game_starter_path);
      if (!FileUtils::IsPathFileExists(starter)) {
        QXLOG(kLogError, kUnit, L"找不到提权的进程文件，以原方式启动进程 %s", starter);
      } else if (FileUtils::IsDirectory(starter)) {
        QXLOG(kLogError, kUnit, L"找不到提权的进程文件，它是文件夹 %s", starter);
      } else {
        raised = true;
      }
    }
  }
  if (CSingleton<CAppConfig>::Instance().RunGameStarter) {
    raised = true;
    QXLOG(kLogInfo, kUnit, L"test_app.ini配置了RunGameStarter");
  }

  std::wstring command = L"\"" + app + L"\" ";
  if (param.command_line) command += param.command_line;

  if (raised) return RunThroughGameStarter(param, command);

  if (EndsWithExe(app)) {
    HINSTANCE r = ShellExecuteW(nullptr, L"open", app.c_str(), param.command_line, param.work_dir,
                                param.hide_window ? SW_HIDE : SW_SHOWNORMAL);
    if (reinterpret_cast<uintptr_t>(r) > 32) return 0;
    DWORD error = GetLastError();
    QXLOG(kLogError, kUnit, L"ShellExecuteW HINSTANCE ret = %d", error);
    return ShellFailure(error);
  }
  // The composed line is the program followed by the arguments; the common library takes the
  // program separately and passes only the arguments, so it gets exactly those (a program path
  // holding a quote could not be told apart inside the composed line).
  DWORD r = CommonUtils::RunProcess(app.c_str(), param.command_line ? param.command_line : L"", nullptr, param.work_dir,
                                    param.hide_window, 0, true);
  return r == 0 ? 0 : MakeStartResult(kStartResultErrorType, r);
}

unsigned __int64 CQXGameStarterAdapter::RunThroughGameStarter(const RunProcessParam& param,
                                                              const std::wstring& command) {
  ProtoValue task(ProtoValue::objectValue);
  task["ui32ProtocolNum"] = static_cast<int>(kGsLaunchTask);
  task["strAppPath"] = Text(param.app_path);
  task["strCmd"] = command;
  task["strDir"] = Text(param.work_dir);
  task["ui8HideWnd"] = param.hide_window ? 1 : 0;
  task["ui32ProcessGameClientId"] = param.game_client_id;
  task["ui32ProcessGameSubId"] = param.sub_id;

  // A post that fails (the game starter left since the check, or takes nothing more) would lose
  // the task while reporting it handed over: it is queued for a game starter started here instead.
  // A game starter of another user runs with rights raised for its own tasks and refuses posted
  // ones: the task is queued for a game starter raised for it.
  if (IsQxGameStarterAgentExist() && !GameStarterOfOtherUser() && PutMsgToGameStarter(task)) {
    return MakeStartResult(kStartResultGameStarterType, kStartResultGameStarterCode);
  }
  unsigned int id = PushProtoValue(task);
  std::wstring parameters = CodeConversion::QxStrFormat(L" -t %u -f 2", id);
  uintptr_t r = StartGameStarter(Text(param.game_starter_path), parameters, Text(param.game_starter_dir));
  if (r > 32) return MakeStartResult(kStartResultGameStarterType, kStartResultGameStarterCode);
  DWORD error = GetLastError();
  PopProtoValue(id);
  QXLOG(kLogError, kUnit, L"ShellExecuteW HINSTANCE ret = %d", error);
  SetLastError(error);
  return ShellFailure(error);
}

uintptr_t CQXGameStarterAdapter::StartGameStarter(const std::wstring& path, const std::wstring& parameters,
                                                  const std::wstring& directory) {
  // The setting is a program, with arguments of its own when needed ("pkexec --keep-cwd").
  const std::vector<std::wstring> elevator =
      winport::SplitCommandLine(winport::text::Utf8ToWide(winport::env::Elevator()));
  HINSTANCE r;
  if (elevator.empty() || elevator[0].empty() || path.empty()) {
    r = ShellExecuteW(nullptr, L"open", path.c_str(), parameters.c_str(), directory.c_str(), SW_HIDE);
  } else {
    // The elevator starts whatever it is handed and a game starter that cannot run fails later,
    // out of sight, with its task queued for ever: it is checked here, with the error of its start.
    if (DWORD error = winport::proc::CheckStartable(path)) {
      SetLastError(error);
      return 0;
    }
    std::wstring args;
    for (size_t i = 1; i < elevator.size(); ++i) args += winport::QuoteArgument(elevator[i]) + L" ";
    // The elevator runs the game starter, which it needs as a native path. Elevators start it
    // with an environment of their own, so it is told where this user's agent center lies.
    args += winport::QuoteArgument(winport::text::Utf8ToWide(winport::path::ToNative(path)));
    const std::string center = winport::env::AgentCenterDir(kQXAgentCenterName);
    const size_t slash = center.rfind('/');
    if (slash != std::string::npos && slash > 0 && center.compare(slash + 1, std::string::npos, kQXAgentCenterName) == 0) {
      args += L" --agent-dir " + winport::QuoteArgument(winport::text::Utf8ToWide(center.substr(0, slash)));
    }
    args += parameters;
    const std::wstring elevator_program =
        winport::text::Utf8ToWide(winport::proc::SearchSettingProgram(winport::text::WideToUtf8(elevator[0])));
    r = ShellExecuteW(nullptr, L"open", elevator_program.c_str(), args.c_str(), directory.c_str(), SW_HIDE);
  }
  return reinterpret_cast<uintptr_t>(r);
}
