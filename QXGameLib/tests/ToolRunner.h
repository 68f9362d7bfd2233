// Runs the built qxtool as a child process (found through qxtest::TestProgram) and collects its
// exit code and outputs.
#pragma once

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace tooltest {

using ToolResult = qxtest::ChildResult;

inline std::string ToolPath() { return qxtest::TestProgram("qxtool"); }

// Runs qxtool with |args|, |input| on its standard input, in the test's environment.
inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  return qxtest::RunToEnd(ToolPath(), args, input);
}

}  // namespace tooltest
