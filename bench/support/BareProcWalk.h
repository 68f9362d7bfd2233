// A bare walk of /proc for the baselines of process benchmarks: every process's executable link
// read once, nothing compared or kept. About the least a count of processes by image has to do.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace qxbench {

// The number of processes whose executable link could be read.
inline int BareProcWalk() {
  int links = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  char buf[PATH_MAX];
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::string link = std::string("/proc/") + e->d_name + "/exe";
    if (readlink(link.c_str(), buf, sizeof buf) > 0) ++links;
  }
  closedir(d);
  return links;
}

}  // namespace qxbench
