// A child program for the launch and supervision tests; copies of it run under unique names.
//   --report FILE   write the argv (one a line) and "cwd=<dir>" to FILE (whole, through a rename)
//   --launch PATH   copy this program to PATH, start the copy with the arguments after "--", exit
//   --exit N        exit with N (otherwise wait until a signal ends it)
// The environment variable QX_LAUNCH_CHILD_REPORT names a report file too (for starts whose
// arguments the test does not choose), and QX_LAUNCH_CHILD_EXIT an exit code.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool CopySelf(const std::string& to) {
  FILE* in = std::fopen("/proc/self/exe", "rb");
  if (!in) return false;
  std::string tmp = to + ".part";
  FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
  std::fclose(in);
  bool ok = std::fclose(out) == 0 && chmod(tmp.c_str(), 0755) == 0 && std::rename(tmp.c_str(), to.c_str()) == 0;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* report = nullptr;
  const char* launch = nullptr;
  int exit_code = -1;
  int rest = argc;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      rest = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) report = argv[++i];
    else if (std::strcmp(argv[i], "--launch") == 0 && i + 1 < argc) launch = argv[++i];
    else if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc) exit_code = std::atoi(argv[++i]);
  }
  if (!report) report = std::getenv("QX_LAUNCH_CHILD_REPORT");
  if (exit_code < 0 && std::getenv("QX_LAUNCH_CHILD_EXIT")) exit_code = std::atoi(std::getenv("QX_LAUNCH_CHILD_EXIT"));
  if (report) {
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) text += std::string("cwd=") + cwd + "\n";
    std::string tmp = std::string(report) + ".part";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      std::rename(tmp.c_str(), report);
    }
  }
  if (launch) {
    if (!CopySelf(launch)) return 3;
    std::vector<char*> args = {const_cast<char*>(launch)};
    for (int i = rest; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid;
    return posix_spawn(&pid, launch, nullptr, nullptr, args.data(), environ) == 0 ? 0 : 4;
  }
  if (exit_code >= 0) return exit_code;
  for (;;) pause();
}
