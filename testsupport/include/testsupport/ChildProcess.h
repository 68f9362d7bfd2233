// A program started as a child process for a test, its standard output read line by line while
// the test pumps its own message loop (so that the test's agents and timers keep serving).
// Owner thread only. The destructor kills (SIGKILL) and reaps a child that is still running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qxtest {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts |program| with |args| (argv[0] is the program). Standard input is a pipe kept open
  // until Finish; standard error is the test's.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  // Writes |text| to the child's standard input (whole, blocking); false when it could not.
  bool WriteInput(const std::string& text);
  // The next line printed, pumping the loop meanwhile; empty when none came within |bound_ms|
  // (or the child closed its output).
  std::string NextLine(uint32_t bound_ms = 20000);
  // Pumps until a printed line satisfies |match| and returns it (lines before it stay in Lines());
  // empty when none came within |bound_ms|.
  std::string WaitForLine(const std::function<bool(const std::string&)>& match, uint32_t bound_ms = 20000);
  // Every line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }
  void Kill(int sig);
  // Closes standard input and waits for the end, pumping the loop meanwhile (at most |bound_ms|,
  // then SIGKILL). Returns the exit code, or 128 + signal.
  int Finish(uint32_t bound_ms = 20000);
  pid_t pid() const { return pid_; }
  // Whether the child closed its standard output (it ended, as a rule).
  bool OutputClosed() const { return eof_; }
  bool running() const { return pid_ > 0; }

 private:
  void OnReadable();
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::vector<std::string> lines_;
  size_t next_ = 0;  // the first line NextLine has not returned
  bool eof_ = false;
};

// The folder of the test binaries (QX_TEST_BIN_DIR, else the running test's own folder).
std::string TestBinDir();

// Makes this process the reaper of whatever its children leave behind (PR_SET_CHILD_SUBREAPER):
// a game that a launcher handed over to, or that a game starter started, becomes its child when
// that parent ends. The test main calls it, and ends after every test what the test left.
void BecomeChildReaper();
// The pids of this process's children now.
std::set<pid_t> ChildPids();
// Ends (SIGKILL) every child of this process that is not in |keep|, with all its descendants, and
// reaps them; each that still ran is named on standard error after |who|.
void EndChildrenExcept(const std::set<pid_t>& keep, const std::string& who);

}  // namespace qxtest
