#include "PeerLink/ShareAgent.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "BaseCore/Logger.h"
#include "Center.h"
#include "SendFault.h"
#include "Wire.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

using peerlink::Center;
using peerlink::DecodeResult;
using peerlink::Frame;

namespace {

constexpr size_t kMaxQueuedBytes = 64u << 20;  // per connection; PutMsg says false beyond it
constexpr size_t kMaxIncoming = 4096;          // connections an agent serves at once
constexpr size_t kReadChunk = 64u << 10;
constexpr int kAcceptBatch = 64;
constexpr int kDupNotifyMs = 1000;

std::atomic<uintptr_t> g_next_agent_id{0x10000};

void Log(int level, int line, const wchar_t* format, const CQXOBJ& a1 = CQXOBJ(),
         const CQXOBJ& a2 = CQXOBJ(), const CQXOBJ& a3 = CQXOBJ()) {
  CSingleton<FileLogger>::Instance().Log(level, line, L"ShareAgent", format, a1, a2, a3, CQXOBJ(), CQXOBJ(),
                                         CQXOBJ(), CQXOBJ(), CQXOBJ(), CQXOBJ());
}

uint64_t MakeNonce() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
    v = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  v ^= static_cast<uint64_t>(getpid()) << 32;
  return v ? v : 1;
}

// One socket write of the send path (the fault seam sits here).
ssize_t SendSome(int fd, const char* data, size_t size) {
  if (peerlink::WriteMustFail()) {
    errno = EPIPE;
    return -1;
  }
  ssize_t n;
  do {
    n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

char* ReadBuffer() {
  thread_local std::unique_ptr<char[]> buf(new char[kReadChunk]);
  return buf.get();
}

struct Conn {
  int fd = -1;
  bool incoming = false;
  bool closed = false;
  bool greeted = false;      // incoming: HELLO or DUP accepted
  bool dup = false;          // incoming: a newcomer's notice; nothing may follow
  uint32_t peer_pid = 0;
  void* sender = nullptr;    // incoming: the authenticated sender's id
  uintptr_t peer = 0;        // outgoing: the id it leads to
  peerlink::FrameDecoder in;
  std::string out;           // bytes not yet written, from out_off on
  size_t out_off = 0;
  bool watching_out = false;
  size_t Pending() const { return out.size() - out_off; }
};

struct PeerRec {
  std::string name;
  Center::Record rec;
  HWND hwnd = nullptr;
  bool own_hwnd = false;  // this agent's own handle, released with the agent
  std::shared_ptr<Conn> conn;
};

struct Call {
  Conn* conn = nullptr;
  bool done = false;
  bool ok = false;
  CShareMsg reply;
};

}  // namespace

bool IsValidShareName(const std::string& name) {
  if (name.empty() || name.size() > peerlink::kMaxNameBytes) return false;
  for (char ch : name) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
              ch == '-' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

CShareAgentListener::~CShareAgentListener() = default;
void CShareAgentListener::OnShareAgentMsg(CShareMsg*, void*, CShareMsg*) {}
void CShareAgentListener::OnShareAgentDuplicate(const wchar_t*) {}
void CShareAgentListener::OnShareAgentUser(unsigned int, unsigned int, long) {}

struct CShareAgent::Impl : std::enable_shared_from_this<CShareAgent::Impl> {
  winport::MessageLoop* loop = nullptr;
  std::thread::id owner;
  std::shared_ptr<Center> center;
  std::string name;
  Center::Record own;
  int lock_fd = -1;
  int listen_fd = -1;
  bool owns_files = false;  // the lock was taken: socket and record are ours to remove
  CShareAgentListener* listener = nullptr;
  HWND hwnd = nullptr;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(false);
  std::map<uintptr_t, PeerRec> peers;
  std::map<int, std::shared_ptr<Conn>> conns;
  std::map<uint64_t, Call*> calls;
  uint64_t next_call = 1;
  unsigned int timeout_ms = 5000;
  bool shut = false;

  bool OnOwner() const { return std::this_thread::get_id() == owner; }

  PeerRec* Peer(void* id) {
    auto it = peers.find(reinterpret_cast<uintptr_t>(id));
    return it == peers.end() ? nullptr : &it->second;
  }

  void* PeerFor(const std::string& peer_name, const Center::Record& rec) {
    for (auto& [id, p] : peers) {
      if (p.name == peer_name && p.rec == rec) return reinterpret_cast<void*>(id);
    }
    uintptr_t id = g_next_agent_id.fetch_add(1);
    PeerRec p;
    p.name = peer_name;
    p.rec = rec;
    if (peer_name == name && rec == own) {
      p.hwnd = hwnd;
      p.own_hwnd = true;
    } else {
      std::shared_ptr<Center> c = center;
      p.hwnd = winport::RegisterForeignWindow(rec.pid, [c, peer_name, rec] { return c->IsAlive(peer_name, rec); });
    }
    peers.emplace(id, std::move(p));
    return reinterpret_cast<void*>(id);
  }

  void Watch(const std::shared_ptr<Conn>& c) {
    std::weak_ptr<Impl> weak = weak_from_this();
    std::shared_ptr<Conn> held = c;
    loop->WatchFd(c->fd, EPOLLIN, [weak, held](uint32_t events) {
      std::shared_ptr<Impl> self = weak.lock();
      if (!self || self->shut || held->closed) return;
      try {
        self->OnConnEvent(held, events);
      } catch (...) {
        Log(2, __LINE__, L"agent %s: failure while serving a connection", self->name);
        self->CloseConn(held);
      }
    });
    conns[c->fd] = c;
  }

  std::shared_ptr<Conn> Outgoing(uintptr_t id, PeerRec& p) {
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
    if (!Enqueue(c, peerlink::EncodeHello(name))) return nullptr;
    return c;
  }

  void CloseConn(std::shared_ptr<Conn> c) {
    if (c->closed) return;
    c->closed = true;
    loop->UnwatchFd(c->fd);
    close(c->fd);
    conns.erase(c->fd);
    if (!c->incoming) {
      auto it = peers.find(c->peer);
      if (it != peers.end() && it->second.conn == c) it->second.conn.reset();
      for (auto& [id, call] : calls) {
        if (call->conn == c.get()) call->done = true;
      }
    }
  }

  void SetWatchOut(const std::shared_ptr<Conn>& c, bool on) {
    if (c->watching_out == on) return;
    loop->ModifyFd(c->fd, on ? (EPOLLIN | EPOLLOUT) : EPOLLIN);
    c->watching_out = on;
  }

  // Writes what the socket takes now. False when the connection broke (it is then closed).
  bool Flush(const std::shared_ptr<Conn>& c) {
    while (c->Pending() > 0) {
      ssize_t n = SendSome(c->fd, c->out.data() + c->out_off, c->Pending());
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        CloseConn(c);
        return false;
      }
      c->out_off += static_cast<size_t>(n);
    }
    if (c->Pending() == 0) {
      c->out.clear();
      c->out_off = 0;
      SetWatchOut(c, false);
    } else {
      if (c->out_off >= (1u << 20)) {
        c->out.erase(0, c->out_off);
        c->out_off = 0;
      }
      SetWatchOut(c, true);
    }
    return true;
  }

  bool Enqueue(const std::shared_ptr<Conn>& c, const std::string& frame) {
    if (c->closed || c->Pending() + frame.size() > kMaxQueuedBytes) return false;
    if (c->Pending() == 0) {
      ssize_t n = SendSome(c->fd, frame.data(), frame.size());
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        CloseConn(c);
        return false;
      }
      size_t sent = n < 0 ? 0 : static_cast<size_t>(n);
      if (sent == frame.size()) return true;
      c->out.assign(frame, sent, std::string::npos);
      c->out_off = 0;
      SetWatchOut(c, true);
      return true;
    }
    c->out += frame;
    return Flush(c);
  }

  void OnConnEvent(const std::shared_ptr<Conn>& c, uint32_t events) {
    if (events & EPOLLOUT) {
      if (!Flush(c)) return;
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadSome(c);
  }

  void ReadSome(const std::shared_ptr<Conn>& c) {
    char* buf = ReadBuffer();
    ssize_t n = recv(c->fd, buf, kReadChunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      CloseConn(c);
      return;
    }
    if (n == 0) {
      if (c->in.Buffered() > 0) {
        Log(2, __LINE__, L"agent %s: truncated frame from pid %u (%u bytes), connection closed", name, c->peer_pid,
            static_cast<unsigned int>(c->in.Buffered()));
      }
      CloseConn(c);
      return;
    }
    c->in.Feed(buf, static_cast<size_t>(n));
    for (;;) {
      Frame frame;
      DecodeResult r = c->in.Next(&frame);
      if (r == DecodeResult::kNeedMore) return;
      if (r == DecodeResult::kOversized) {
        Log(2, __LINE__, L"agent %s: oversized frame from pid %u, connection closed", name, c->peer_pid);
        CloseConn(c);
        return;
      }
      if (r == DecodeResult::kMalformed) {
        Log(2, __LINE__, L"agent %s: malformed frame from pid %u, connection closed", name, c->peer_pid);
        CloseConn(c);
        return;
      }
      HandleFrame(c, frame);
      if (shut || c->closed) return;
    }
  }

  void Refuse(const std::shared_ptr<Conn>& c, const wchar_t* why) {
    Log(2, __LINE__, L"agent %s: %s from pid %u, connection closed", name, why, c->peer_pid);
    CloseConn(c);
  }

  void HandleFrame(const std::shared_ptr<Conn>& c, Frame& f) {
    if (!c->incoming) {
      if (f.type != peerlink::kFrameReply) return Refuse(c, L"unexpected frame on a sending connection");
      auto it = calls.find(f.call_id);
      if (it == calls.end() || it->second->conn != c.get()) return;  // late reply after a time-out
      Call* call = it->second;
      call->reply.msg_no = f.msg_no;
      call->ok = call->reply.SetBody(std::move(f.body));
      call->done = true;
      return;
    }
    if (!c->greeted) {
      if (f.type == peerlink::kFrameHello) {
        Center::Record rec;
        if (!IsValidShareName(f.text) || !center->ReadRecord(f.text, &rec) || rec.pid != c->peer_pid) {
          return Refuse(c, L"sender name not registered to the peer");
        }
        c->sender = PeerFor(f.text, rec);
        c->greeted = true;
        return;
      }
      if (f.type == peerlink::kFrameDup) {
        c->greeted = true;
        c->dup = true;
        std::wstring text = winport::text::Utf8ToWide(f.text);
        Log(0, __LINE__, L"agent %s: name asked for again by pid %u", name, c->peer_pid);
        if (listener) {
          try {
            listener->OnShareAgentDuplicate(text.c_str());
          } catch (...) {
            Log(2, __LINE__, L"agent %s: duplicate handler failed", name);
          }
        }
        return;
      }
      return Refuse(c, L"frame before the sender's name");
    }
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
        Log(2, __LINE__, L"agent %s: message handler failed for 0x%x", name, f.msg_no);
      }
    }
    if (f.type == peerlink::kFrameCall && !shut && !c->closed) {
      Enqueue(c, peerlink::EncodeReply(f.call_id, reply));
    }
  }

  void OnAccept() {
    for (int i = 0; i < kAcceptBatch && !shut; ++i) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        Log(2, __LINE__, L"agent %s: connection without credentials refused", name);
        close(fd);
        continue;
      }
      // The center's owner and the super-user are the only users whose agents may reach us.
      if (cred.uid != center->owner() && cred.uid != 0) {
        Log(2, __LINE__, L"agent %s: connection of user %u (pid %u) refused", name,
            static_cast<unsigned int>(cred.uid), static_cast<unsigned int>(cred.pid));
        close(fd);
        continue;
      }
      if (conns.size() >= kMaxIncoming) {
        Log(2, __LINE__, L"agent %s: too many connections, pid %u refused", name, static_cast<unsigned int>(cred.pid));
        close(fd);
        continue;
      }
      auto c = std::make_shared<Conn>();
      c->fd = fd;
      c->incoming = true;
      c->peer_pid = static_cast<uint32_t>(cred.pid);
      Watch(c);
    }
  }

  void NotifyDuplicate(const std::wstring& text) {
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
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
    close(fd);
  }

  void Shutdown() {
    if (shut) return;
    shut = true;
    alive->store(false);
    for (auto& [id, call] : calls) call->done = true;
    std::map<int, std::shared_ptr<Conn>> all;
    all.swap(conns);
    for (auto& [fd, c] : all) {
      c->closed = true;
      loop->UnwatchFd(fd);
      close(fd);
    }
    if (listen_fd >= 0) {
      loop->UnwatchFd(listen_fd);
      close(listen_fd);
      listen_fd = -1;
    }
    if (owns_files) {
      // Record and socket go before the lock, so a newcomer that gets the lock finds no leftovers.
      center->RemoveRecord(name);
      center->RemoveSocket(name);
    }
    if (lock_fd >= 0) {
      close(lock_fd);
      lock_fd = -1;
    }
    for (auto& [id, p] : peers) {
      p.conn.reset();
      if (!p.own_hwnd && p.hwnd) winport::UnregisterForeignWindow(p.hwnd);
    }
    if (hwnd) winport::UnregisterForeignWindow(hwnd);
  }
};

CShareAgent::CShareAgent(const std::wstring& center, const std::string& name, CShareAgentListener* listener,
                         const std::wstring& text)
    : status(SHARE_AGENT_SYSTEM) {
  try {
    auto impl = std::make_shared<Impl>();
    impl->loop = &winport::MessageLoop::ForCurrentThread();
    impl->owner = std::this_thread::get_id();
    impl->name = name;
    impl->listener = listener;
    impl_ = impl;
    std::string center_name = winport::text::WideToUtf8(center);
    if (!IsValidShareName(center_name) || !IsValidShareName(name)) {
      Log(2, __LINE__, L"agent name refused: center %s, agent %s", center_name, name);
      status = SHARE_AGENT_BAD_NAME;
      return;
    }
    Center::OpenResult opened = Center::Open(center_name, &impl->center);
    if (opened != Center::OpenResult::kOk) {
      Log(2, __LINE__, L"agent center refused (missing, not ours or not private): %s",
          winport::env::AgentCenterDir(center_name));
      status = SHARE_AGENT_BAD_CENTER;
      return;
    }
    impl->own.pid = static_cast<uint32_t>(getpid());
    impl->own.nonce = MakeNonce();
    Center::LockResult lock = impl->center->TakeLock(name, &impl->lock_fd);
    if (lock == Center::LockResult::kHeld) {
      Log(0, __LINE__, L"agent %s is registered by a living process", name);
      impl->NotifyDuplicate(text);
      status = SHARE_AGENT_DUPLICATE;
      return;
    }
    if (lock != Center::LockResult::kTaken) {
      Log(2, __LINE__, L"agent %s: lock file failed, errno %d", name, errno);
      return;
    }
    impl->owns_files = true;
    impl->listen_fd = impl->center->Listen(name, impl->own.nonce);
    if (impl->listen_fd < 0 || !impl->center->WriteRecord(name, impl->own)) {
      Log(2, __LINE__, L"agent %s: socket or record failed, errno %d", name, errno);
      impl->Shutdown();
      return;
    }
    std::weak_ptr<Impl> weak = impl;
    impl->loop->WatchFd(impl->listen_fd, EPOLLIN, [weak](uint32_t) {
      std::shared_ptr<Impl> self = weak.lock();
      if (!self || self->shut) return;
      try {
        self->OnAccept();
      } catch (...) {
        Log(2, __LINE__, L"agent %s: failure while accepting", self->name);
      }
    });
    impl->alive->store(true);
    std::shared_ptr<std::atomic<bool>> alive = impl->alive;
    impl->hwnd = winport::RegisterForeignWindow(impl->own.pid, [alive] { return alive->load(); });
    status = SHARE_AGENT_OK;
  } catch (...) {
    Log(2, __LINE__, L"agent %s: registration failed", name);
    if (impl_) impl_->Shutdown();
    status = SHARE_AGENT_SYSTEM;
  }
}

CShareAgent::~CShareAgent() {
  if (impl_) impl_->Shutdown();
}

// Members that touch the agent's sockets run on its own thread only; from another thread they fail.
#define PEERLINK_REQUIRE_OWNER(impl, fail)                                         \
  do {                                                                             \
    if (status != SHARE_AGENT_OK || !(impl) || (impl)->shut) return fail;          \
    if (!(impl)->OnOwner()) {                                                      \
      Log(2, __LINE__, L"agent %s: used from a thread that does not own it", (impl)->name); \
      return fail;                                                                 \
    }                                                                              \
  } while (0)

void* CShareAgent::FindAgent(const std::string& name) {
  PEERLINK_REQUIRE_OWNER(impl_, nullptr);
  if (!IsValidShareName(name)) return nullptr;
  Center::Record rec;
  if (!impl_->center->ReadRecord(name, &rec) || !impl_->center->IsLockHeld(name)) return nullptr;
  return impl_->PeerFor(name, rec);
}

std::string CShareAgent::GetAgentName(void* agent_id) {
  PEERLINK_REQUIRE_OWNER(impl_, std::string());
  PeerRec* p = impl_->Peer(agent_id);
  return p ? p->name : std::string();
}

HWND CShareAgent::GetAgentHWND(void* agent_id) {
  PEERLINK_REQUIRE_OWNER(impl_, nullptr);
  PeerRec* p = impl_->Peer(agent_id);
  return p ? p->hwnd : nullptr;
}

HWND CShareAgent::GetHWND() {
  if (status != SHARE_AGENT_OK || !impl_) return nullptr;
  return impl_->hwnd;
}

void CShareAgent::GetAllAgentName(std::list<std::string>& names) {
  names.clear();
  if (status != SHARE_AGENT_OK || !impl_ || !impl_->center) return;
  for (std::string& n : impl_->center->LiveAgents()) names.push_back(std::move(n));
}

bool CShareAgent::PutMsg(void* agent_id, const CShareMsg& msg) {
  PEERLINK_REQUIRE_OWNER(impl_, false);
  try {
    uintptr_t id = reinterpret_cast<uintptr_t>(agent_id);
    PeerRec* p = impl_->Peer(agent_id);
    if (!p) return false;
    std::shared_ptr<Conn> c = impl_->Outgoing(id, *p);
    if (!c) return false;
    return impl_->Enqueue(c, peerlink::EncodePost(msg));
  } catch (...) {
    Log(2, __LINE__, L"agent %s: post failed", impl_->name);
    return false;
  }
}

int CShareAgent::SendMsg(void* agent_id, const CShareMsg& msg, CShareMsg* reply) {
  PEERLINK_REQUIRE_OWNER(impl_, 0);
  // |this| may be destroyed by a handler while we pump; only |self| is used after that.
  std::shared_ptr<Impl> self = impl_;
  try {
    uintptr_t id = reinterpret_cast<uintptr_t>(agent_id);
    PeerRec* p = self->Peer(agent_id);
    if (!p) return 0;
    std::shared_ptr<Conn> c = self->Outgoing(id, *p);
    if (!c) return 0;
    uint64_t call_id = self->next_call++;
    Call call;
    call.conn = c.get();
    self->calls[call_id] = &call;
    struct Forget {
      Impl* impl;
      uint64_t id;
      ~Forget() { impl->calls.erase(id); }
    } forget{self.get(), call_id};
    if (!self->Enqueue(c, peerlink::EncodeCall(call_id, msg))) return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(self->timeout_ms);
    while (!call.done && !self->shut) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      self->loop->RunOnce(static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    if (!call.ok) {
      if (!call.done) Log(2, __LINE__, L"agent %s: no reply to 0x%x in %u ms", self->name, msg.msg_no, self->timeout_ms);
      return 0;
    }
    if (reply) {
      *reply = call.reply;
      reply->read_pos = 0;
    }
    return 1;
  } catch (...) {
    Log(2, __LINE__, L"agent %s: send failed", self->name);
    return 0;
  }
}

void CShareAgent::SetSendTimeout(unsigned int ms) {
  if (impl_) impl_->timeout_ms = ms;
}

unsigned int CShareAgent::GetSendTimeout() const { return impl_ ? impl_->timeout_ms : 0; }

bool CShareAgent::SetValue(const std::string& name, const CShareValue& value) {
  if (status != SHARE_AGENT_OK || !impl_ || !impl_->center || !IsValidShareName(name)) return false;
  try {
    std::string bytes;
    peerlink::EncodeValue(value, bytes);
    if (bytes.size() > CShareMsg::kMaxBody) return false;
    return impl_->center->WriteFileAtomic(name + ".val", bytes);
  } catch (...) {
    return false;
  }
}

bool CShareAgent::GetValue(const std::string& name, CShareValue& value) {
  if (status != SHARE_AGENT_OK || !impl_ || !impl_->center || !IsValidShareName(name)) return false;
  try {
    std::string bytes;
    if (!impl_->center->ReadFileBounded(name + ".val", CShareMsg::kMaxBody, &bytes)) return false;
    CShareValue decoded;
    if (peerlink::DecodeValue(bytes.data(), bytes.size(), &decoded) != bytes.size() || bytes.empty()) return false;
    value = decoded;
    return true;
  } catch (...) {
    return false;
  }
}
