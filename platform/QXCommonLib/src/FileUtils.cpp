/*
 * Answers questions about files and folders named by wide, Windows-style paths, creates folders
 * and files, takes paths apart and shows a folder on the desktop. Calls that reach the disk first
 * pass the path through Native, treat an empty result as failure, and then use POSIX calls. The
 * name and path helpers work on the text alone and accept both separators. State kept between
 * calls is a probe counter and the list of opener processes, which ShellExploreFile reaps on entry
 * and extends after a successful start.
 */
#include "QXCommonLib/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "winport/Path.h"
#include "winport/TextCodec.h"
#include "winport/Sync.h"

extern char** environ;

namespace {

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Trailing slashes go so that callers can append "/" and a name: "/a/b//" becomes "/a/b", while a
// lone "/" stays.
std::string Native(const std::wstring& path) {
  if (path.empty()) return std::string();
  std::string n = winport::path::ToNative(path);
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

// Follows symbolic links, so a link whose target is gone counts as missing. |st| may be read only
// after a true result.
bool StatNative(const std::wstring& path, struct stat* st) {
  std::string n = Native(path);
  return !n.empty() && stat(n.c_str(), st) == 0;
}

// End of the text without its trailing separators (a lone root separator stays).
size_t TrimmedEnd(const std::wstring& path) {
  size_t end = path.size();
  while (end > 1 && IsSep(path[end - 1])) --end;
  return end;
}

// Openers started by ShellExploreFile, reaped once they end (checked at every later call).
winport::Mutex g_openers_mu;
// Allocated once and not freed, so no destructor runs on it at exit. Callers hold g_openers_mu
// while they use the list.
std::vector<pid_t>& Openers() {
  static auto* pids = new std::vector<pid_t>;
  return *pids;
}

void ReapOpeners() {
  winport::MutexLock lock(g_openers_mu);
  auto& pids = Openers();
  for (size_t i = 0; i < pids.size();) {
    int status;
    // WNOHANG returns 0 for a process still running, so this never waits. ECHILD means there is no
    // such child left to collect; without that test its entry would stay in the list for good.
    pid_t r = waitpid(pids[i], &status, WNOHANG);
    if (r == pids[i] || (r < 0 && errno == ECHILD)) {
      // The last entry fills the gap and |i| stays put, because the entry moved here has not been
      // checked yet.
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace

bool FileUtils::IsPathFileExists(const std::wstring& path) {
  struct stat st;
  return StatNative(path, &st);
}

bool FileUtils::IsDirectory(const std::wstring& path) {
  struct stat st;
  return StatNative(path, &st) && S_ISDIR(st.st_mode);
}

bool FileUtils::CanAccessPath(const std::wstring& path) {
  std::string n = Native(path);
  struct stat st;
  if (n.empty() || stat(n.c_str(), &st) != 0) return false;
  // A folder needs the execute bit as well as read: read lists the names, execute reaches the
  // entries behind them.
  int mode = S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK;
  // AT_EACCESS tests the effective user and group, the ones a later open is judged by; the default
  // would test the real ones.
  return faccessat(AT_FDCWD, n.c_str(), mode, AT_EACCESS) == 0;
}

// Tests first that a file can be created and written in |dir|, then that up to |n| regular files
// already there open for writing. With |n| zero or less only the first test runs. A folder holding
// fewer files passes once those it has pass.
bool FileUtils::CanWriteDirFiles(const std::wstring& dir, int n) {
  std::string d = Native(dir);
  struct stat st;
  if (d.empty() || stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  static std::atomic<unsigned> probes{0};
  // The process id and the counter keep probes of different processes and threads apart; O_EXCL
  // below refuses a name that exists already.
  std::string probe = d + "/.qx-write-probe-" + std::to_string(getpid()) + "-" + std::to_string(probes++);
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // One byte is written because a full disk may allow the empty file and refuse its data. The
  // probe is removed before the result is looked at.
  bool wrote = write(fd, "x", 1) == 1;
  close(fd);
  unlink(probe.c_str());
  if (!wrote) return false;
  if (n <= 0) return true;
  DIR* listing = opendir(d.c_str());
  if (!listing) return false;
  int checked = 0;
  bool ok = true;
  while (checked < n) {
    dirent* e = readdir(listing);
    if (!e) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = d + "/" + name;
    struct stat fst;
    // lstat does not follow links, so links, folders and special files are passed over and do not
    // count towards |n|.
    if (lstat(full.c_str(), &fst) != 0 || !S_ISREG(fst.st_mode)) continue;
    ++checked;
    // Opened for writing without truncating, which changes nothing; the open also tells a file
    // that is in use as a running program (which no one may write) from a plain one.
    int wfd = open(full.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (wfd < 0) {
      ok = false;
      break;
    }
    close(wfd);
  }
  closedir(listing);
  return ok;
}

bool FileUtils::CreateDir(const std::wstring& path) {
  std::string n = Native(path);
  if (n.empty()) return false;
  struct stat st;
  if (stat(n.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Folders are made on a drive, never the drive itself.
  if (path.size() >= 2 && path[1] == L':') {
    // For "C:\a\b" the folder behind "C:\" must exist already, otherwise the loop below would
    // create it as just another ancestor.
    std::string root = Native(path.substr(0, 2) + L"\\");
    if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  // Create each missing ancestor from the top down.
  for (size_t i = 1; i <= n.size(); ++i) {
    // Stops at each slash and at the end: "/a/b" yields "/a" at i = 2 and "/a/b" at i = 4.
    // Starting at 1 avoids an empty part for the leading slash.
    if (i != n.size() && n[i] != '/') continue;
    std::string part = n.substr(0, i);
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // EEXIST means another process made the entry after the stat above. Should it be no folder, a
    // later step or the final check fails.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return stat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::CreateUnicodeFile(const std::wstring& path) {
  std::string n = Native(path);
  if (n.empty()) return false;
  struct stat st;
  // An existing regular file counts as success and keeps its content, whatever its encoding.
  if (stat(n.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  int fd = open(n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == EEXIST;  // made by someone else a moment ago: left as it is
  // FF FE is the UTF-16 little-endian byte order mark.
  bool ok = write(fd, "\xFF\xFE", 2) == 2;
  if (close(fd) != 0) ok = false;
  return ok;
}

long long FileUtils::GetFileSize(const std::wstring& path) {
  struct stat st;
  // -1 stands for a missing path or a folder; an empty file gives 0.
  if (!StatNative(path, &st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// Works on text only: "C:\a\b\" gives "C:\a", "C:\a" gives "C:" without a separator, and a bare
// "a" gives an empty string.
std::wstring FileUtils::GetDirPath(const std::wstring& path) {
  size_t end = TrimmedEnd(path);
  if (end == 1 && IsSep(path[0])) return std::wstring();  // a root has nothing above it
  size_t cut = std::wstring::npos;
  for (size_t i = end; i > 0; --i) {
    if (IsSep(path[i - 1])) {
      cut = i - 1;
      break;
    }
  }
  if (cut == std::wstring::npos) return std::wstring();
  if (cut == 0) return path.substr(0, 1);  // "/a" gives "/"
  size_t keep = cut;
  while (keep > 1 && IsSep(path[keep - 1])) --keep;
  return path.substr(0, keep);
}

std::wstring FileUtils::GetFileName(const std::wstring& path, bool remove_extension) {
  size_t end = TrimmedEnd(path);
  size_t start = end;
  while (start > 0 && !IsSep(path[start - 1])) --start;
  std::wstring name = path.substr(start, end - start);
  if (name.size() == 1 && IsSep(name[0])) return std::wstring();
  if (remove_extension) {
    size_t dot = name.rfind(L'.');
    // Only the last extension goes, so "b.tar.gz" becomes "b.tar"; a leading dot is no extension,
    // so ".profile" stays whole.
    if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  }
  return name;
}

bool FileUtils::IsPlainName(const std::wstring& name) {
  // Refusing names made only of dots and spaces also covers "." and "..".
  if (name.empty() || name.find_first_not_of(L". ") == std::wstring::npos) return false;
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || c == L'\\' || c == L'/' || c == L':') return false;
  }
  return true;
}

bool FileUtils::IsPlainRelativePath(const std::wstring& path) {
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < path.size() && !IsSep(path[end])) ++end;
    // An empty component fails too, so "a\b" passes while "\a", "a\\b", "a\" and an empty path do
    // not.
    if (!IsPlainName(path.substr(start, end - start))) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// Collapses separator runs to their first character, drops "." components and the trailing
// separator: "C:\a\\.\b\" becomes "C:\a\b". A ".." is kept, as is a "." that opens the path.
std::wstring FileUtils::FormatDirPath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  size_t i = 0;
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    out = path.substr(0, 2);  // a network path keeps its leading pair
    i = 2;
    while (i < path.size() && IsSep(path[i])) ++i;
  }
  while (i < path.size()) {
    if (IsSep(path[i])) {
      wchar_t sep = path[i];
      while (i < path.size() && IsSep(path[i])) ++i;
      out.push_back(sep);
      continue;
    }
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) ++j;
    std::wstring comp = path.substr(i, j - i);
    if (comp == L"." && !out.empty()) {
      // "a\.\b": the component goes, and with it the separator that follows.
      while (j < path.size() && IsSep(path[j])) ++j;
    } else {
      out += comp;
    }
    i = j;
  }
  // "C:\" keeps its separator, since "C:" alone means the current folder of that drive on Windows.
  bool drive_root = out.size() == 3 && out[1] == L':' && IsSep(out[2]);
  if (out.size() > 1 && IsSep(out.back()) && !drive_root && out != L"\\\\" && out != L"//") out.pop_back();
  return out;
}

// Opens the folder itself, or the one holding the file. True means that the opener was started,
// not that it showed anything.
bool FileUtils::ShellExploreFile(const std::wstring& path) {
  ReapOpeners();
  std::string n = Native(path);
  struct stat st;
  if (n.empty() || stat(n.c_str(), &st) != 0) return false;
  std::string folder = n;
  if (!S_ISDIR(st.st_mode)) {
    size_t slash = n.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : n.substr(0, slash));
  }
  const char* setting = std::getenv("QX_FILE_OPENER");
  std::string opener = setting && *setting ? setting : "xdg-open";
  // The pointers lead into |opener| and |folder|, so both strings must stay unchanged until the
  // spawn returns.
  std::vector<char*> argv = {opener.data(), folder.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener talks to the desktop, not to our callers' input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // No descriptor of ours (sockets, lock files) reaches the opener.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  winport::MutexLock lock(g_openers_mu);
  // Remembered so that a later call can reap it; otherwise the ended process would stay a zombie.
  Openers().push_back(pid);
  return true;
}
