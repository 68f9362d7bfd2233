// Process handle objects shared by the snapshot, spawn and handle code.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "HandleTable.h"

namespace winport {
namespace proc {

// Exit state of a child we started; the reaper fills it.
struct ChildState {
  std::mutex mu;
  std::condition_variable cv;
  bool exited = false;  // guarded by mu
  int exit_code = 0;    // guarded by mu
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

// |exe| of the process |pid| is the Windows runner: the Windows program it runs instead.
void RunnerProgramOf(pid_t pid, std::string* exe);

// Hands a started child to the reaper thread.
std::shared_ptr<ChildState> WatchChild(pid_t pid);

}  // namespace proc
}  // namespace winport
