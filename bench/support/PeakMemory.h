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
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  exe[n] = 0;
  std::string command = std::string(variable) + "=1 '";
  for (const char* c = exe; *c; ++c) command += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
  command += "'";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return std::string();
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  if (pclose(child) != 0 || !read) return std::string();
  return line;
}

}  // namespace qxbench
