/*
 * Starts programs with pipes on their standard streams, and ends processes that tests leave
 * running. Start registers the output pipes with the calling thread's message loop; the readers it
 * calls collect text and split it into lines, which NextLine and WaitForLine pump the loop for.
 * Finish reaps the child, drains the pipes and closes them, after which the object can start
 * another program. Start, the waiting calls and Finish belong on one thread, since each takes that
 * thread's loop. The sweep at the end works from /proc instead and knows nothing of ChildProcess
 * objects.
 */
#include "testsupport/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "winport/MessageLoop.h"

extern char** environ;

namespace qxtest {

std::string SelfProgram() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminating zero, so the length comes from its result; a failure gives an
  // empty string.
  return std::string(self, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string TestBinDir() {
  const char* dir = getenv("QX_TEST_BIN_DIR");
  if (dir && *dir) return dir;
  const std::string self = SelfProgram();
  return self.substr(0, self.rfind('/'));
}

std::string TestProgram(const std::string& name) { return TestBinDir() + "/" + name; }

// A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

ChildProcess::~ChildProcess() {
  // Still set only when Finish has not run. Killing first keeps Finish from waiting out its bound.
  if (pid_ > 0) {
    Kill(SIGKILL);
    Finish();
  }
}

namespace {

void CloseBoth(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const ChildOptions& options) {
  // One child at a time: Finish must have reaped the last one before its pid and pipes are
  // replaced.
  if (pid_ > 0) return false;
  // -1 marks a pipe not made, so CloseBoth can take all three after a partial failure. O_CLOEXEC
  // keeps the parent's ends out of the child, which would otherwise hold its own input open and
  // never see its end; the dup2 copies on 0, 1 and 2 do stay open.
  int to_child[2] = {-1, -1}, from_child[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0 ||
      (options.keep_stderr && options.stderr_file.empty() && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    CloseBoth(to_child);
    CloseBoth(from_child);
    CloseBoth(err_pipe);
    return false;
  }
  std::vector<std::string> argv_store;
  argv_store.push_back(options.argv0.empty() ? program : options.argv0);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in argv_store, so it must be complete by now: growing it
  // later could move them.
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.env) {
    for (const std::string& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // A file takes precedence over the pipe; with neither, the child shares this process's stderr.
  if (!options.stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (err_pipe[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  }
  // The actions run in the order added, so a relative stderr_file is opened from this process's
  // folder, while a relative program path is looked up from |cwd|.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // The test may block signals for its own use; the child starts with none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // posix_spawn returns once the program's exec succeeded, or with the error that ended it.
  pid_t pid = -1;
  char* const* env = options.env ? envp.data() : environ;
  // A bare name such as "openssl" is searched on PATH; a name with a slash is used as a path.
  const int rc = program.find('/') == std::string::npos
                     ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                     : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. While this process held the write end of the output pipe,
  // reading it would never reach the end.
  close(to_child[0]);
  close(from_child[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (rc != 0) {
    close(to_child[1]);
    close(from_child[0]);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    return false;
  }
  pid_ = pid;
  in_ = to_child[1];
  out_ = from_child[0];
  err_ = err_pipe[0];
  out_text_.clear();
  err_text_.clear();
  lines_.clear();
  split_ = next_ = 0;
  eof_ = false;
  // Non-blocking, so that a full input pipe returns to WriteInput and the draining loops in Finish
  // stop at an empty pipe.
  fcntl(in_, F_SETFL, O_NONBLOCK);
  fcntl(out_, F_SETFL, O_NONBLOCK);
  auto& loop = winport::MessageLoop::ForCurrentThread();
  loop.WatchFd(out_, EPOLLIN, [this](uint32_t) { ReadOutput(); });
  if (err_ >= 0) {
    fcntl(err_, F_SETFL, O_NONBLOCK);
    loop.WatchFd(err_, EPOLLIN, [this](uint32_t) { ReadErr(); });
  }
  return true;
}

bool ChildProcess::WriteInput(const std::string& text, uint32_t bound_ms) {
  // A child that already ended closed the pipe: the write then fails with EPIPE, and the SIGPIPE
  // it raises (blocked here) is taken back so it never reaches the test.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  size_t done = 0;
  // With the input closed nothing is written, and the call succeeds only for an empty text.
  bool broken = false, failed = in_ < 0;
  // Writes what the pipe takes; true when there is nothing more to do.
  auto write_some = [&] {
    while (!failed && done < text.size()) {
      ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return false;
      } else {
        broken = n < 0 && errno == EPIPE;
        failed = true;
      }
    }
    return true;
  };
  if (!write_some()) {
    // The pipe is full: the loop serves the child's output (and the test's agents) until it
    // takes more.
    auto& loop = winport::MessageLoop::ForCurrentThread();
    // The handler is empty because the watch only has to wake the loop; write_some, the loop's
    // condition, does the writing.
    loop.WatchFd(in_, EPOLLOUT, [](uint32_t) {});
    loop.RunUntil(write_some, bound_ms);
    loop.UnwatchFd(in_);
  }
  // Restoring the old mask would deliver the pending SIGPIPE. When the caller had it blocked
  // already, it is left pending. The zero timeout keeps sigtimedwait from waiting.
  if (broken && !sigismember(&old, SIGPIPE)) {
    const timespec none{0, 0};
    sigtimedwait(&pipe_set, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done == text.size();
}

// The child sees the end of its input once it has read what is in the pipe. Repeated calls do
// nothing.
void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// True only when bytes were read, so callers can loop on it; an empty pipe, an error and the end
// all give false. At the end the watch goes, but out_ stays open until CloseFds.
bool ChildProcess::ReadOutput() {
  if (out_ < 0 || eof_) return false;
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    out_text_.append(buf, static_cast<size_t>(n));
    // split_ is where the first unfinished line starts. After "ab\ncd" the line "ab" is stored and
    // split_ is 3; "cd" waits for its newline in a later read.
    for (size_t nl; (nl = out_text_.find('\n', split_)) != std::string::npos; split_ = nl + 1) {
      lines_.push_back(out_text_.substr(split_, nl - split_));
    }
    return true;
  }
  if (n == 0) {
    eof_ = true;
    winport::MessageLoop::ForCurrentThread().UnwatchFd(out_);
  }
  return false;
}

bool ChildProcess::ReadErr() {
  if (err_ < 0) return false;
  char buf[4096];
  ssize_t n = read(err_, buf, sizeof buf);
  if (n > 0) {
    err_text_.append(buf, static_cast<size_t>(n));
    return true;
  }
  // Here the end is marked by closing err_ at once, where ReadOutput sets eof_.
  if (n == 0) {
    winport::MessageLoop::ForCurrentThread().UnwatchFd(err_);
    close(err_);
    err_ = -1;
  }
  return false;
}

// Lines read before the output ended are still handed out one by one. An empty result can mean a
// blank line as well as the end or a timeout.
std::string ChildProcess::NextLine(uint32_t bound_ms) {
  winport::MessageLoop::ForCurrentThread().RunUntil([this] { return eof_ || next_ < lines_.size(); }, bound_ms);
  if (next_ >= lines_.size()) return std::string();
  return lines_[next_++];
}

std::string ChildProcess::NextLineWithoutPumping(uint32_t bound_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (out_ >= 0 && !eof_ && next_ >= lines_.size() && std::chrono::steady_clock::now() < until) {
    // Waits in slices of 100 ms, so the call can overrun its bound by about that much. A closed
    // pipe also wakes poll, and ReadOutput then sets eof_.
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) ReadOutput();
  }
  if (next_ >= lines_.size()) return std::string();
  return lines_[next_++];
}

// Does not move next_, so NextLine can still return the matched line and those before it.
std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match, uint32_t bound_ms) {
  const long at = PumpUntilMatch(lines_, match, bound_ms, [this] { return eof_; });
  return at < 0 ? std::string() : lines_[static_cast<size_t>(at)];
}

void ChildProcess::Kill(int sig) {
  // The check matters: kill with pid -1 would signal every process this one may signal.
  if (pid_ > 0) kill(pid_, sig);
}

int ChildProcess::Finish(uint32_t bound_ms) {
  if (pid_ <= 0) return -1;
  // A child that reads its input to the end would otherwise not finish before the bound.
  CloseInput();
  int status = 0;
  auto& loop = winport::MessageLoop::ForCurrentThread();
  // ECHILD: reaped already (by the sweep after a test).
  auto ended = [&] {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    return r == pid_ || (r < 0 && errno == ECHILD);
  };
  bool reaped = loop.RunUntil(ended, bound_ms);
  // Past the bound the child is killed, after which the blocking wait is short.
  if (!reaped) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  // What the child wrote before it ended is in the pipes still (a process it left behind may
  // hold them open: what is there now is read, no more).
  while (ReadOutput()) {
  }
  while (ReadErr()) {
  }
  // Without eof_ the rest may be an unfinished piece from a process that still writes, so it is
  // not taken as a line.
  if (split_ < out_text_.size() && eof_) {
    // A last line without its newline.
    lines_.push_back(out_text_.substr(split_));
    split_ = out_text_.size();
  }
  CloseFds();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // As shells report it: a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::CloseFds() {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  if (out_ >= 0) {
    // At the end of output ReadOutput has removed this watch already. A watch still in place goes
    // before the close, because the descriptor number can be reused.
    if (!eof_) loop.UnwatchFd(out_);
    close(out_);
    out_ = -1;
  }
  if (err_ >= 0) {
    loop.UnwatchFd(err_);
    close(err_);
    err_ = -1;
  }
}

ChildResult RunToEnd(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     ChildOptions options, uint32_t bound_ms) {
  ChildResult result;
  // Errors are captured unless they go to a file; then result.err stays empty.
  if (options.stderr_file.empty()) options.keep_stderr = true;
  ChildProcess child;
  if (!child.Start(program, args, options)) return result;
  result.started = true;
  // A failed write is ignored, since a program may end without reading all its input. Writing and
  // finishing each get the full bound.
  if (!input.empty()) child.WriteInput(input, bound_ms);
  result.exit_code = child.Finish(bound_ms);
  result.out = child.Output();
  result.err = child.Err();
  return result;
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
    // Skips entries that are not processes, such as "self".
    if (pid <= 0 || *end) continue;
    std::string stat;
    int fd = open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    // The process may have ended since the folder was read.
    if (fd < 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    stat.assign(buf, static_cast<size_t>(n));
    // The name may itself hold spaces and parentheses, so it runs to the last ")". In "12 (a) b) S
    // 7" the name is "a) b", the state stands 2 after that ")" and the parent pid 4 after it.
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

// Orphaned descendants then get this process as their parent instead of init, so the sweep can
// find and reap them.
void BecomeChildReaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::set<pid_t> ChildPids() { return ChildrenOf(ReadProcesses(), getpid()); }

void EndChildrenExcept(const std::set<pid_t>& keep, const std::string& who) {
  // Each round ends what runs and reaps what ended; a process whose parent was ended comes to
  // this process (the reaper) and is reaped in the next round.
  std::set<pid_t> told;
  // The bound ends the sweep even if new processes keep appearing.
  for (int round = 0; round < 100; ++round) {
    const std::map<pid_t, ProcEntry> procs = ReadProcesses();
    std::vector<pid_t> left;
    std::vector<pid_t> todo;
    for (pid_t child : ChildrenOf(procs, getpid())) {
      if (!keep.count(child)) todo.push_back(child);
    }
    // Collects whole subtrees from the snapshot. The walk starts at children not in |keep|, so
    // what a kept child started is spared too.
    while (!todo.empty()) {
      pid_t pid = todo.back();
      todo.pop_back();
      left.push_back(pid);
      for (pid_t grandchild : ChildrenOf(procs, pid)) todo.push_back(grandchild);
    }
    if (left.empty()) return;
    for (pid_t pid : left) {
      const ProcEntry& entry = procs.at(pid);
      // A zombie has ended already and only needs reaping.
      if (entry.state == 'Z') continue;
      if (told.insert(pid).second) {
        std::fprintf(stderr, "%s left process %d (%s) running: ended\n", who.c_str(), static_cast<int>(pid),
                     entry.name.c_str());
      }
      kill(pid, SIGKILL);
    }
    for (pid_t pid : left) {
      // Only a parent can wait for a process. For a child with a child of its own, this round
      // kills both and reaps the first; the second is reaped once it has come here.
      if (procs.at(pid).ppid != getpid()) continue;
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace qxtest
