// A real child process for end-to-end tests: started from an argv (never through a shell), its
// standard output read line by line and its standard error collected, waited for with a bound.
// The destructor kills (SIGKILL) and reaps a child that still runs, so no test leaves a process
// behind.
//
// Every wait is bounded in real time and returns as soon as its condition holds; nothing sleeps.
// One thread per object.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qxtest {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with |argv| and this process's environment, changed by |env| (an
  // empty value unsets the variable). False when the program cannot be started.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  pid_t pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !status_; }

  // Reads standard output until a line for which |match| holds (that line is returned); nullopt
  // when |bound_ms| passed, or the output ended, without one. Lines read on the way are kept.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                         int bound_ms = 10000);
  // The first line read so far that contains |text|, else the next such line within |bound_ms|.
  std::optional<std::string> WaitForText(const std::string& text, int bound_ms = 10000);
  // Every standard output line read so far, and the standard error text read so far.
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::string& Stderr() const { return err_; }

  bool Signal(int signo);
  // Waits for the child to end (reading its output meanwhile); the raw wait status, nullopt when
  // it still runs after |bound_ms|.
  std::optional<int> Wait(int bound_ms = 10000);
  // The exit code of a child that exited normally; -1 for one ended by a signal or still running.
  int ExitCode() const;

 private:
  // Reads what is ready on the pipes and reaps the child, waiting at most |wait_ms| for something
  // to happen; the bytes read. |more| becomes false when nothing more can happen (output closed
  // and child reaped).
  size_t Pump(int wait_ms, bool* more);
  void TakeLines();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<int> status_;
  std::string out_partial_;
  std::string err_;
  std::vector<std::string> lines_;
  size_t scanned_ = 0;
};

// The path of a program built by this project (QX_TEST_BIN_DIR, else beside the test binary).
std::string ProjectProgram(const std::string& name);

}  // namespace qxtest
