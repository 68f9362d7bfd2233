#include "testsupport/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "winport/MessageLoop.h"

namespace qxtest {

std::string TestBinDir() {
  const char* dir = getenv("QX_TEST_BIN_DIR");
  if (dir && *dir) return dir;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill(SIGKILL);
    Finish();
  }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The test may block signals for its own use; the child starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  winport::MessageLoop::ForCurrentThread().WatchFd(out_, EPOLLIN, [this](uint32_t) { OnReadable(); });
  return true;
}

bool ChildProcess::WriteInput(const std::string& text) {
  // A child that already ended closed the pipe: the write then fails with EPIPE, and the SIGPIPE
  // it raises (blocked here) is taken back so it never reaches the test.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  size_t done = 0;
  bool broken = false;
  while (in_ >= 0 && done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (broken && !sigismember(&old, SIGPIPE)) {
    const timespec none{0, 0};
    sigtimedwait(&pipe_set, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done == text.size();
}

void ChildProcess::OnReadable() {
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    buffered_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = buffered_.find('\n')) != std::string::npos;) {
      lines_.push_back(buffered_.substr(0, nl));
      buffered_.erase(0, nl + 1);
    }
  } else if (n == 0) {
    eof_ = true;
    winport::MessageLoop::ForCurrentThread().UnwatchFd(out_);
  }
}

std::string ChildProcess::NextLine(uint32_t bound_ms) {
  winport::MessageLoop::ForCurrentThread().RunUntil([this] { return eof_ || next_ < lines_.size(); }, bound_ms);
  if (next_ >= lines_.size()) return std::string();
  return lines_[next_++];
}

std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match, uint32_t bound_ms) {
  std::string found;
  size_t checked = 0;
  winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] {
        for (; checked < lines_.size(); ++checked) {
          if (match(lines_[checked])) {
            found = lines_[checked];
            return true;
          }
        }
        return eof_;
      },
      bound_ms);
  return found;
}

void ChildProcess::Kill(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int ChildProcess::Finish(uint32_t bound_ms) {
  if (pid_ <= 0) return -1;
  if (in_ >= 0) close(in_);
  in_ = -1;
  int status = 0;
  auto& loop = winport::MessageLoop::ForCurrentThread();
  // ECHILD: reaped already (by the sweep after a test).
  auto ended = [&] {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    return r == pid_ || (r < 0 && errno == ECHILD);
  };
  bool reaped = loop.RunUntil(ended, bound_ms);
  if (!reaped) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (out_ >= 0) {
    // Read what is left before closing.
    if (!eof_) {
      OnReadable();
      if (!eof_) loop.UnwatchFd(out_);
    }
    close(out_);
    out_ = -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

struct ProcEntry {
  pid_t ppid = 0;
  char state = '?';
  std::string name;
};

// Every process of the system by pid, from /proc/PID/stat ("pid (name) state ppid ...").
std::map<pid_t, ProcEntry> ReadProcesses() {
  std::map<pid_t, ProcEntry> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::string stat;
    int fd = open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    stat.assign(buf, static_cast<size_t>(n));
    size_t open_paren = stat.find('('), close_paren = stat.rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos || close_paren + 4 > stat.size()) continue;
    ProcEntry entry;
    entry.name = stat.substr(open_paren + 1, close_paren - open_paren - 1);
    entry.state = stat[close_paren + 2];
    entry.ppid = static_cast<pid_t>(std::strtol(stat.c_str() + close_paren + 4, nullptr, 10));
    out[static_cast<pid_t>(pid)] = entry;
  }
  closedir(dir);
  return out;
}

std::set<pid_t> ChildrenOf(const std::map<pid_t, ProcEntry>& procs, pid_t parent) {
  std::set<pid_t> out;
  for (const auto& [pid, entry] : procs) {
    if (entry.ppid == parent) out.insert(pid);
  }
  return out;
}

}  // namespace

void BecomeChildReaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::set<pid_t> ChildPids() { return ChildrenOf(ReadProcesses(), getpid()); }

void EndChildrenExcept(const std::set<pid_t>& keep, const std::string& who) {
  // Each round ends what runs and reaps what ended; a process whose parent was ended comes to
  // this process (the reaper) and is reaped in the next round.
  std::set<pid_t> told;
  for (int round = 0; round < 100; ++round) {
    const std::map<pid_t, ProcEntry> procs = ReadProcesses();
    std::vector<pid_t> left;
    std::vector<pid_t> todo;
    for (pid_t child : ChildrenOf(procs, getpid())) {
      if (!keep.count(child)) todo.push_back(child);
    }
    while (!todo.empty()) {
      pid_t pid = todo.back();
      todo.pop_back();
      left.push_back(pid);
      for (pid_t grandchild : ChildrenOf(procs, pid)) todo.push_back(grandchild);
    }
    if (left.empty()) return;
    for (pid_t pid : left) {
      const ProcEntry& entry = procs.at(pid);
      if (entry.state == 'Z') continue;
      if (told.insert(pid).second) {
        std::fprintf(stderr, "%s left process %d (%s) running: ended\n", who.c_str(), static_cast<int>(pid),
                     entry.name.c_str());
      }
      kill(pid, SIGKILL);
    }
    for (pid_t pid : left) {
      if (procs.at(pid).ppid != getpid()) continue;
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace qxtest
