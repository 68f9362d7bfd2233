// Copies of the process tests' child program under chosen names, and ending what a test started.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "winport/Process.h"

namespace qxtest {

// The built child program, beside the test binaries.
inline std::string ChildProgramPath() { return TestProgram("qx_proc_child"); }

// Copies the child program to |path| (making parents) as an executable; false on failure.
inline bool CopyChildProgram(const std::string& path) {
  std::string bytes = ReadFile(ChildProgramPath());
  if (bytes.empty() || !WriteFile(path, bytes)) return false;
  return chmod(path.c_str(), 0755) == 0;
}

// Ends each process of |started| (TerminateProcess, then a wait of at most 10 s) and closes its
// handles; |started| is empty after.
inline void EndStarted(std::vector<PROCESS_INFORMATION>& started) {
  for (auto& pi : started) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  started.clear();
}

}  // namespace qxtest
