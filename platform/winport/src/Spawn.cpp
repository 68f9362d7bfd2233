// Starting programs: posix_spawn from an argv, never through a shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ProcessInternal.h"
#include "winport/Environment.h"
#include "winport/Path.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

extern char** environ;

namespace winport {
namespace proc {

// A bare program name ("tool") is searched in PATH when it is not in the current directory.
std::string SearchProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return "./" + name;
  return SearchSettingProgram(name);
}

std::string SearchSettingProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  struct stat st;
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string dir = list.substr(i, j - i);
    i = j + 1;
    if (dir.empty()) continue;
    std::string cand = dir + "/" + name;
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return cand;
  }
  return name;
}

namespace {

constexpr size_t kWindowsHeadLimit = 64 * 1024;

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows error for a program path that cannot be started, or 0 when it looks startable.
DWORD CheckProgram(const std::string& native) {
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    if (errno == EACCES) return ERROR_ACCESS_DENIED;
    if (errno == ENOMEM) return ERROR_NOT_ENOUGH_MEMORY;
    if (errno == ENOENT) {
      size_t slash = native.rfind('/');
      std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
      return IsDir(parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    return ERROR_PATH_NOT_FOUND;
  }
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (access(native.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return 0;
}

DWORD FromSpawnErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_BAD_EXE_FORMAT;  // ENOEXEC, ELIBBAD, EINVAL: the file is no program here
  }
}

// What |native| is as a Windows program, from its first 64 KiB (a regular file only).
WindowsImage ReadWindowsImage(const std::string& native) {
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return WindowsImage::kNotWindows;
  struct stat st;
  std::string head;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    while (head.size() < kWindowsHeadLimit) {
      ssize_t n = read(fd, buf, std::min(sizeof buf, kWindowsHeadLimit - head.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return InspectWindowsImage(head);
}

// The native program that runs |program| and the argv entries before its arguments (the program,
// or the runner and the Windows program); 0 or the Windows error of a start.
DWORD ResolveProgram(const std::wstring& program, std::string* exec, std::vector<std::string>* argv_head) {
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  std::string native = path::ToNative(program);
  if (native.empty()) return ERROR_PATH_NOT_FOUND;  // a drive that is not mapped
  native = SearchProgramPath(native);
  const WindowsImage image = ReadWindowsImage(native);
  // Marked as a Windows program but no program Wine would run: refused here, rather than a start
  // that looks fine and ends at once.
  if (image == WindowsImage::kRefused) return ERROR_BAD_EXE_FORMAT;
  if (image == WindowsImage::kRunnable) {
    // Linux cannot run it itself: the runner gets the program's path, then its arguments. Without
    // a runner the program is as good as missing.
    std::string runner = env::WindowsRunner();
    if (runner.empty()) return ERROR_FILE_NOT_FOUND;
    runner = SearchSettingProgram(runner);
    if (DWORD err = CheckProgram(runner)) return err;
    *argv_head = {runner, native};
    *exec = runner;
    return 0;
  }
  if (DWORD err = CheckProgram(native)) return err;
  *argv_head = {native};
  *exec = native;
  return 0;
}

}  // namespace

namespace {

// The child that the last successful Spawn of this thread started, until TakeLastSpawnedProcess.
struct LastSpawned {
  pid_t pid = -1;
  std::shared_ptr<ChildState> state;
};
thread_local LastSpawned t_last_spawned;

}  // namespace

HANDLE TakeLastSpawnedProcess() {
  LastSpawned last = std::move(t_last_spawned);
  t_last_spawned = LastSpawned();
  if (!last.state) return nullptr;
  return handles::Add(std::make_shared<ProcessObject>(last.pid, -1, std::move(last.state)));
}

DWORD CheckStartable(const std::wstring& program) {
  std::string exec;
  std::vector<std::string> head;
  return ResolveProgram(program, &exec, &head);
}

DWORD Spawn(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& directory,
            PROCESS_INFORMATION* info) {
  if (info) std::memset(info, 0, sizeof *info);
  std::string native;
  std::vector<std::string> argv_store;
  if (DWORD err = ResolveProgram(program, &native, &argv_store)) return err;
  argv_store.reserve(argv_store.size() + args.size());
  std::string dir;
  if (!directory.empty()) {
    dir = path::ToNative(directory);
    if (dir.empty() || !IsDir(dir)) return ERROR_DIRECTORY;
  }
  for (const auto& a : args) argv_store.push_back(text::WideToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  int rc = 0;
  if (!dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Whatever descriptor some code left inheritable, the child gets only stdin, stdout and stderr.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, native.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (!dir.empty() && (rc == ENOENT || rc == ENOTDIR) && !IsDir(dir)) return ERROR_DIRECTORY;
    return FromSpawnErrno(rc);
  }
  auto state = WatchChild(pid);
  t_last_spawned = LastSpawned{pid, state};
  InvalidateSharedSnapshot();
  if (info) {
    // No descriptor behind the handle: a caller that never closes it leaks a few bytes, not an fd.
    info->hProcess = handles::Add(std::make_shared<ProcessObject>(pid, -1, state));
    info->hThread = handles::Add(std::make_shared<ThreadStandIn>());
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
  }
  return 0;
}

}  // namespace proc
}  // namespace winport
