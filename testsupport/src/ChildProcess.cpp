#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
  bool reaped = loop.RunUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, bound_ms);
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

}  // namespace qxtest
