// The test main ends what a test leaves running: the first test leaves a child, that child's
// child, and a process whose parent ended (an orphan); the second finds all of them gone. Run as
// one binary (the CTest test), in this order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

std::vector<pid_t> g_left;

// The parent pid of |pid| from /proc, or -1.
pid_t ParentOf(pid_t pid) {
  const std::string stat = qxtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  return close_paren == std::string::npos || close_paren + 4 > stat.size() ? -1 : std::stoi(stat.substr(close_paren + 4));
}

// Forks a child that forks a process of its own, sends its pid down |fd| and then waits for ever
// (|stay|) or ends at once.
pid_t StartChain(bool stay, int fd) {
  pid_t child = fork();
  if (child != 0) return child;
  pid_t grandchild = fork();
  if (grandchild == 0) {
    for (;;) pause();
  }
  ssize_t n = write(fd, &grandchild, sizeof grandchild);
  (void)n;
  if (!stay) _exit(0);
  for (;;) pause();
}

TEST(LeftoverProcesses, ATestLeavesProcessesRunning) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t staying = StartChain(true, fds[1]);
  pid_t ending = StartChain(false, fds[1]);
  pid_t grandchildren[2] = {0, 0};
  ASSERT_EQ(read(fds[0], &grandchildren[0], sizeof(pid_t)), static_cast<ssize_t>(sizeof(pid_t)));
  ASSERT_EQ(read(fds[0], &grandchildren[1], sizeof(pid_t)), static_cast<ssize_t>(sizeof(pid_t)));
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(ending, &status, 0), ending);
  g_left = {staying, grandchildren[0], grandchildren[1]};
  // The orphan came to this process, the reaper of what its children leave.
  const pid_t orphan = ParentOf(grandchildren[0]) == staying ? grandchildren[1] : grandchildren[0];
  EXPECT_EQ(ParentOf(orphan), getpid());
}

TEST(LeftoverProcesses, TheyWereEndedWhenThatTestEnded) {
  ASSERT_EQ(g_left.size(), 3u) << "runs after LeftoverProcesses.ATestLeavesProcessesRunning";
  for (pid_t pid : g_left) {
    SCOPED_TRACE(pid);
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1) << "still there (or not reaped)";
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
