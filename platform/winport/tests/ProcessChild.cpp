// A child program for the process tests; copies of it run under game-like names.
//   --report FILE   write the argv (one a line), then "cwd=<dir>", then "fd=<n>" for each open
//                   descriptor, to FILE (through a temporary name, so a reader sees it whole)
//   --exit N        exit with N after reporting (otherwise wait until a signal ends it)
//   --ignore-term   ignore SIGTERM
//   --signal FIFO   after reporting, open FIFO for writing and close it again: a test blocked in
//                   opening the FIFO for reading then knows the report is there
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* report = nullptr;
  const char* fifo = nullptr;
  int exit_code = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) report = argv[++i];
    else if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc) exit_code = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--ignore-term") == 0) signal(SIGTERM, SIG_IGN);
    else if (std::strcmp(argv[i], "--signal") == 0 && i + 1 < argc) fifo = argv[++i];
  }
  if (report) {
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) text += std::string("cwd=") + cwd + "\n";
    if (DIR* d = opendir("/proc/self/fd")) {
      int self = dirfd(d);
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (std::atoi(e->d_name) == self) continue;
        text += std::string("fd=") + e->d_name + "\n";
      }
      closedir(d);
    }
    std::string tmp = std::string(report) + ".part";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      std::rename(tmp.c_str(), report);
    }
  }
  if (fifo) {
    int fd = open(fifo, O_WRONLY);
    if (fd >= 0) close(fd);
  }
  if (exit_code >= 0) return exit_code;
  for (;;) pause();
}
