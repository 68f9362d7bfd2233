#include "QXCommonLib/CommonUtils.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "QXCommonLib/FileUtils.h"
#include "winport/Environment.h"
#include "winport/FileBytes.h"
#include "winport/Path.h"
#include "winport/Profile.h"
#include "winport/Shell.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"


namespace CommonUtils {
namespace {

constexpr unsigned kStopGraceMs = 500;
// Seconds to add to the local clock. Atomic, so it can be set on one thread while another reads
// the time.
std::atomic<int64_t> g_server_time_offset{0};

// Strips every trailing separator first so that exactly one backslash joins the parts: "C:\a\\"
// and "x.lnk" give "C:\a\x.lnk".
std::wstring JoinWindows(std::wstring dir, const std::wstring& leaf) {
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return dir + L"\\" + leaf;
}

// Empty when the base folder is unknown. Callers must test for that, or the path they build would
// start at the file system root.
std::string PinnedFolder() {
  std::string appdata = winport::env::SpecialFolderDir(0x1A);
  if (appdata.empty()) return {};
  return appdata + "/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar";
}

// A file that is already gone counts as removed. The empty path is refused first because unlink
// reports ENOENT for it too, which would then read as success.
bool RemoveFile(const std::string& native) {
  if (native.empty()) return false;
  return unlink(native.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

// With |app| given, |cmdline| holds arguments only; without it, the first word of |cmdline| is the
// program and is taken off the arguments.
DWORD RunProcess(const wchar_t* app, const wchar_t* cmdline, PROCESS_INFORMATION* info, const wchar_t* dir,
                 bool /*hide*/, unsigned int /*creation_flags*/, bool /*inherit*/) {
  std::wstring program;
  std::vector<std::wstring> args;
  if (app && *app) {
    program = app;
    if (cmdline) args = winport::SplitArguments(cmdline);
  } else if (cmdline) {
    args = winport::SplitCommandLine(cmdline);
    if (!args.empty()) {
      program = args.front();
      args.erase(args.begin());
    }
  }
  // Cleared before the early return, so the caller finds no stale values in it after a failure.
  if (info) *info = PROCESS_INFORMATION{};
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  return winport::proc::Spawn(program, args, dir ? std::wstring(dir) : std::wstring(), info);
}

int StopProcess(const std::wstring& name, const std::wstring& dir) {
  if (name.empty()) return 0;
  return winport::proc::StopMatching(name, dir, kStopGraceMs);
}

int GameRunningCount(const std::wstring& name, const std::wstring& dir) {
  if (name.empty()) return 0;
  return winport::proc::SharedSnapshot()->Count(name, dir);
}

bool IsProcessOfProgram(DWORD pid, const std::wstring& dir, const std::vector<std::wstring>& names) {
  winport::proc::ProcessEntry entry;
  if (dir.empty() || !winport::proc::DescribeProcess(pid, &entry)) return false;
  bool named = false;
  for (const std::wstring& name : names) named = named || (!name.empty() && winport::proc::FoldCase(name) == entry.image_key);
  if (!named) return false;
  // Executable paths from /proc are canonical: the folder is compared in its canonical form too.
  const std::string native = winport::path::ToNative(dir);
  char* real = native.empty() ? nullptr : realpath(native.c_str(), nullptr);
  if (!real) return false;
  std::string folder = real;
  free(real);
  if (folder.back() != '/') folder += '/';
  return entry.exe.compare(0, folder.size(), folder) == 0;
}

std::wstring CreateShortCut(const std::wstring& dir, const std::wstring& name, const std::wstring& target) {
  if (dir.empty() || !FileUtils::IsPlainName(name) || target.empty()) return {};
  if (!FileUtils::CreateDir(dir)) return {};
  std::wstring link_path = JoinWindows(dir, name + L".lnk");
  winport::shelllink::LinkData link;
  link.target = target;
  // The program starts in its own folder, as the shell sets it for a new shortcut.
  size_t sep = target.find_last_of(L"\\/");
  if (sep != std::wstring::npos) {
    link.working_dir = target.substr(0, sep);
    if (link.working_dir.empty() || link.working_dir.back() == L':') link.working_dir.push_back(target[sep]);
  }
  std::string native_target = winport::shelllink::TargetToNative(target);
  struct stat st;
  link.target_is_directory = !native_target.empty() && stat(native_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!winport::shelllink::Save(link_path, link)) return {};
  return link_path;
}

bool DeleteShortCut(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty() || !FileUtils::IsPlainName(name)) return false;
  return RemoveFile(winport::path::ToNative(JoinWindows(dir, name + L".lnk")));
}

// Copies the shortcut into the pin folder under its own file name, which is the name
// DeleteTaskbarPin later needs, without ".lnk".
bool CreateTaskbarPin(const std::wstring& shortcut) {
  std::string src = winport::path::ToNative(shortcut);
  size_t slash = src.rfind('/');
  std::string leaf = slash == std::string::npos ? src : src.substr(slash + 1);
  std::string folder = PinnedFolder();
  // CreateDir stands last in the condition, so an unusable shortcut path creates no folder.
  if (src.empty() || leaf.empty() || folder.empty() || !FileUtils::CreateDir(winport::text::Utf8ToWide(folder))) {
    return false;
  }
  std::string bytes;
  if (!winport::fileio::ReadRegularFile(src, 16u << 20, &bytes).ok()) return false;
  // Filled only to learn whether the bytes parse as a link; the pin is written from the bytes as
  // read.
  winport::shelllink::LinkData check;
  if (!winport::shelllink::Parse(bytes, &check)) return false;  // only links are pinned
  return winport::fileio::WriteAtomically(folder + "/" + leaf, bytes);
}

bool DeleteTaskbarPin(const std::wstring& /*dir*/, const std::wstring& name) {
  if (!FileUtils::IsPlainName(name)) return false;
  std::string folder = PinnedFolder();
  if (folder.empty()) return false;
  return RemoveFile(folder + "/" + winport::text::WideToUtf8(name) + ".lnk");
}

std::wstring GetSpecialFolder(int csidl) { return winport::text::Utf8ToWide(winport::env::SpecialFolderDir(csidl)); }

unsigned int GetServerTime() {
  // Added in 64 bits, so a negative offset works before the sum is narrowed.
  int64_t now = static_cast<int64_t>(std::time(nullptr)) + g_server_time_offset.load();
  return static_cast<unsigned int>(now);
}

void SetServerTimeOffset(int64_t seconds) { g_server_time_offset.store(seconds); }

// Takes the first interface in system order that is not loopback and has a 6-byte address other
// than all zeros. The result is 12 upper-case hex digits without separators, or empty when none
// fits.
std::wstring GetMacAddr() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::wstring out;
  for (ifaddrs* a = list; a && out.empty(); a = a->ifa_next) {
    // ifa_addr may be null for an interface without an address, so it is tested before the family
    // is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    bool zero = true;
    for (int i = 0; i < 6; ++i) zero = zero && ll->sll_addr[i] == 0;
    if (zero) continue;
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    for (int i = 0; i < 6; ++i) {
      out.push_back(kHex[ll->sll_addr[i] >> 4]);
      out.push_back(kHex[ll->sll_addr[i] & 0xF]);
    }
  }
  freeifaddrs(list);
  return out;
}

int GetOSMajorVersion() { return winport::env::OSMajorVersion(); }

// Packs three or four decimal parts into 16 bits each, the first part highest, so comparing the
// numbers compares the versions: 1.10.0 is above 1.9.0. "1.2.3" gives 0x0001000200030000. Bad text
// gives 0, as "0.0.0" does.
uint64_t verstr2i64(const std::wstring& version) {
  uint64_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  const size_t n = version.size();
  while (i <= n) {
    // A fifth part is refused here, before it could be stored past the end of |parts|.
    if (count == 4) return 0;
    size_t start = i;
    uint64_t v = 0;
    while (i < n && version[i] >= L'0' && version[i] <= L'9') {
      v = v * 10 + static_cast<uint64_t>(version[i] - L'0');
      // Tested after each digit, so |v| never passes 655359 and a long run of digits cannot
      // overflow it.
      if (v > 0xFFFF) return 0;
      ++i;
    }
    // No digit where a part should start: this refuses "", ".1" and "1..2".
    if (i == start) return 0;
    parts[count++] = v;
    if (i == n) break;
    if (version[i] != L'.') return 0;
    ++i;
    if (i == n) return 0;  // a trailing dot
  }
  if (count < 3) return 0;
  return (parts[0] << 48) | (parts[1] << 32) | (parts[2] << 16) | parts[3];
}

uint64_t verstr2i64(const std::string& version) { return verstr2i64(winport::text::Utf8ToWide(version)); }

bool IsAdministrator(HANDLE /*process*/) { return geteuid() == 0; }

bool AdjustProcessTokenPrivilege() { return true; }

bool IsGameAgentName(const std::string& name) {
  static const std::string kPrefix = "su_rkgame_";
  static const std::string kSuffix = "_name_";
  // Demands at least one character between prefix and suffix. It also keeps the two from sharing
  // an underscore, as they would in "su_rkgame_name_". "su_rkgame_12_name_" passes.
  if (name.size() <= kPrefix.size() + kSuffix.size()) return false;
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
  for (size_t i = kPrefix.size(); i < name.size() - kSuffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::wstring GetQXMainPath() { return winport::text::Utf8ToWide(winport::env::MainClientDir()); }

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file) {
  // The leading :: picks the global function; without it this function would call itself without
  // end.
  return ::WritePrivateProfileStringW(section, key, value, file);
}

}  // namespace CommonUtils
