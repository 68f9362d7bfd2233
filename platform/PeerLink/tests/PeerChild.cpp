/*
 * Runs the peer program with pipes on its standard input and output and hands its output to the
 * test line by line. Start registers the output pipe with the current thread's message loop, and
 * OnReadable collects bytes in buffered_, from which both line readers cut. Start and Finish must
 * run on the same thread, because each uses that thread's loop.
 */
#include "PeerChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "winport/MessageLoop.h"

namespace peertest {

std::string PeerProgram() {
  const char* dir = getenv("QX_TEST_BIN_DIR");
  if (dir && *dir) return std::string(dir) + "/peerlink_peer";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminator, so the length comes from its result.
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/')) + "/peerlink_peer";
}

PeerChild::~PeerChild() {
  if (pid_ > 0) {
    // Killing first keeps Finish from waiting on a child that ignores its closed input.
    Kill(SIGKILL);
    Finish();
  }
}

bool PeerChild::Start(const std::vector<std::string>& args) {
  signal(SIGPIPE, SIG_IGN);  // a child that ended must not end the test with it
  int to_child[2], from_child[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
  // end of file from it. The dup2 copies lack the flag and survive.
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) return false;
  std::string program = PeerProgram();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
  }
  close(to_child[0]);
  // While this copy stayed open, reading would never report end of file.
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  winport::MessageLoop::ForCurrentThread().WatchFd(out_, EPOLLIN, [this](uint32_t) { OnReadable(); });
  return true;
}

void PeerChild::OnReadable() {
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    buffered_.append(buf, static_cast<size_t>(n));
  } else if (n == 0) {
    eof_ = true;
    // A pipe at end of file stays ready and would keep waking the loop.
    winport::MessageLoop::ForCurrentThread().UnwatchFd(out_);
  }
}

std::string PeerChild::NextLine() {
  winport::MessageLoop::ForCurrentThread().RunUntil(
      [this] { return eof_ || buffered_.find('\n') != std::string::npos; }, 20000);
  size_t nl = buffered_.find('\n');
  if (nl == std::string::npos) return std::string();
  std::string line = buffered_.substr(0, nl);
  buffered_.erase(0, nl + 1);
  return line;
}

std::string PeerChild::NextLineWithoutPumping() {
  // 200 rounds of 100 ms limit a silent wait to about 20 s.
  for (int round = 0; round < 200 && !eof_ && buffered_.find('\n') == std::string::npos; ++round) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) OnReadable();
  }
  size_t nl = buffered_.find('\n');
  if (nl == std::string::npos) return std::string();
  std::string line = buffered_.substr(0, nl);
  buffered_.erase(0, nl + 1);
  return line;
}

bool PeerChild::Send(const std::string& line) {
  std::string l = line + "\n";
  return in_ >= 0 && write(in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

void PeerChild::Kill(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int PeerChild::Finish() {
  if (pid_ <= 0) return -1;
  // Closing comes before waitpid, since the peer may run until its input ends.
  if (in_ >= 0) close(in_);
  in_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (out_ >= 0) {
    if (!eof_) winport::MessageLoop::ForCurrentThread().UnwatchFd(out_);
    close(out_);
    out_ = -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace peertest
