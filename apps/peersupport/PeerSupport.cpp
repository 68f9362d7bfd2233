/*
 * Writes JSON lines to standard output and turns stop signals into message loop callbacks through
 * a signalfd.
 */
#include "PeerSupport.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "BaseCore/CodeConversion.h"
#include "QXAgent/AgentWire.h"
#include "winport/MessageLoop.h"

namespace qxpeer {

void PrintJson(const ProtoValue& value) {
  std::string line = CodeConversion::t2utf8(qxwire::DumpForLog(value)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool WatchStopSignals(std::function<void(int)> on_signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Blocking comes first, or a signal would still end the process by default; threads started
  // later inherit this mask.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) return false;
  return winport::MessageLoop::ForCurrentThread().WatchFd(fd, EPOLLIN, [fd, on_signal](uint32_t) {
    // Reads until the non-blocking descriptor is empty, so one wake-up reports both signals if
    // both are pending.
    signalfd_siginfo info;
    while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) on_signal(static_cast<int>(info.ssi_signo));
  });
}

std::string PidText() { return std::to_string(static_cast<unsigned long>(getpid())); }

}  // namespace qxpeer
