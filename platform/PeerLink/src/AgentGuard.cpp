// CShareAgent's guard against peers that take without giving: accepting within the connection
// and descriptor limits, the time limits of greetings and frames, one memory budget for what all
// connections hold, and the last flush of queued messages when the agent ends.
#include <linux/sockios.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <vector>

#include "AgentImpl.h"
#include "AgentLimits.h"
#include "winport/Clock.h"

using peerlink::AgentLimits;

namespace peerlink {

Limits& AgentLimits() {
  static Limits limits;
  return limits;
}

}  // namespace peerlink

namespace {

constexpr int kAcceptBatch = 64;
constexpr int kStallReads = 64;  // chunks read from a stalled-looking connection before judging it

// Bytes written to |fd| that its receiver has not read yet (0 when unknown).
int UnreadBytes(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// The agents that the calling thread serves, as "center folder/name".
std::multiset<std::string>& ThreadAgents() {
  thread_local std::multiset<std::string> agents;
  return agents;
}

bool LivesOnThisThread(const std::string& center_path, const std::string& agent) {
  return ThreadAgents().count(center_path + "/" + agent) > 0;
}

}  // namespace

void CShareAgent::Impl::StartServing() {
  ThreadAgents().insert(center->path() + "/" + name);
  serving = true;
  reserve_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  WatchListener(true);
  const peerlink::Limits& lim = AgentLimits();
  uint32_t every = std::max<uint32_t>(10, std::min(lim.greet_ms, lim.frame_ms) / 4);
  std::weak_ptr<Impl> weak = weak_from_this();
  sweep_timer = loop->AddTimer(every, [weak] {
    std::shared_ptr<Impl> self = weak.lock();
    if (!self || self->shut) return;
    try {
      self->Sweep();
    } catch (...) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: failure while checking connections", self->name);
    }
  });
}

void CShareAgent::Impl::StopServing() {
  if (!serving) return;
  serving = false;
  if (reserve_fd >= 0) close(reserve_fd);
  reserve_fd = -1;
  auto& agents = ThreadAgents();
  auto it = agents.find(center->path() + "/" + name);
  if (it != agents.end()) agents.erase(it);
}

void CShareAgent::Impl::WatchListener(bool on) {
  if (!on) {
    loop->ModifyFd(listen_fd, 0);
    return;
  }
  if (loop->ModifyFd(listen_fd, EPOLLIN)) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  loop->WatchFd(listen_fd, EPOLLIN, [weak](uint32_t) {
    std::shared_ptr<Impl> self = weak.lock();
    if (!self || self->shut) return;
    try {
      self->OnAccept();
    } catch (...) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: failure while accepting", self->name);
    }
  });
}

void CShareAgent::Impl::OnAccept() {
  const peerlink::Limits& lim = AgentLimits();
  unsigned int dropped = 0, refused = 0;
  ++accept_round;
  for (int i = 0; i < kAcceptBatch && !shut && !accept_paused; ++i) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: one that never greeted gives way, else accepting rests a while
        // (the listening socket would otherwise wake the loop without end).
        if (DropOldestUngreeted(true)) {
          ++dropped;
          continue;
        }
        PauseAccept();
      }
      break;
    }
    starved_logged = false;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: connection without credentials refused", name);
      close(fd);
      continue;
    }
    // The center's owner and the super-user are the only users whose agents may reach us.
    if (cred.uid != center->owner() && cred.uid != 0) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: connection of user %u (pid %u) refused", name,
            static_cast<unsigned int>(cred.uid),
          static_cast<unsigned int>(cred.pid));
      close(fd);
      continue;
    }
    if (conns.size() >= lim.max_connections) {
      if (!DropOldestUngreeted(false)) {
        ++refused;
        close(fd);
        continue;
      }
      ++dropped;
    }
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->incoming = true;
    c->peer_pid = static_cast<uint32_t>(cred.pid);
    c->peer_uid = static_cast<uint32_t>(cred.uid);
    c->accepted_ms = winport::NowMs();
    c->accept_round = accept_round;
    ungreeted.push_back(c);
    Watch(c);
  }
  if (dropped) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: out of room, %u connections that never greeted closed", name,
          dropped);
  }
  if (refused) QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: too many connections, %u refused", name, refused);
}

void CShareAgent::Impl::PauseAccept() {
  if (accept_paused) return;
  if (!starved_logged) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: out of descriptors with %u connections, accepting paused", name,
        static_cast<unsigned int>(conns.size()));
    starved_logged = true;
  }
  accept_paused = true;
  WatchListener(false);
  std::weak_ptr<Impl> weak = weak_from_this();
  accept_timer = loop->AddTimer(AgentLimits().accept_retry_ms, [weak] {
    std::shared_ptr<Impl> self = weak.lock();
    if (self && !self->shut) self->ResumeAccept();
  });
}

void CShareAgent::Impl::ResumeAccept() {
  if (accept_timer) loop->CancelTimer(accept_timer);
  accept_timer = 0;
  if (!accept_paused) return;
  accept_paused = false;
  WatchListener(true);
}

bool CShareAgent::Impl::DropOldestUngreeted(bool spare_new) {
  while (!ungreeted.empty()) {
    ConnPtr c = ungreeted.front().lock();
    if (c && !c->closed && !c->greeted && spare_new && c->accept_round == accept_round) return false;
    ungreeted.pop_front();
    if (!c || c->closed || c->greeted) continue;
    // Its greeting may be waiting unread.
    ReadSome(c);
    if (c->closed) return true;
    if (c->greeted) continue;
    CloseConn(c);
    return true;
  }
  return false;
}

void CShareAgent::Impl::Sweep() {
  const peerlink::Limits& lim = AgentLimits();
  uint64_t now = winport::NowMs();
  unsigned int silent = 0;
  while (!ungreeted.empty()) {
    ConnPtr c = ungreeted.front().lock();
    if (!c || c->closed || c->greeted) {
      ungreeted.pop_front();
      continue;
    }
    if (now - c->accepted_ms < lim.greet_ms) break;
    ungreeted.pop_front();
    ReadSome(c);  // a greeting that came while the loop was busy still counts
    if (shut) return;
    if (c->closed || c->greeted) continue;
    CloseConn(c);
    ++silent;
  }
  if (silent) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: %u connections did not name their sender in %u ms, closed", name,
          silent,
        lim.greet_ms);
  }
  std::vector<ConnPtr> late;
  for (auto& [fd, c] : conns) {
    if (c->frame_ms && now - c->frame_ms >= lim.frame_ms) late.push_back(c);
  }
  for (const ConnPtr& c : late) {
    // What arrived while the loop was busy counts before the frame is judged.
    for (int i = 0; i < kStallReads && !c->closed && c->frame_ms && now - c->frame_ms >= lim.frame_ms; ++i) {
      if (!ReadSome(c)) break;
      if (shut) return;
    }
    if (c->closed || !c->frame_ms || now - c->frame_ms < lim.frame_ms) continue;
    QXLOG(kLogError, peerlink::kLogUnit,
          L"agent %s: frame from pid %u stopped after %u bytes for %u ms, connection closed", name,
        c->peer_pid, static_cast<unsigned int>(c->in.Buffered()), lim.frame_ms);
    CloseConn(c);
  }
  ForgetGonePeers();
}

bool CShareAgent::Impl::GreetingHolds(const ConnPtr& c, const std::string& claimed, peerlink::Center::Record* rec) {
  using peerlink::Center;
  if (!IsValidShareName(claimed)) return false;
  // The check opens a file at a time; the reserve lets it do so when the process has no
  // descriptor left.
  if (reserve_fd >= 0) {
    close(reserve_fd);
    reserve_fd = -1;
  }
  // The name must be registered to this very process: its pid, its start time (a later process
  // given the same pid differs there) and the registration's lock still held.
  bool holds = center->ReadRecord(claimed, rec) && rec->pid == c->peer_pid &&
               rec->start == Center::StartTimeOf(c->peer_pid) && center->IsLockHeld(claimed);
  reserve_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return holds;
}

void CShareAgent::Impl::Account(const ConnPtr& c) {
  // What the buffers hold allocated, not what they hold: a buffer is larger than its bytes.
  size_t now_held = c->in.Allocated() + (c->incoming ? c->out.capacity() : 0);
  held_total = held_total - c->held + now_held;
  c->held = now_held;
}

bool CShareAgent::Impl::ReserveGrowth(const ConnPtr& c, size_t growth) {
  c->held += growth;
  held_total += growth;
  const bool kept = EnforceBudget(c);
  if (kept) {
    c->held -= growth;
    held_total -= growth;
  }
  return kept;
}

bool CShareAgent::Impl::EnforceBudget(const ConnPtr& c) {
  size_t budget = AgentLimits().receive_budget;
  while (held_total > budget && !c->closed) {
    ConnPtr biggest = c;
    for (auto& [fd, other] : conns) {
      if (other->held > biggest->held) biggest = other;
    }
    QXLOG(kLogError, peerlink::kLogUnit,
          L"agent %s: receive budget of %u bytes full, connection of pid %u holding %u bytes closed", name,
        static_cast<unsigned int>(budget), biggest->peer_pid, static_cast<unsigned int>(biggest->held));
    CloseConn(biggest);
  }
  return !c->closed;
}

unsigned int CShareAgent::Impl::FlushQueued(uint32_t wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<pollfd> fds;
  std::vector<ConnPtr> waiting;
  for (;;) {
    fds.clear();
    waiting.clear();
    bool unread = false;
    for (auto& [fd, c] : conns) {
      if (c->incoming || c->closed || c->msgs_total == 0) continue;
      auto peer = peers.find(c->peer);
      if (peer != peers.end() && LivesOnThisThread(center->path(), peer->second.name)) {
        // Its receiver is served by this very thread, which is busy here: waiting cannot help.
        Flush(c);
        continue;
      }
      if (c->Pending() > 0) {
        fds.push_back(pollfd{fd, POLLOUT, 0});
        waiting.push_back(c);
      } else if (UnreadBytes(fd) > 0) {
        unread = true;
      } else {
        c->peer_read = true;
      }
    }
    if (fds.empty() && !unread) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // No event tells that a receiver has read; while one has not, look again every few ms.
    int wait = static_cast<int>(unread ? std::min<long long>(left.count(), 2) : left.count());
    int n = poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents) Flush(waiting[i]);
    }
  }
  unsigned int total = 0;
  for (auto& [fd, c] : conns) {
    if (c->incoming || c->closed || c->msgs_total == 0) continue;
    unsigned int lost = Undelivered(*c);
    bool unsure = !c->peer_read && UnreadBytes(fd) > 0;
    // A receiver that reads our greeting after we are gone refuses everything behind it.
    if (unsure) lost = static_cast<unsigned int>(c->msgs_total);
    if (!lost) continue;
    auto it = peers.find(c->peer);
    QXLOG(kLogError, peerlink::kLogUnit,
          L"agent %s: %s%u queued messages to %s not delivered, its receiver did not read in %u ms", name,
        unsure ? std::string("up to ") : std::string(), lost,
        it != peers.end() ? it->second.name : std::string("?"), wait_ms);
    total += lost;
  }
  return total;
}
