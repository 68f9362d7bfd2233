#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameSearchStrategy/GameSearchStrategyTesting.h"

#include <cwchar>
#include <map>
#include <unordered_map>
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
// The game application list: only the recent-program enumeration, which runs once, reads the
// names, so they are let go once it ran; the count stays.
struct GameAppList {
  std::vector<std::wstring> names;
  int count = 0;
};

GameAppList& GameApps() {
  static GameAppList apps;
  return apps;
}

// Maps a lower-case file name to the full program path. Lookups must lower their key in the same
// way.
std::map<std::wstring, std::wstring>& RecentProcesses() {
  static std::map<std::wstring, std::wstring> recent;
  return recent;
}

bool EndsWithIgnoringCase(const std::wstring& text, const std::wstring& suffix) {
  // Without this check the subtraction below would wrap around and substr would throw.
  if (suffix.size() > text.size()) return false;
  return winport::proc::FoldCase(std::wstring_view(text).substr(text.size() - suffix.size())) ==
         winport::proc::FoldCase(suffix);
}

// |base| with |more| appended as path elements in a buffer of |room| characters; "" when the
// result does not fit.
std::wstring AppendPath(const std::wstring& base, const std::vector<const wchar_t*>& more, size_t room) {
  // Counts the terminator too. A longer base would be cut by wcsncpy and could then name a
  // different folder.
  if (base.size() + 1 > room) return std::wstring();
  std::vector<wchar_t> buffer(room, L'\0');
  wcsncpy(buffer.data(), base.c_str(), room - 1);
  for (const wchar_t* part : more) {
    if (!PathAppendW(buffer.data(), part)) return std::wstring();
  }
  return std::wstring(buffer.data());
}

// Reads InstallPath from the section named by the client id. A missing file, section or key gives
// the empty default, and a value beyond the buffer is cut to 1023 characters.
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
  // Needs COM initialised on this thread; GetGamePath does that before it calls here.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      !link) {
    return std::wstring();
  }
  std::wstring target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
    bool loaded = false;
    // An exception while loading counts as a failed load, so the two Release calls below still
    // run.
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

// The shortcut folder below shell folder |csidl|; "" when the shell folder is not set or the path
// does not fit.
std::wstring ShortcutDir(int csidl, const std::vector<const wchar_t*>& sub_folders) {
  const std::wstring shell_folder = CommonUtils::GetSpecialFolder(csidl);
  if (shell_folder.empty()) return std::wstring();
  return AppendPath(shell_folder, sub_folders, kShortcutDirRoom);
}

std::wstring ShortcutSearch(int csidl, const std::vector<const wchar_t*>& sub_folders, const std::wstring& exe) {
  const std::wstring dir = ShortcutDir(csidl, sub_folders);
  if (dir.empty()) return std::wstring();
  return GetGamePath(dir, exe);
}

const std::vector<const wchar_t*> kQuickLaunch = {L"Microsoft", L"Internet Explorer", L"Quick Launch"};
const std::vector<const wchar_t*> kTaskPin = {L"Microsoft", L"Internet Explorer", L"Quick Launch", L"User Pinned",
                                              L"TaskBar"};

// A recent-programs value name as a program path: newer systems put a suffix behind the path.
std::wstring RecentProgramPath(const std::wstring& value_name) {
  static const wchar_t* const kSuffixes[] = {L".FriendlyAppName", L".ApplicationCompany"};
  for (const wchar_t* suffix : kSuffixes) {
    const size_t n = wcslen(suffix);
    // Turns "D:\Game\a.exe.FriendlyAppName" into "D:\Game\a.exe". The name must be longer than the
    // suffix, so the result is not empty; case counts in the comparison.
    if (value_name.size() > n && value_name.compare(value_name.size() - n, n, suffix) == 0) {
      return value_name.substr(0, value_name.size() - n);
    }
  }
  return value_name;
}

void EnumRecentProcess() {
  std::map<std::wstring, std::wstring>& recent = RecentProcesses();
  QXLOG(kLogInfo, kUnit, L"enumRecentProcess begin %d", static_cast<int>(recent.size()));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", 0, KEY_READ,
                    &key) != ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MUICache", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  const std::vector<std::wstring>& apps = GameApps().names;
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
  QXLOG(kLogInfo, kUnit, L"enumRecentProcess end dwIndex:%u", static_cast<unsigned>(index));
}


bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name that is one plain path element: the listings of a folder can answer whether it exists.
bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    if (IsSeparator(c)) return false;
  }
  return true;
}

// The shortcuts of one folder: the existing targets of its shortcuts in listing order, and for
// every tail of a target's file name (folded to lower case) the first target that ends with it.
struct ShortcutFolder {
  std::vector<std::wstring> targets;
  std::unordered_map<std::wstring, size_t> first_by_tail;

  void Read(const std::wstring& dir) {
    WIN32_FIND_DATAW data = {};
    HANDLE find = FindFirstFileW((dir + L"\\*.lnk").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    CoInitialize(nullptr);
    do {
      const std::wstring name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (name.find(L"lnk") == std::wstring::npos) continue;
      const std::wstring shortcut = dir + L"\\" + name;
      if (!FileUtils::IsPathFileExists(shortcut)) continue;
      std::wstring target = ResolveShortcut(shortcut);
      if (target.empty() || !FileUtils::IsPathFileExists(target)) continue;
      const std::wstring folded = winport::proc::FoldCase(target);
      size_t name_start = folded.size();
      while (name_start > 0 && !IsSeparator(folded[name_start - 1])) --name_start;
      // The target must be longer than the name it ends with: its whole text is no tail.
      for (size_t at = name_start > 0 ? name_start : 1; at <= folded.size(); ++at) {
        first_by_tail.emplace(folded.substr(at), targets.size());
      }
      targets.push_back(std::move(target));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    CoUninitialize();
  }

  // The first target longer than |exe| that ends with it ignoring case; null for none.
  const std::wstring* Find(const std::wstring& exe) const {
    bool plain = true;
    for (wchar_t c : exe) plain = plain && !IsSeparator(c);
    if (plain) {
      auto it = first_by_tail.find(winport::proc::FoldCase(exe));
      return it == first_by_tail.end() ? nullptr : &targets[it->second];
    }
    for (const std::wstring& target : targets) {
      if (target.size() > exe.size() && EndsWithIgnoringCase(target, exe)) return &target;
    }
    return nullptr;
  }
};

// The sub-folders of one folder below every fixed drive's root (or of the roots), in drive and
// listing order, with the names each of them holds.
struct DiskFolder {
  struct Sub {
    std::wstring path;  // base + name, without a trailing separator
    bool listed = false;
  };
  std::vector<Sub> subs;
  std::unordered_map<std::wstring, std::vector<size_t>> subs_by_name;  // folded name -> sub indices
  std::vector<size_t> unlisted;  // sub-folders whose names could not be listed: checked one by one

  void Read(const std::wstring& folder) {
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::vector<wchar_t> drives(needed + 1, L'\0');
    const DWORD written = needed ? GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data()) : 0;
    if (written == 0 || written >= drives.size()) return;
    for (const wchar_t* drive = drives.data(); *drive; drive += wcslen(drive) + 1) {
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
        Sub sub;
        sub.path = base + name;
        subs.push_back(std::move(sub));
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    for (size_t i = 0; i < subs.size(); ++i) {
      WIN32_FIND_DATAW data = {};
      HANDLE find = FindFirstFileW((subs[i].path + L"\\*.*").c_str(), &data);
      if (find == INVALID_HANDLE_VALUE) {
        unlisted.push_back(i);
        continue;
      }
      subs[i].listed = true;
      do {
        std::vector<size_t>& where = subs_by_name[winport::proc::FoldCase(data.cFileName)];
        if (where.empty() || where.back() != i) where.push_back(i);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }

  // The candidate "sub \ exe" of the first sub-folder that holds |exe|; "" for none. A name the
  // listings name is checked on disk as the search checks it (the listing ignores case, the file
  // system has the last word); any other name is checked in every sub-folder.
  std::wstring Find(const std::wstring& exe) const {
    auto exists = [&](size_t i) -> std::wstring {
      std::wstring candidate = subs[i].path + L"\\" + exe;
      return FileUtils::IsPathFileExists(candidate) ? candidate : std::wstring();
    };
    if (!IsPlainName(exe)) {
      for (size_t i = 0; i < subs.size(); ++i) {
        std::wstring found = exists(i);
        if (!found.empty()) return found;
      }
      return std::wstring();
    }
    static const std::vector<size_t> kNone;
    auto it = subs_by_name.find(winport::proc::FoldCase(exe));
    const std::vector<size_t>& named = it == subs_by_name.end() ? kNone : it->second;
    // Both lists are in sub-folder order: walk them merged.
    size_t a = 0;
    size_t b = 0;
    while (a < named.size() || b < unlisted.size()) {
      size_t i;
      if (b >= unlisted.size() || (a < named.size() && named[a] < unlisted[b])) {
        i = named[a++];
      } else {
        i = unlisted[b++];
      }
      std::wstring found = exists(i);
      if (!found.empty()) return found;
    }
    return std::wstring();
  }
};

SearchPass*& CurrentPass() {
  static SearchPass* current = nullptr;
  return current;
}

// Runs |work| with the pass in use, or with a pass of its own for this call alone.
template <typename Work>
auto WithPass(Work work) {
  if (SearchPass* pass = CurrentPass()) return work(*pass);
  SearchPass own;
  SearchPass::Use use(own);
  return work(own);
}

}  // namespace

struct SearchPass::Sources {
  bool processes_read = false;
  std::unordered_map<std::wstring, std::wstring> module_by_image;  // folded image -> first module path
  std::map<std::wstring, ShortcutFolder> shortcut_folders;          // by folder path
  std::map<std::wstring, DiskFolder> disk_folders;                  // by folder name below the roots
};

SearchPass::SearchPass() : sources_(std::make_unique<Sources>()) {}
SearchPass::~SearchPass() = default;

SearchPass::Use::Use(SearchPass& pass) : previous_(CurrentPass()) { CurrentPass() = &pass; }
SearchPass::Use::~Use() { CurrentPass() = previous_; }

SearchPass* SearchPass::Current() { return CurrentPass(); }

namespace {

// The module paths of the running processes by image name: one walk of the process snapshot.
void ReadProcesses(SearchPass& pass) {
  SearchPass::Sources& sources = pass.sources();
  sources.processes_read = true;
  ++pass.mutable_reads().process_walks;
  using GetModuleFileNameExFn = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);
  HMODULE psapi = LoadLibraryW(L"Psapi.dll");
  if (!psapi) return;
  auto get_module_file_name =
      reinterpret_cast<GetModuleFileNameExFn>(GetProcAddress(psapi, "GetModuleFileNameExW"));
  HANDLE snapshot = get_module_file_name ? CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : INVALID_HANDLE_VALUE;
  if (snapshot == INVALID_HANDLE_VALUE) {
    FreeLibrary(psapi);
    return;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    const std::wstring image = winport::proc::FoldCase(entry.szExeFile);
    if (sources.module_by_image.count(image)) continue;  // the first process of a name answers
    HANDLE process = OpenProcess(kProcessQueryAndRead, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t module_path[kModulePathRoom] = {};
    const DWORD length = get_module_file_name(process, nullptr, module_path, kModulePathRoom);
    // Only a process whose module path could be read gives a directory.
    if (length > 0) sources.module_by_image.emplace(image, module_path);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  FreeLibrary(psapi);
}

const ShortcutFolder& ShortcutFolderOf(SearchPass& pass, const std::wstring& dir) {
  auto [it, fresh] = pass.sources().shortcut_folders.try_emplace(dir);
  if (fresh) {
    ++pass.mutable_reads().shortcut_folders;
    it->second.Read(dir);
  }
  return it->second;
}

const DiskFolder& DiskFolderOf(SearchPass& pass, const std::wstring& folder) {
  auto [it, fresh] = pass.sources().disk_folders.try_emplace(folder);
  if (fresh) {
    ++pass.mutable_reads().disk_folders;
    it->second.Read(folder);
  }
  return it->second;
}

}  // namespace

void SearchPass::ReadSources(const std::wstring& start_menu_folder, const std::vector<std::wstring>& disk_folders) {
  if (!sources_->processes_read) ReadProcesses(*this);
  const std::wstring dirs[] = {ShortcutDir(kFolderPrograms, {start_menu_folder.c_str()}), ShortcutDir(kFolderDesktop, {}),
                               ShortcutDir(kFolderAppData, kQuickLaunch), ShortcutDir(kFolderAppData, kTaskPin)};
  for (const std::wstring& dir : dirs) {
    if (!dir.empty()) ShortcutFolderOf(*this, dir);
  }
  for (const std::wstring& folder : disk_folders) DiskFolderOf(*this, folder);
}

std::wstring GetAppDataGamePath(unsigned game_client_id) {
  const std::wstring ini = AppendPath(CommonUtils::GetSpecialFolder(kFolderCommonAppData), {kLauncherIni},
                                      kLauncherPathRoom);
  const std::wstring value = ReadLauncherInstallPath(ini, game_client_id);
  QXLOG(kLogInfo, kUnit, L"搜索app data目录:%s (%u, %s)", ini, game_client_id, value);
  return value;
}

std::wstring GetCommonDocumentGamePath(unsigned game_client_id) {
  const std::wstring ini = AppendPath(CommonUtils::GetSpecialFolder(kFolderCommonDocuments),
                                      {L"VarneLauncher", kLauncherIni}, kLauncherPathRoom);
  return ReadLauncherInstallPath(ini, game_client_id);
}

std::wstring GetStartMenuGamePath(const std::wstring& folder, const std::wstring& exe) {
  const std::wstring result = ShortcutSearch(kFolderPrograms, {folder.c_str()}, exe);
  QXLOG(kLogInfo, kUnit, L"搜索开始菜单  结果:(%s)", result);
  return result;
}

std::wstring GetDesktopGamePath(const std::wstring& exe) {
  const std::wstring result = ShortcutSearch(kFolderDesktop, {}, exe);
  QXLOG(kLogInfo, kUnit, L"桌面快捷方式 结果:(%s)", result);
  return result;
}

std::wstring GetQuickLaunchGamePath(const std::wstring& exe) {
  const std::wstring result =
      ShortcutSearch(kFolderAppData, kQuickLaunch, exe);
  QXLOG(kLogInfo, kUnit, L"QuickLaunch搜索 结果：(%s)", result);
  return result;
}

std::wstring GetTaskPinGamePath(const std::wstring& exe) {
  const std::wstring result = ShortcutSearch(kFolderAppData, kTaskPin, exe);
  QXLOG(kLogInfo, kUnit, L"TaskPin搜索  结果：(%s)", result);
  return result;
}

std::wstring GetGamePath(const std::wstring& dir, const std::wstring& exe) {
  return WithPass([&](SearchPass& pass) {
    const std::wstring* target = ShortcutFolderOf(pass, dir).Find(exe);
    return target ? FileUtils::GetDirPath(*target) : std::wstring();
  });
}

std::wstring GetProcessGamePath(const std::wstring& exe) {
  return WithPass([&](SearchPass& pass) {
    if (!pass.sources().processes_read) ReadProcesses(pass);
    const auto& modules = pass.sources().module_by_image;
    auto it = modules.find(winport::proc::FoldCase(exe));
    return it == modules.end() ? std::wstring() : FileUtils::GetDirPath(it->second);
  });
}

std::wstring GetUpdaterProcessGamePath(const std::wstring& exe) {
  const std::wstring process_dir = GetProcessGamePath(exe);
  const std::wstring result = process_dir.empty() ? std::wstring() : FileUtils::GetDirPath(process_dir);
  QXLOG(kLogInfo, kUnit, L"搜索进程 结果:(%s)", result);
  return result;
}

std::wstring GetRecentProcessGamePath(wchar_t* exe, int up) {
  QXLOG(kLogInfo, kUnit, L"GetRecentProcessGamePath begin %s", static_cast<const wchar_t*>(exe));
  std::map<std::wstring, std::wstring>& recent = RecentProcesses();
  if (recent.empty()) {
    // The sentinel keeps the map non-empty, so the enumeration runs once per process life.
    recent[L"a"] = L"a";
    EnumRecentProcess();
    std::vector<std::wstring>().swap(GameApps().names);  // never read again
  }
  QXLOG(kLogInfo, kUnit, L"GetRecentProcessGamePath end");
  if (!exe || !*exe) return std::wstring();
  auto it = recent.find(CodeConversion::_ttolower(exe));
  if (it == recent.end()) return std::wstring();
  std::wstring result = FileUtils::GetDirPath(it->second);
  if (up) result = FileUtils::GetDirPath(result);
  return result;
}

std::wstring GetSpecialLocation(const std::wstring& folder, const std::wstring& exe) {
  const std::wstring candidate = WithPass([&](SearchPass& pass) { return DiskFolderOf(pass, folder).Find(exe); });
  const std::wstring result = candidate.empty() ? std::wstring() : FileUtils::GetDirPath(candidate);
  QXLOG(kLogInfo, kUnit, L"硬盘搜索结果 x:\\%s (%s)", folder, result);
  return result;
}

std::wstring GetGrandParentPath(const std::wstring& path) {
  return FileUtils::GetDirPath(FileUtils::GetDirPath(path));
}

void AddGameApp(const std::wstring& name) {
  if (name.empty()) return;
  GameAppList& apps = GameApps();
  ++apps.count;
  // After the enumeration the name would never be read.
  if (RecentProcesses().empty()) apps.names.push_back(name);
}

int GetGameAppCount() { return GameApps().count; }

void ResetForTesting() {
  GameApps() = GameAppList();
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
  // Row 0 is a filler so that rows index the table directly. The upper bound has to change
  // together with the table.
  return row >= 1 && row <= 13 ? kNames[row] : "";
}

}  // namespace GameSearchStrategy
