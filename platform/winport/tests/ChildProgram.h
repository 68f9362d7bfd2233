// Copies of the process tests' child program under chosen names, and waiting for its reports.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

namespace qxtest {

// The built child program, beside the test binaries.
inline std::string ChildProgramPath() { return TestBinDir() + "/qx_proc_child"; }

// Copies the child program to |path| (making parents) as an executable; false on failure.
inline bool CopyChildProgram(const std::string& path) {
  std::string bytes = ReadFile(ChildProgramPath());
  if (bytes.empty() || !WriteFile(path, bytes)) return false;
  return chmod(path.c_str(), 0755) == 0;
}

}  // namespace qxtest
