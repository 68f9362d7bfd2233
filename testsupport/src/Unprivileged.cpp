/*
 * Runs test code without root rights and provides a copy of the build that another user can reach.
 * RunUnprivileged does the work in a forked child, so the test process keeps its own rights.
 * ReachableBuild copies programs and libraries to a folder under /tmp and removes it on
 * destruction.
 */
#include "testsupport/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace qxtest {

namespace {
constexpr uid_t kNobody = 65534;
}

uid_t UnprivilegedUid() { return geteuid() == 0 ? kNobody : geteuid(); }
gid_t UnprivilegedGid() { return geteuid() == 0 ? static_cast<gid_t>(kNobody) : getegid(); }

// Returns the low 8 bits of the body's result, so 256 arrives as 0. A failed fork or wait, or a
// child ended by a signal, gives -1; 255 also stands for rights that could not be dropped.
int RunUnprivileged(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0) {
      // The user id goes last: once it is changed, the process may no longer change its groups,
      // and UnprivilegedGid would no longer see root.
      if (setgroups(0, nullptr) != 0 || setgid(UnprivilegedGid()) != 0 || setuid(kNobody) != 0) _exit(255);
      if (setuid(0) == 0) _exit(255);  // root must be gone for good
    }
    int rc = body();
    // Skips the exit handlers and static destructors copied from the parent.
    _exit(rc & 0xFF);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ReachableBuild::ReachableBuild(const std::vector<std::string>& programs) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/qxtest-build-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "cannot make a folder under /tmp";
    return;
  }
  root_ = tmpl;
  std::error_code ec;
  const fs::path from = TestBinDir();
  fs::create_directories(bin(), ec);
  fs::create_directories(lib(), ec);
  for (const std::string& program : programs) {
    fs::copy_file(from / program, fs::path(bin()) / program, ec);
    if (ec) {
      error_ = "cannot copy " + (from / program).string() + ": " + ec.message();
      // The destructor still runs after an early return, so a partial copy is removed too.
      return;
    }
  }
  // The libraries keep their names and links (libX.so.1 -> libX.so.1.0.0).
  for (const auto& entry : fs::directory_iterator(from / ".." / "lib", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".so") == std::string::npos) continue;
    fs::copy(entry.path(), fs::path(lib()) / name, fs::copy_options::copy_symlinks, ec);
    if (ec) {
      error_ = "cannot copy " + entry.path().string() + ": " + ec.message();
      return;
    }
  }
  // A folder that cannot be opened yields no entries and leaves the reason in ec.
  if (ec) error_ = "cannot list " + (from / ".." / "lib").string() + ": " + ec.message();
  // mkdtemp creates its folder for the owner alone, which would shut the other user out.
  for (const std::string& dir : {root_, bin(), lib()}) chmod(dir.c_str(), 0755);
}

ReachableBuild::~ReachableBuild() {
  if (!root_.empty()) RemoveTree(root_);
}

}  // namespace qxtest
