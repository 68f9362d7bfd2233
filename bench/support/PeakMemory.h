// Peak memory of a piece of work, measured in a process of its own: this benchmark program started
// afresh with an environment variable set, which does the work before main and prints its figures.
// A forked child would share its parent's heap pages (memory reused from them adds nothing to its
// resident size) and start with its parent's peak.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

extern char** environ;

namespace qxbench {

// A "Vm...:" figure of /proc/self/status in kB; -1 when it cannot be read.
inline long StatusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  long kb = -1;
  char line[256];
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

// Sets the peak resident size to the current one.
inline bool ResetPeakResident() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Runs this program again with |variable|=1 and returns the first line it printed; "" when it
// could not run or failed.
inline std::string RunMeasuringChild(const char* variable) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(std::string(variable) + "=1");
  qxtest::ChildOptions options;
  options.env = env;
  const qxtest::ChildResult run = qxtest::RunToEnd(qxtest::SelfProgram(), {}, "", options);
  std::fputs(run.err.c_str(), stderr);
  if (!run.started || run.exit_code != 0 || run.out.empty()) return std::string();
  const size_t end = run.out.find('\n');
  return end == std::string::npos ? run.out : run.out.substr(0, end + 1);
}

}  // namespace qxbench
