// Runs the helper program of the configuration tests (config_child) as a real child process and
// collects what it prints. The child inherits the environment (and so the sandbox) of the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace configtest {

struct ChildResult {
  int exit_code = -1;  // or 128 + signal
  std::string out;     // its standard output
  std::string err;     // its standard error
  // The "name=value" lines of its standard output.
  std::map<std::string, std::string> values;
};

inline ChildResult RunConfigChild(const std::vector<std::string>& args) {
  const qxtest::ChildResult run = qxtest::RunToEnd(qxtest::TestProgram("config_child"), args);
  ChildResult result;
  result.exit_code = run.exit_code;
  result.out = run.out;
  for (const std::string& line : qxtest::SplitLines(run.out)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) result.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  result.err = run.err;
  return result;
}

}  // namespace configtest
