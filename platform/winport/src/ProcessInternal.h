// Process handle objects shared by the snapshot, spawn and handle code.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HandleTable.h"
#include "winport/Sync.h"

namespace winport {
namespace proc {

// Exit state of a child we started; the reaper fills it.
struct ChildState {
  winport::Mutex mu;
  winport::ConditionVariable cv;
  bool exited QX_GUARDED_BY(mu) = false;
  int exit_code QX_GUARDED_BY(mu) = 0;
};

class ProcessObject : public handles::Object {
 public:
  ProcessObject(pid_t pid, int pidfd, std::shared_ptr<ChildState> child)
      : pid_(pid), pidfd_(pidfd), child_(std::move(child)) {}
  ~ProcessObject() override;
  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }
  const std::shared_ptr<ChildState>& child() const { return child_; }

 private:
  pid_t pid_;
  int pidfd_;  // -1 when the kernel has no pidfds
  std::shared_ptr<ChildState> child_;
};

class ThreadStandIn : public handles::Object {};

int PidfdOpen(pid_t pid);
int PidfdSignal(int pidfd, pid_t pid, int sig);
// The executable of |pid|; false when it cannot be read.
bool ReadExe(pid_t pid, std::string* exe);

// A bare program name ("tool") searched in PATH when it is not in the current directory; any
// other name as it is.
std::string SearchProgramPath(const std::string& name);

// Whether |exe| is Wine's loader: its file name is wine, wine64, wine-preloader or
// wine64-preloader.
bool IsWineLoader(const std::string& exe);

// Reads which program processes run, for one walk of /proc or one look at a process. A Windows
// program runs as Wine's loader, whose first argument is the program as it was named: a native
// path, a drive path ("C:\games\x.exe", mapped through the drive links in "dosdevices" of the
// process's prefix: its WINEPREFIX, else its HOME's ".wine"), or a name relative to the process's
// working folder; or it runs as the runner of QX_WINDOWS_RUNNER, whose second argument is the
// program's native path. Paths come out lexical (path::LexicalPath): besides the reads of /proc,
// only each drive's link is resolved, once per reader. The argument files of such processes stay
// open from one reader to the next (a process-wide cache, bounded), and one reader at a time runs:
// a reader holds the cache's lock for its life, so it must not make another.
class ProgramReader {
 public:
  // Reads the runner setting. |whole_walk|: the reader sees every process of a walk of /proc, so
  // that the files of processes it did not see are closed when it ends.
  explicit ProgramReader(bool whole_walk = false);
  ~ProgramReader();
  ProgramReader(const ProgramReader&) = delete;
  ProgramReader& operator=(const ProgramReader&) = delete;

  // |exe| holds the executable of process |pid|. When the process runs a Windows program, |exe|
  // becomes that program's path and |runner| gets the executable; otherwise neither changes.
  void Read(long pid, std::string* exe, std::string* runner);

  // A process's open argument file, its arguments as last read and its Wine prefix once needed.
  struct Args {
    int fd = -1;
    uint64_t seen = 0;  // the reader that last read it
    std::string args;   // NUL-separated
    std::string prefix;
  };

 private:
  Args* ReadArgs(long pid);
  bool WineProgram(long pid, const std::string& arg, Args* args, std::string* program);
  std::string PrefixOf(long pid);
  std::string DriveFolder(const std::string& prefix, char letter);

  int procfd_;
  bool whole_walk_;
  std::unique_lock<winport::Mutex> lock_;  // of the cache of argument files
  uint64_t reader_ = 0;
  Args uncached_;                                     // a process read past the cache's bound
  std::string runner_exe_;                            // canonical; empty without a runner
  std::map<std::string, std::string> drive_folders_;  // prefix "/" letter: canonical folder or ""
};

// A lexical program path resolved on the file system (links, names in another case); |lexical|
// itself when it does not exist.
std::string CanonicalProgramPath(const std::string& lexical);

// Hands a started child to the reaper thread.
std::shared_ptr<ChildState> WatchChild(pid_t pid);

}  // namespace proc
}  // namespace winport
