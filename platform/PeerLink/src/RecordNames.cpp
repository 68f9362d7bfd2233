#include "RecordNames.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Center.h"
#include "PeerLink/ShareAgent.h"

namespace peerlink {
namespace {

constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;
constexpr char kRecordSuffix[] = ".pid";
constexpr size_t kSuffixBytes = sizeof kRecordSuffix - 1;

// The agent name of a record file's name; empty for any other file.
std::string AgentOfFile(const char* file, size_t room) {
  size_t n = strnlen(file, room);
  if (n <= kSuffixBytes || std::memcmp(file + n - kSuffixBytes, kRecordSuffix, kSuffixBytes) != 0) return {};
  std::string name(file, n - kSuffixBytes);
  return IsValidShareName(name) ? name : std::string();
}

}  // namespace

RecordNames::~RecordNames() { Stop(); }

void RecordNames::Stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  names_.clear();
}

bool RecordNames::Start() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  // The watch is in place before the folder is read: a change made meanwhile is both read and
  // noticed, and the notices, applied in order after the read, end in the folder's state.
  if (inotify_add_watch(fd_, center_.FolderProcPath().c_str(), kWatched) < 0) {
    Stop();
    return false;
  }
  for (std::string& name : center_.RecordedAgents()) names_.insert(std::move(name));
  return true;
}

bool RecordNames::Drain() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (at > n) return false;
      if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) return false;
      if (e->len == 0) continue;
      std::string name = AgentOfFile(e->name, e->len);
      if (name.empty()) continue;
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) names_.insert(std::move(name));
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) names_.erase(name);
    }
  }
}

std::vector<std::string> RecordNames::Current() {
  if (given_up_) return center_.RecordedAgents();
  if (fd_ < 0 && !Start()) {
    given_up_ = true;
    return center_.RecordedAgents();
  }
  if (!Drain()) {
    // A notice was lost or the folder moved or went: the names are read again from the start.
    Stop();
    if (!Start()) {
      given_up_ = true;
      return center_.RecordedAgents();
    }
  }
  return std::vector<std::string>(names_.begin(), names_.end());
}

}  // namespace peerlink
