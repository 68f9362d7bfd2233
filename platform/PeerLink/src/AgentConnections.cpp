// CShareAgent's connections: writing queued frames, reading and checking what peers send.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "AgentImpl.h"
#include "AgentLimits.h"
#include "SendFault.h"
#include "winport/Clock.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

using peerlink::Center;
using peerlink::DecodeResult;
using peerlink::Frame;

namespace {

// The limit counts only bytes still waiting, so a connection may carry far more over its life. A
// frame that brings the backlog to exactly 64 MiB is still taken.
constexpr size_t kMaxQueuedBytes = 64u << 20;  // per connection; PutMsg says false beyond it
constexpr size_t kReadChunk = 64u << 10;
constexpr int kDupNotifyMs = 1000;

// One socket write of the send path (the fault seam sits here).
ssize_t SendSome(int fd, const char* data, size_t size) {
  // The simulated failure sets errno as a closed peer would, so callers take their normal
  // broken-connection path.
  if (peerlink::WriteMustFail()) {
    errno = EPIPE;
    return -1;
  }
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that could end
    // the process, and MSG_DONTWAIT keeps the loop thread from blocking.
    n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

// One buffer per thread, shared by all connections served there. Its bytes must be handed to the
// decoder before any handler runs, because a handler may pump the loop and read into it again.
char* ReadBuffer() {
  thread_local std::unique_ptr<char[]> buf(new char[kReadChunk]);
  return buf.get();
}

}  // namespace

namespace peerlink {

bool HungUp(const pollfd& p) { return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0; }

// True also when no descriptor has an event; callers look at each revents. The zero time-out makes
// this a check, not a wait.
bool PollNow(std::vector<pollfd>& fds) {
  int n;
  do {
    n = poll(fds.data(), fds.size(), 0);
  } while (n < 0 && errno == EINTR);
  return n >= 0;
}

bool StillOpen(int fd) {
  // POLLRDHUP is reported only when asked for, while POLLHUP, POLLERR and POLLNVAL always are.
  // Nothing is read, so pending data stays in the socket.
  pollfd p{fd, POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n >= 0 && !HungUp(p);
}

}  // namespace peerlink

// The callback holds the agent weakly, so a registered socket does not keep it alive, and locks it
// for the length of one event, so a listener may destroy the agent in the middle of it. The
// connection is held strongly.
void CShareAgent::Impl::Watch(const ConnPtr& c) {
  std::weak_ptr<Impl> weak = weak_from_this();
  ConnPtr held = c;
  loop->WatchFd(c->fd, EPOLLIN, [weak, held](uint32_t events) {
    std::shared_ptr<Impl> self = weak.lock();
    if (!self || self->shut || held->closed) return;
    try {
      self->OnConnEvent(held, events);
    } catch (...) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: failure while serving a connection", self->name);
      self->CloseConn(held);
    }
  });
  conns[c->fd] = c;
}

// Returns the open connection to that peer or makes one; null when the peer is dead or cannot be
// reached.
CShareAgent::Impl::ConnPtr CShareAgent::Impl::Outgoing(uintptr_t id, peerlink::PeerRec& p) {
  if (p.conn && !p.conn->closed) return p.conn;
  p.conn.reset();
  if (!center->IsAlive(p.name, p.rec)) return nullptr;
  int fd = center->Connect(p.name);
  if (fd < 0) return nullptr;
  auto c = std::make_shared<Conn>();
  c->fd = fd;
  c->peer = id;
  c->peer_pid = p.rec.pid;
  Watch(c);
  p.conn = c;
  // The greeting must be the first frame, since the receiver refuses any message that comes before
  // the sender's name.
  if (!Enqueue(c, peerlink::EncodeHello(name), false)) return nullptr;
  return c;
}

// Takes the pointer by value because the caller's reference may be to an entry that is erased or
// reset below. A second call does nothing.
void CShareAgent::Impl::CloseConn(ConnPtr c) {
  if (c->closed) return;
  c->closed = true;
  // Unwatch before close: once closed, the number can be given to a new socket, and this would
  // then remove the wrong watch.
  loop->UnwatchFd(c->fd);
  close(c->fd);
  conns.erase(c->fd);
  held_total -= c->held;
  c->held = 0;
  // The buffers go now, not when the last reference to the connection does.
  c->in.Release();
  if (c->incoming) {
    std::string().swap(c->out);
    c->out_off = 0;
  }
  if (!c->incoming) {
    auto it = peers.find(c->peer);
    if (it != peers.end() && it->second.conn == c) it->second.conn.reset();
    // Ends the waits for replies on this connection at once, with ok not set here, instead of
    // letting them run to their time-out.
    for (auto& [id, call] : calls) {
      if (call->conn == c.get()) call->done = true;
    }
    if (unsigned int lost = Undelivered(*c)) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: connection to %s broke, %u queued messages not delivered", name,
          it != peers.end() ? it->second.name : std::string("?"), lost);
    }
  }
  // A descriptor is free again.
  if (accept_paused && !shut) ResumeAccept();
}

// Write events are wanted only while bytes are pending; an idle socket is nearly always writable
// and would keep waking the loop.
void CShareAgent::Impl::SetWatchOut(const ConnPtr& c, bool on) {
  if (c->watching_out == on) return;
  loop->ModifyFd(c->fd, on ? (EPOLLIN | EPOLLOUT) : EPOLLIN);
  c->watching_out = on;
}

// Writes what the socket takes now. False when the connection broke (it is then closed).
bool CShareAgent::Impl::Flush(const ConnPtr& c) {
  while (c->Pending() > 0) {
    ssize_t n = SendSome(c->fd, c->out.data() + c->out_off, c->Pending());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      CloseConn(c);
      return false;
    }
    c->out_off += static_cast<size_t>(n);
    c->sent_total += static_cast<uint64_t>(n);
  }
  while (!c->msg_ends.empty() && c->msg_ends.front() <= c->sent_total) c->msg_ends.pop_front();
  if (c->Pending() == 0) {
    if (c->out.capacity() > peerlink::FrameDecoder::kKeptBytes) {
      std::string().swap(c->out);
    } else {
      c->out.clear();
    }
    c->out_off = 0;
    SetWatchOut(c, false);
  } else {
    // The sent prefix is cut off only from 1 MiB on, so the remaining bytes are not moved after
    // every small write. With 3 MiB queued and 1.5 MiB sent, the last 1.5 MiB move to the front
    // and the offset returns to 0.
    if (c->out_off >= (1u << 20)) {
      c->out.erase(0, c->out_off);
      c->out_off = 0;
    }
    SetWatchOut(c, true);
  }
  if (c->incoming) Account(c);
  return true;
}

// Tries the socket directly when nothing is pending, otherwise appends to keep the order. Totals
// count bytes since the connection opened: if a first frame of 1000 bytes gets 400 out, 600 stay
// in the buffer, msg_ends holds 1000, and Flush drops that entry once sent_total reaches 1000.
bool CShareAgent::Impl::Enqueue(const ConnPtr& c, const std::string& frame, bool is_msg) {
  if (c->closed || c->Pending() + frame.size() > kMaxQueuedBytes) return false;
  c->queued_total += frame.size();
  if (is_msg) ++c->msgs_total;
  if (c->Pending() == 0) {
    ssize_t n = SendSome(c->fd, frame.data(), frame.size());
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Reported as not queued: not counted as lost either.
      c->queued_total -= frame.size();
      if (is_msg) --c->msgs_total;
      CloseConn(c);
      return false;
    }
    size_t sent = n < 0 ? 0 : static_cast<size_t>(n);
    c->sent_total += sent;
    if (sent == frame.size()) return true;
    c->out.assign(frame, sent, std::string::npos);
    c->out_off = 0;
    if (is_msg) c->msg_ends.push_back(c->queued_total);
    SetWatchOut(c, true);
    if (c->incoming) Account(c);
    return true;
  }
  c->out += frame;
  if (is_msg) c->msg_ends.push_back(c->queued_total);
  return Flush(c);
}

void CShareAgent::Impl::OnConnEvent(const ConnPtr& c, uint32_t events) {
  if (events & EPOLLOUT) {
    if (!Flush(c)) return;
  }
  // Hang-up and error also go to the read, which collects any last bytes before recv reports the
  // end and the connection is closed.
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadSome(c);
}

// Does one recv of at most 64 KiB and handles each frame it completes. True means bytes arrived,
// not that the connection is still open.
bool CShareAgent::Impl::ReadSome(const ConnPtr& c) {
  char* buf = ReadBuffer();
  ssize_t n = recv(c->fd, buf, kReadChunk, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    CloseConn(c);
    return false;
  }
  if (n == 0) {
    if (c->in.Buffered() > 0) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: truncated frame from pid %u (%u bytes), connection closed",
            name, c->peer_pid,
          static_cast<unsigned int>(c->in.Buffered()));
    }
    CloseConn(c);
    return false;
  }
  // The room for these bytes comes out of the receive budget before it is allocated, the old
  // buffer counted until the new one has taken its bytes over.
  if (size_t growth = c->in.GrowthFor(static_cast<size_t>(n))) {
    if (!ReserveGrowth(c, growth)) return true;
  }
  c->in.Feed(buf, static_cast<size_t>(n));
  bool took_frame = false;
  for (;;) {
    Frame frame;
    DecodeResult r = c->in.Next(&frame);
    if (r == DecodeResult::kNeedMore) break;
    if (r == DecodeResult::kOversized) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: oversized frame from pid %u, connection closed", name,
            c->peer_pid);
      CloseConn(c);
      return true;
    }
    if (r == DecodeResult::kMalformed) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: malformed frame from pid %u, connection closed", name,
            c->peer_pid);
      CloseConn(c);
      return true;
    }
    took_frame = true;
    HandleFrame(c, frame);
    // The handler may have closed this connection or shut the agent, so the decoder must not be
    // used further.
    if (shut || c->closed) return true;
  }
  // The time limit of a frame runs from its first byte.
  if (c->in.Buffered() == 0) {
    c->frame_ms = 0;
  } else if (took_frame || c->frame_ms == 0) {
    // Restarts only when a frame was completed or none was begun. A frame begun at 1000 ms that is
    // still incomplete at 4000 ms keeps 1000, so sending it in small pieces gains no time.
    c->frame_ms = winport::NowMs();
  }
  Account(c);
  EnforceBudget(c);
  return true;
}

void CShareAgent::Impl::Refuse(const ConnPtr& c, const wchar_t* why) {
  QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: %s from pid %u, connection closed", name, why, c->peer_pid);
  CloseConn(c);
}

void CShareAgent::Impl::HandleFrame(const ConnPtr& c, Frame& f) {
  if (!c->incoming) {
    if (f.type != peerlink::kFrameReply) return Refuse(c, L"unexpected frame on a sending connection");
    c->peer_read = true;
    auto it = calls.find(f.call_id);
    // The connection is compared too, so a peer cannot answer a call made to another one by using
    // its id.
    if (it == calls.end() || it->second->conn != c.get()) return;  // late reply after a time-out
    peerlink::Call* call = it->second;
    call->reply.msg_no = f.msg_no;
    call->ok = call->reply.SetBody(std::move(f.body));
    // Set even when the body is refused, so the waiting call ends and finds ok false.
    call->done = true;
    return;
  }
  if (!c->greeted) {
    if (f.type == peerlink::kFrameHello) {
      Center::Record rec;
      if (!GreetingHolds(c, f.text, &rec)) return Refuse(c, L"sender name not registered to the peer");
      c->sender = PeerFor(f.text, rec);
      c->greeted = true;
      if (peerlink::PeerRec* p = Peer(c->sender)) p->greeted_in = c;
      return;
    }
    if (f.type == peerlink::kFrameDup) {
      c->greeted = true;
      c->dup = true;
      std::wstring text = winport::text::Utf8ToWide(f.text);
      QXLOG(kLogInfo, peerlink::kLogUnit, L"agent %s: name asked for again by pid %u", name, c->peer_pid);
      if (listener) {
        try {
          listener->OnShareAgentDuplicateFrom(text.c_str(), c->peer_uid);
        } catch (...) {
          QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: duplicate handler failed", name);
        }
      }
      return;
    }
    return Refuse(c, L"frame before the sender's name");
  }
  // Once greeted, a connection carries only posts and calls; a second greeting, or anything after
  // a duplicate notice, closes it.
  if (c->dup || (f.type != peerlink::kFramePost && f.type != peerlink::kFrameCall)) {
    return Refuse(c, L"unexpected frame");
  }
  CShareMsg msg(f.msg_no);
  msg.SetBody(std::move(f.body));  // checked by the decoder
  CShareMsg reply;
  if (listener) {
    try {
      listener->OnShareAgentMsg(&msg, c->sender, &reply);
    } catch (...) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: message handler failed for 0x%x", name, f.msg_no);
    }
  }
  // A handler that threw still gets its reply sent, with whatever it had written, so the caller
  // does not wait for its time-out.
  if (f.type == peerlink::kFrameCall && !shut && !c->closed) {
    if (Enqueue(c, peerlink::EncodeReply(f.call_id, reply), false)) EnforceBudget(c);
  }
}

// Writes on a short-lived socket of its own, outside the loop, and blocks the caller for about a
// second at most when the living agent does not read.
void CShareAgent::Impl::NotifyDuplicate(const std::wstring& text) {
  int fd = center->Connect(name);
  if (fd < 0) return;
  std::string frame = peerlink::EncodeDup(winport::text::WideToUtf8(text));
  size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDupNotifyMs);
  while (done < frame.size()) {
    ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // The deadline is fixed at the start, so partial writes do not extend it: after 400 ms the
    // next poll waits at most 600.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  close(fd);
}
