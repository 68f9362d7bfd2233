#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qxtest {

namespace {

// Output beyond this is dropped: a runaway child cannot exhaust the test's memory.
constexpr size_t kMaxCapture = 16u << 20;

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  for (int fd : {pidfd_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  if (argv.empty() || pid_ > 0) return false;
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> env_store;
  for (const auto& [name, value] : merged) env_store.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store = argv;
  std::vector<char*> args;
  for (auto& a : argv_store) args.push_back(a.data());
  args.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]), close(err[0]);
    return false;
  }
  pid_ = pid;
  out_fd_ = out[0];
  err_fd_ = err[0];
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  return true;
}

size_t ChildProcess::Pump(int wait_ms, bool* more) {
  *more = true;
  pollfd fds[3];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (pidfd_ >= 0 && !status_) fds[n++] = {pidfd_, POLLIN, 0};
  if (n == 0) {
    if (!status_ && pid_ > 0) {
      int st = 0;
      if (waitpid(pid_, &st, 0) == pid_) status_ = st;
    }
    *more = false;
    return 0;
  }
  poll(fds, n, wait_ms);
  char buf[65536];
  size_t read_bytes = 0;
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0) continue;
    for (;;) {
      ssize_t got = read(*fd, buf, sizeof buf);
      if (got > 0) {
        std::string& to = fd == &out_fd_ ? out_partial_ : err_;
        if (to.size() < kMaxCapture) to.append(buf, static_cast<size_t>(got));
        read_bytes += static_cast<size_t>(got);
        continue;
      }
      if (got == 0) {
        close(*fd);
        *fd = -1;
      }
      break;
    }
  }
  TakeLines();
  if (!status_ && pid_ > 0) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
  }
  return read_bytes;
}

void ChildProcess::TakeLines() {
  size_t start = 0;
  for (size_t nl; (nl = out_partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines_.push_back(out_partial_.substr(start, nl - start));
  }
  out_partial_.erase(0, start);
  if (out_fd_ < 0 && !out_partial_.empty()) {
    lines_.push_back(out_partial_);
    out_partial_.clear();
  }
}

std::optional<std::string> ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                                     int bound_ms) {
  const long long end = NowMs() + bound_ms;
  for (;;) {
    for (; scanned_ < lines_.size(); ++scanned_) {
      if (match(lines_[scanned_])) return lines_[scanned_++];
    }
    const long long left = end - NowMs();
    if (left <= 0) return std::nullopt;
    if (out_fd_ < 0) return std::nullopt;
    bool more = true;
    Pump(static_cast<int>(left), &more);
  }
}

std::optional<std::string> ChildProcess::WaitForText(const std::string& text, int bound_ms) {
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos) return line;
  }
  return WaitForLine([&](const std::string& line) { return line.find(text) != std::string::npos; }, bound_ms);
}

bool ChildProcess::Signal(int signo) { return pid_ > 0 && !status_ && kill(pid_, signo) == 0; }

std::optional<int> ChildProcess::Wait(int bound_ms) {
  const long long end = NowMs() + bound_ms;
  while (!status_) {
    const long long left = end - NowMs();
    if (left <= 0) break;
    bool more = true;
    Pump(static_cast<int>(left), &more);
    if (!more) break;
  }
  if (status_) {
    // What the child wrote before it ended may still be in the pipes (which a grandchild may
    // hold open: drain only what is there).
    bool more = true;
    while ((out_fd_ >= 0 || err_fd_ >= 0) && Pump(0, &more) > 0 && more) {
    }
  }
  return status_;
}

int ChildProcess::ExitCode() const {
  return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

std::string ProjectProgram(const std::string& name) {
  const char* dir = getenv("QX_TEST_BIN_DIR");
  if (dir && *dir) return std::string(dir) + "/" + name;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace qxtest
