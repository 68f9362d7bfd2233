// The one way tests start programs: a child process whose standard output is read line by line
// while the test pumps its own message loop (so that the test's agents and timers keep serving),
// or a program run to its end with its input given and its outputs and exit status collected.
// Also where the test programs are found, and how the test main ends what a test left running.
// Owner thread only. The destructor kills (SIGKILL) and reaps a child that is still running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "winport/MessageLoop.h"

namespace qxtest {

// How a child starts; each default is the test's own.
struct ChildOptions {
  std::string argv0;  // its argv[0]; empty: the program as named
  std::string cwd;    // its working folder; empty: the test's
  // Its whole environment ("NAME=value" entries); unset: the test's.
  std::optional<std::vector<std::string>> env;
  // Its standard error: the test's, unless kept (read into Err()) or written to this file.
  bool keep_stderr = false;
  std::string stderr_file;

  // The test's own, but for standard error written to |file|.
  static ChildOptions StderrTo(const std::string& file) {
    ChildOptions options;
    options.stderr_file = file;
    return options;
  }
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts |program| with |args| (a name without a slash is looked up in PATH). Returns once the
  // program runs (after its exec), false when it could not be started. Standard input is a pipe
  // kept open until CloseInput or Finish.
  bool Start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options = {});
  // Writes |text| to the child's standard input, pumping the loop while the pipe is full (at most
  // |bound_ms|); false when it could not write it all (the child ended, or closed its input).
  bool WriteInput(const std::string& text, uint32_t bound_ms = 20000);
  // Closes the child's standard input: a child reading it to its end goes on.
  void CloseInput();
  // The next line printed, pumping the loop meanwhile; empty when none came within |bound_ms|
  // (or the child closed its output).
  std::string NextLine(uint32_t bound_ms = 20000);
  // The same without pumping the loop: for a message handler that must stay busy meanwhile.
  std::string NextLineWithoutPumping(uint32_t bound_ms = 20000);
  // Pumps until a printed line satisfies |match| and returns it (lines before it stay in Lines());
  // empty when none came within |bound_ms|.
  std::string WaitForLine(const std::function<bool(const std::string&)>& match, uint32_t bound_ms = 20000);
  // Every line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Everything read from standard output so far, as printed (a last line without its newline too).
  const std::string& Output() const { return out_text_; }
  // What the child wrote to its standard error, when kept (ChildOptions::keep_stderr).
  const std::string& Err() const { return err_text_; }
  void Kill(int sig);
  // Closes standard input and waits for the end, pumping the loop meanwhile (at most |bound_ms|,
  // then SIGKILL), and reads what is left of its outputs. Returns the exit code, or 128 + signal.
  int Finish(uint32_t bound_ms = 20000);
  pid_t pid() const { return pid_; }
  // Whether the child closed its standard output (it ended, as a rule).
  bool OutputClosed() const { return eof_; }
  bool running() const { return pid_ > 0; }

 private:
  // Reads what is there; false when nothing was (the pipe is empty or closed).
  bool ReadOutput();
  bool ReadErr();
  void CloseFds();
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
  size_t split_ = 0;  // where the first byte of out_text_ not yet in lines_ is
  std::vector<std::string> lines_;
  size_t next_ = 0;  // the first line NextLine has not returned
  bool eof_ = false;
};

// What a program run to its end left.
struct ChildResult {
  bool started = false;
  int exit_code = -1;  // or 128 + signal
  std::string out;
  std::string err;  // kept unless ChildOptions::stderr_file names a file
};

// Runs |program| with |args| to its end: |input| on its standard input (then closed), its standard
// output and error kept, the loop pumped meanwhile. A child still running after |bound_ms| is
// killed (SIGKILL).
ChildResult RunToEnd(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "", ChildOptions options = {}, uint32_t bound_ms = 60000);

// Pumps this thread's loop until an element of |items| (which the loop's callbacks append to)
// satisfies |match|, each element tried once, in order; its index, or -1 when none did within
// |bound_ms| (or when |stop| held first).
template <typename T, typename Match>
long PumpUntilMatch(const std::vector<T>& items, const Match& match, uint32_t bound_ms,
                    const std::function<bool()>& stop = nullptr) {
  long found = -1;
  size_t checked = 0;
  winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] {
        for (; checked < items.size(); ++checked) {
          if (match(items[checked])) {
            found = static_cast<long>(checked);
            return true;
          }
        }
        return stop && stop();
      },
      bound_ms);
  return found;
}

// |text| split at its newlines (a last line without one counts too).
std::vector<std::string> SplitLines(const std::string& text);

// The folder of the test programs (QX_TEST_BIN_DIR, else the running test's own folder), and a
// program in it.
std::string TestBinDir();
std::string TestProgram(const std::string& name);
// The running test binary itself, for a test that starts it again in a child mode.
std::string SelfProgram();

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
