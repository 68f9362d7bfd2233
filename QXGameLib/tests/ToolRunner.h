// Runs the built qxtool as a child process (found through qxtest::TestBinDir) and collects its exit
// code and outputs. Standard input is fed from a file, so the child never waits on the test.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

extern char** environ;

namespace tooltest {

struct ToolResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string ToolPath() { return qxtest::TestBinDir() + "/qxtool"; }

// Runs qxtool with |args|, |input| on its standard input, in the test's environment.
inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  qxtest::TempDir dir;
  const std::string in_path = dir.Sub("in"), out_path = dir.Sub("out"), err_path = dir.Sub("err");
  qxtest::WriteFile(in_path, input);
  const std::string tool = ToolPath();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ToolResult r;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = qxtest::ReadFile(out_path);
  r.err = qxtest::ReadFile(err_path);
  return r;
}

}  // namespace tooltest
