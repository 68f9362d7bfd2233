// Which program a process runs, from its /proc entry: its executable, or the Windows program that
// Wine's loader or the Windows runner runs for it.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "ProcessInternal.h"
#include "winport/Environment.h"
#include "winport/Path.h"
#include "winport/Process.h"
#include "winport/Sync.h"

namespace winport {
namespace proc {

namespace {

// Reads the file |name| below |dirfd| up to |limit| bytes; false when it cannot be opened.
bool ReadProcFile(int dirfd, const char* name, size_t limit, std::string* out) {
  int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[4096];
  while (out->size() < limit) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// The NUL-separated entry |index| of |block|; false when there is none or it is empty.
bool Entry(const std::string& block, size_t index, std::string* out) {
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) {
    at = block.find('\0', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  if (at >= block.size()) return false;
  *out = block.substr(at, block.find('\0', at) - at);
  return !out->empty();
}

// The value of |name| ("HOME=") in an environment block; empty when missing.
std::string Variable(const std::string& block, const char* name) {
  const size_t len = std::strlen(name);
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find('\0', at);
    if (end == std::string::npos) end = block.size();
    if (block.compare(at, len, name) == 0) return block.substr(at + len, end - at - len);
    at = end + 1;
  }
  return std::string();
}

std::string Canonical(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string out = real;
  free(real);
  return out;
}

// Both are far above any real argument or environment; a longer one is cut at the bound.
constexpr size_t kArgsLimit = 2 * PATH_MAX + 2;
constexpr size_t kEnvironLimit = 1 << 20;
// Far more processes than run Windows programs at once; beyond it a process is read uncached.
constexpr size_t kCachedFiles = 256;

// Reads |fd| from its start up to |limit| bytes; false when nothing could be read.
bool ReadFromStart(int fd, size_t limit, std::string* out) {
  out->clear();
  char buf[4096];
  while (out->size() < limit) {
    ssize_t n = pread(fd, buf, std::min(sizeof buf, limit - out->size()), static_cast<off_t>(out->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  return !out->empty();
}

// The argument files of the processes that run Windows programs, kept open from one walk of /proc
// to the next, so that a walk reads each with one pread rather than an open, a read and a close.
// A descriptor stays bound to its process: once that ends (and its pid may name another process)
// it reads as nothing and the file is opened anew. What a walk did not see is closed as it ends.
struct ArgsCache {
  winport::Mutex mu;
  uint64_t readers QX_GUARDED_BY(mu) = 0;
  std::unordered_map<long, ProgramReader::Args> files QX_GUARDED_BY(mu);
};

ArgsCache& Cache() {
  static ArgsCache* cache = new ArgsCache();  // lives to the end of the process
  return *cache;
}

}  // namespace

bool IsWineLoader(const std::string& exe) {
  const size_t slash = exe.rfind('/');
  const std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

ProgramReader::ProgramReader(bool whole_walk)
    : procfd_(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), whole_walk_(whole_walk), lock_(Cache().mu) {
  reader_ = ++Cache().readers;
  const std::string runner = env::WindowsRunner();
  if (!runner.empty()) runner_exe_ = Canonical(SearchSettingProgram(runner));
}

// A reader holds the cache's lock for its whole life (lock_), which the analysis cannot follow
// through a member: the members that use the cache are left out of it.
ProgramReader::~ProgramReader() QX_NO_THREAD_SAFETY_ANALYSIS {
  if (procfd_ >= 0) close(procfd_);
  if (!whole_walk_) return;
  auto& files = Cache().files;
  for (auto it = files.begin(); it != files.end();) {
    if (it->second.seen == reader_) {
      ++it;
      continue;
    }
    close(it->second.fd);
    it = files.erase(it);
  }
}

ProgramReader::Args* ProgramReader::ReadArgs(long pid) QX_NO_THREAD_SAFETY_ANALYSIS {
  auto& files = Cache().files;
  auto it = files.find(pid);
  if (it != files.end()) {
    if (ReadFromStart(it->second.fd, kArgsLimit, &it->second.args)) {
      it->second.seen = reader_;
      return &it->second;
    }
    close(it->second.fd);
    files.erase(it);
  }
  char name[48];
  snprintf(name, sizeof name, "%ld/cmdline", pid);
  Args args;
  args.fd = procfd_ < 0 ? -1 : openat(procfd_, name, O_RDONLY | O_CLOEXEC);
  if (args.fd < 0) return nullptr;
  if (!ReadFromStart(args.fd, kArgsLimit, &args.args) || files.size() >= kCachedFiles) {
    close(args.fd);
    args.fd = -1;
    if (args.args.empty()) return nullptr;
    uncached_ = std::move(args);
    return &uncached_;
  }
  args.seen = reader_;
  return &(files[pid] = std::move(args));
}

void ProgramReader::Read(long pid, std::string* exe, std::string* runner) {
  const bool wine = IsWineLoader(*exe);
  if (!wine && (runner_exe_.empty() || *exe != runner_exe_)) return;
  Args* args = ReadArgs(pid);
  if (!args) return;
  std::string arg;
  std::string program;
  if (wine) {
    // Wine's loader takes itself out of its arguments: the first is the program, as it was named.
    if (!Entry(args->args, 0, &arg) || !WineProgram(pid, arg, args, &program)) return;
  } else {
    // The runner was given the program's native path.
    if (!Entry(args->args, 1, &arg) || arg[0] != '/') return;
    program = path::LexicalPath(arg);
  }
  *runner = *exe;
  *exe = program;
}

bool ProgramReader::WineProgram(long pid, const std::string& arg, Args* args, std::string* program) {
  if (arg[0] == '/') {
    *program = path::LexicalPath(arg);
    return true;
  }
  char letter = 0;
  std::string rest;
  if (path::SplitDrivePath(arg, &letter, &rest)) {
    // The environment of a process stays as it started: its prefix is read once.
    if (args->prefix.empty()) args->prefix = PrefixOf(pid);
    const std::string folder = DriveFolder(args->prefix, letter);
    if (folder.empty()) return false;
    *program = rest == "/" ? folder : (folder == "/" ? rest : folder + rest);
    return true;
  }
  if (arg[0] == '\\') return false;  // a network path, or a root without a drive: nothing to map
  // A name relative to the process's working folder.
  char name[48];
  snprintf(name, sizeof name, "%ld/cwd", pid);
  char cwd[PATH_MAX];
  ssize_t n = readlinkat(procfd_, name, cwd, sizeof cwd - 1);
  if (n <= 0) return false;
  *program = path::LexicalPath(std::string(cwd, static_cast<size_t>(n)) + "/" + arg);
  return true;
}

std::string ProgramReader::PrefixOf(long pid) {
  char name[48];
  snprintf(name, sizeof name, "%ld/environ", pid);
  std::string block;
  if (ReadProcFile(procfd_, name, kEnvironLimit, &block)) {
    const std::string prefix = Variable(block, "WINEPREFIX=");
    if (!prefix.empty() && prefix[0] == '/') return path::LexicalPath(prefix);
    const std::string home = Variable(block, "HOME=");
    if (!home.empty() && home[0] == '/') return path::LexicalPath(home + "/.wine");
  }
  return env::WinePrefix();
}

std::string ProgramReader::DriveFolder(const std::string& prefix, char letter) {
  const std::string key = prefix + "/" + letter;
  auto it = drive_folders_.find(key);
  if (it != drive_folders_.end()) return it->second;
  // Wine's drive map: the prefix's "dosdevices" holds one link a drive, named "c:".
  std::string folder = Canonical(prefix + "/dosdevices/" + letter + ":");
  drive_folders_.emplace(key, folder);
  return folder;
}

std::string CanonicalProgramPath(const std::string& lexical) {
  const std::string native = path::ToNative(lexical);
  std::string real = Canonical(native);
  if (!real.empty()) return real;
  // A program that is gone from the disk: its folder may still be there.
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos || slash == 0) return lexical;
  real = Canonical(native.substr(0, slash));
  return real.empty() ? lexical : real + native.substr(slash);
}

}  // namespace proc
}  // namespace winport
