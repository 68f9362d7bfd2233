#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameSearchStrategy/GameSearchStrategyTesting.h"

#include <cwchar>
#include <map>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "winport/Drives.h"
#include "winport/FileSystem.h"
#include "winport/Process.h"
#include "winport/Profile.h"
#include "winport/Registry.h"
#include "winport/ShellLink.h"

namespace GameSearchStrategy {
namespace {

constexpr const wchar_t* kUnit = L"GameSearchStrategy";
constexpr const wchar_t* kLauncherIni = L"VarneLaucher.ini";
constexpr size_t kLauncherPathRoom = 1024;
constexpr size_t kShortcutDirRoom = MAX_PATH;
constexpr DWORD kProcessQueryAndRead = 0x410;
constexpr size_t kModulePathRoom = 1024;

enum : int {
  kFolderDesktop = 0x00,
  kFolderPrograms = 0x02,
  kFolderAppData = 0x1A,
  kFolderCommonAppData = 0x23,
  kFolderCommonDocuments = 0x2E,
};

// Process-wide state: made on first use, kept until the process exits.
std::vector<std::wstring>& GameApps() {
  static std::vector<std::wstring> apps;
  return apps;
}

std::map<std::wstring, std::wstring>& RecentProcesses() {
  static std::map<std::wstring, std::wstring> recent;
  return recent;
}

bool EndsWithIgnoringCase(const std::wstring& text, const std::wstring& suffix) {
  if (suffix.size() > text.size()) return false;
  return winport::proc::FoldCase(std::wstring_view(text).substr(text.size() - suffix.size())) ==
         winport::proc::FoldCase(suffix);
}

// |base| with |more| appended as path elements in a buffer of |room| characters; "" when the
// result does not fit.
std::wstring AppendPath(const std::wstring& base, const std::vector<const wchar_t*>& more, size_t room) {
  if (base.size() + 1 > room) return std::wstring();
  std::vector<wchar_t> buffer(room, L'\0');
  wcsncpy(buffer.data(), base.c_str(), room - 1);
  for (const wchar_t* part : more) {
    if (!PathAppendW(buffer.data(), part)) return std::wstring();
  }
  return std::wstring(buffer.data());
}

std::wstring ReadLauncherInstallPath(const std::wstring& ini, unsigned game_client_id) {
  if (ini.empty()) return std::wstring();
  wchar_t value[kLauncherPathRoom] = {};
  const std::wstring section = CodeConversion::u2t(game_client_id);
  GetPrivateProfileStringW(section.c_str(), L"InstallPath", L"", value, kLauncherPathRoom, ini.c_str());
  return std::wstring(value);
}

// The target of the shortcut |path| through the shell link object; "" when it cannot be loaded.
std::wstring ResolveShortcut(const std::wstring& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      !link) {
    return std::wstring();
  }
  std::wstring target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
    bool loaded = false;
    try {
      loaded = SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    } catch (...) {
      loaded = false;
    }
    if (loaded) {
      wchar_t buffer[MAX_PATH] = {};
      if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0))) target = buffer;
    }
    file->Release();
  }
  link->Release();
  return target;
}

std::wstring ShortcutSearch(int csidl, const std::vector<const wchar_t*>& sub_folders, const std::wstring& exe) {
  const std::wstring shell_folder = CommonUtils::GetSpecialFolder(csidl);
  if (shell_folder.empty()) return std::wstring();
  const std::wstring dir = AppendPath(shell_folder, sub_folders, kShortcutDirRoom);
  if (dir.empty()) return std::wstring();
  return GetGamePath(dir, exe);
}

// A recent-programs value name as a program path: newer systems put a suffix behind the path.
std::wstring RecentProgramPath(const std::wstring& value_name) {
  static const wchar_t* const kSuffixes[] = {L".FriendlyAppName", L".ApplicationCompany"};
  for (const wchar_t* suffix : kSuffixes) {
    const size_t n = wcslen(suffix);
    if (value_name.size() > n && value_name.compare(value_name.size() - n, n, suffix) == 0) {
      return value_name.substr(0, value_name.size() - n);
    }
  }
  return value_name;
}

void EnumRecentProcess() {
  std::map<std::wstring, std::wstring>& recent = RecentProcesses();
  QXLOG(0, kUnit, L"enumRecentProcess begin %d", static_cast<int>(recent.size()));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", 0, KEY_READ,
                    &key) != ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MUICache", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  const std::vector<std::wstring>& apps = GameApps();
  DWORD index = 0;
  for (;; ++index) {
    wchar_t name[MAX_PATH] = {};
    DWORD name_size = MAX_PATH - 1;
    const LSTATUS status = RegEnumValueW(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    const std::wstring value_name(name);
    const std::wstring program = RecentProgramPath(value_name);
    for (const std::wstring& app : apps) {
      if (value_name.find(app) == std::wstring::npos) continue;
      if (!FileUtils::IsPathFileExists(program)) continue;
      recent[CodeConversion::_ttolower(FileUtils::GetFileName(program, false))] = program;
    }
  }
  RegCloseKey(key);
  QXLOG(0, kUnit, L"enumRecentProcess end dwIndex:%u", static_cast<unsigned>(index));
}

}  // namespace

std::wstring GetAppDataGamePath(unsigned game_client_id) {
  const std::wstring ini = AppendPath(CommonUtils::GetSpecialFolder(kFolderCommonAppData), {kLauncherIni},
                                      kLauncherPathRoom);
  const std::wstring value = ReadLauncherInstallPath(ini, game_client_id);
  QXLOG(0, kUnit, L"搜索app data目录:%s (%u, %s)", ini, game_client_id, value);
  return value;
}

std::wstring GetCommonDocumentGamePath(unsigned game_client_id) {
  const std::wstring ini = AppendPath(CommonUtils::GetSpecialFolder(kFolderCommonDocuments),
                                      {L"VarneLauncher", kLauncherIni}, kLauncherPathRoom);
  return ReadLauncherInstallPath(ini, game_client_id);
}

std::wstring GetStartMenuGamePath(const std::wstring& folder, const std::wstring& exe) {
  const std::wstring result = ShortcutSearch(kFolderPrograms, {folder.c_str()}, exe);
  QXLOG(0, kUnit, L"搜索开始菜单  结果:(%s)", result);
  return result;
}

std::wstring GetDesktopGamePath(const std::wstring& exe) {
  const std::wstring result = ShortcutSearch(kFolderDesktop, {}, exe);
  QXLOG(0, kUnit, L"桌面快捷方式 结果:(%s)", result);
  return result;
}

std::wstring GetQuickLaunchGamePath(const std::wstring& exe) {
  const std::wstring result =
      ShortcutSearch(kFolderAppData, {L"Microsoft", L"Internet Explorer", L"Quick Launch"}, exe);
  QXLOG(0, kUnit, L"QuickLaunch搜索 结果：(%s)", result);
  return result;
}

std::wstring GetTaskPinGamePath(const std::wstring& exe) {
  const std::wstring result = ShortcutSearch(
      kFolderAppData, {L"Microsoft", L"Internet Explorer", L"Quick Launch", L"User Pinned", L"TaskBar"}, exe);
  QXLOG(0, kUnit, L"TaskPin搜索  结果：(%s)", result);
  return result;
}

std::wstring GetGamePath(const std::wstring& dir, const std::wstring& exe) {
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW((dir + L"\\*.lnk").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return std::wstring();
  CoInitialize(nullptr);
  std::wstring result;
  do {
    const std::wstring name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (name.find(L"lnk") == std::wstring::npos) continue;
    const std::wstring shortcut = dir + L"\\" + name;
    if (!FileUtils::IsPathFileExists(shortcut)) continue;
    const std::wstring target = ResolveShortcut(shortcut);
    if (target.empty() || !FileUtils::IsPathFileExists(target)) continue;
    if (target.size() > exe.size() && EndsWithIgnoringCase(target, exe)) {
      result = FileUtils::GetDirPath(target);
      break;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  CoUninitialize();
  return result;
}

std::wstring GetProcessGamePath(const std::wstring& exe) {
  using GetModuleFileNameExFn = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);
  HMODULE psapi = LoadLibraryW(L"Psapi.dll");
  if (!psapi) return std::wstring();
  auto get_module_file_name =
      reinterpret_cast<GetModuleFileNameExFn>(GetProcAddress(psapi, "GetModuleFileNameExW"));
  if (!get_module_file_name) {
    FreeLibrary(psapi);
    return std::wstring();
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    FreeLibrary(psapi);
    return std::wstring();
  }
  const std::wstring wanted = winport::proc::FoldCase(exe);
  std::wstring result;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more && result.empty();
       more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(kProcessQueryAndRead, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t module_path[kModulePathRoom] = {};
    const DWORD length = get_module_file_name(process, nullptr, module_path, kModulePathRoom);
    // Only a process whose module path could be read gives a directory.
    if (length > 0 && winport::proc::FoldCase(entry.szExeFile) == wanted) {
      result = FileUtils::GetDirPath(module_path);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  FreeLibrary(psapi);
  return result;
}

std::wstring GetUpdaterProcessGamePath(const std::wstring& exe) {
  const std::wstring process_dir = GetProcessGamePath(exe);
  const std::wstring result = process_dir.empty() ? std::wstring() : FileUtils::GetDirPath(process_dir);
  QXLOG(0, kUnit, L"搜索进程 结果:(%s)", result);
  return result;
}

std::wstring GetRecentProcessGamePath(wchar_t* exe, int up) {
  QXLOG(0, kUnit, L"GetRecentProcessGamePath begin %s", static_cast<const wchar_t*>(exe));
  std::map<std::wstring, std::wstring>& recent = RecentProcesses();
  if (recent.empty()) {
    // The sentinel keeps the map non-empty, so the enumeration runs once per process life.
    recent[L"a"] = L"a";
    EnumRecentProcess();
  }
  QXLOG(0, kUnit, L"GetRecentProcessGamePath end");
  if (!exe || !*exe) return std::wstring();
  auto it = recent.find(CodeConversion::_ttolower(exe));
  if (it == recent.end()) return std::wstring();
  std::wstring result = FileUtils::GetDirPath(it->second);
  if (up) result = FileUtils::GetDirPath(result);
  return result;
}

std::wstring GetSpecialLocation(const std::wstring& folder, const std::wstring& exe) {
  std::wstring result;
  const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
  std::vector<wchar_t> drives(needed + 1, L'\0');
  const DWORD written = needed ? GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data()) : 0;
  if (written > 0 && written < drives.size()) {
    for (const wchar_t* drive = drives.data(); *drive && result.empty(); drive += wcslen(drive) + 1) {
      if (GetDriveTypeW(drive) != DRIVE_FIXED) continue;
      std::wstring base = drive;
      if (!folder.empty()) base += folder + L"\\";
      WIN32_FIND_DATAW data = {};
      HANDLE find = FindFirstFileW((base + L"*.*").c_str(), &data);
      if (find == INVALID_HANDLE_VALUE) continue;
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::wstring name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        const std::wstring candidate = base + name + L"\\" + exe;
        if (FileUtils::IsPathFileExists(candidate)) {
          result = FileUtils::GetDirPath(candidate);
          break;
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  QXLOG(0, kUnit, L"硬盘搜索结果 x:\\%s (%s)", folder, result);
  return result;
}

std::wstring GetGrandParentPath(const std::wstring& path) {
  return FileUtils::GetDirPath(FileUtils::GetDirPath(path));
}

void AddGameApp(const std::wstring& name) {
  if (!name.empty()) GameApps().push_back(name);
}

int GetGameAppCount() { return static_cast<int>(GameApps().size()); }

void ResetForTesting() {
  GameApps().clear();
  RecentProcesses().clear();
}

std::string FoundByText(int row) {
  if (row <= 0) return "saved install path";
  return "install search, place " + std::to_string(row) + " (" + PlaceName(row) + ")";
}

const char* PlaceName(int row) {
  static const char* const kNames[] = {"",
                                       "launcher settings",
                                       "recent programs",
                                       "main client's parent",
                                       "start menu shortcut",
                                       "desktop shortcut",
                                       "quick launch",
                                       "pinned taskbar item",
                                       "running game",
                                       "running updater",
                                       "disk \\瓦恩网络",
                                       "disk \\game",
                                       "disk \\games",
                                       "disk root"};
  return row >= 1 && row <= 13 ? kNames[row] : "";
}

}  // namespace GameSearchStrategy
