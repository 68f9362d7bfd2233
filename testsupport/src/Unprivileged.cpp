/*
 * Forks so that giving up root affects only the child; the body's result travels back as an exit
 * status, cut to its low eight bits.
 */
#include "testsupport/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qxtest {

namespace {
constexpr uid_t kNobody = 65534;
}

uid_t UnprivilegedUid() { return geteuid() == 0 ? kNobody : geteuid(); }
gid_t UnprivilegedGid() { return geteuid() == 0 ? static_cast<gid_t>(kNobody) : getegid(); }

int RunUnprivileged(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0) {
      // Groups go first: once the user id is no longer root, the process may not change them.
      if (setgroups(0, nullptr) != 0 || setgid(UnprivilegedGid()) != 0 || setuid(kNobody) != 0) _exit(255);
      if (setuid(0) == 0) _exit(255);  // root must be gone for good
    }
    int rc = body();
    _exit(rc & 0xFF);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so it is repeated.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qxtest
