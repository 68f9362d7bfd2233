/*
 * Registers an agent under a name in a center folder, finds other agents there and exchanges
 * messages with them. Registration takes the name's lock, opens the socket, writes the record and
 * then starts serving; Shutdown undoes this, and a second call does nothing. Callers know a peer
 * by an id, the key of its entry in peers, while latest maps a name to the id last used for it.
 * FindAgent turns a name into an id, and PutMsg and SendMsg turn that id into a connection. The
 * value members use only the folder and do not check the thread.
 */
#include "PeerLink/ShareAgent.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>

#include "AgentImpl.h"
#include "AgentLimits.h"
#include "BaseCore/Logger.h"
#include "winport/Environment.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

using peerlink::Center;
using peerlink::Conn;
using peerlink::PeerRec;

namespace {

// Shared by all agents of the process, so an id given out by one agent is not found in the peers
// of another. An id travels as void* but is only a number to look up.
std::atomic<uintptr_t> g_next_agent_id{0x10000};

// GRND_NONBLOCK makes getrandom fail instead of waiting for the random pool at early boot; the
// clock then stands in. The pid is mixed into the upper half, so two processes that read the same
// clock value still differ. Zero is the nonce of an empty Record, so it becomes 1.
uint64_t MakeNonce() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
    v = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  v ^= static_cast<uint64_t>(getpid()) << 32;
  return v ? v : 1;
}

}  // namespace

// The name becomes part of a file name, so a slash or a zero byte must not get through. The ranges
// are spelled out in ASCII and do not depend on the locale; each byte of a non-ASCII UTF-8
// character is refused.
bool IsValidShareName(const std::string& name) {
  if (name.empty() || name.size() > peerlink::kMaxNameBytes) return false;
  // "." and ".." would name the folder that holds the centers, or the one above it.
  if (name == "." || name == "..") return false;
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
// Forwards to the text-only notice, so a listener that overrides just that one is still told.
// Overriding this one ends the forwarding.
void CShareAgentListener::OnShareAgentDuplicateFrom(const wchar_t* text, unsigned int) { OnShareAgentDuplicate(text); }
void CShareAgentListener::OnShareAgentUser(unsigned int, unsigned int, long) {}

// The id is looked up and not dereferenced, so one that was forgotten or never given out yields
// null. The result points into peers and lasts only until ForgetGonePeers erases the entry.
peerlink::PeerRec* CShareAgent::Impl::Peer(void* id) {
  auto it = peers.find(reinterpret_cast<uintptr_t>(id));
  return it == peers.end() ? nullptr : &it->second;
}

// Gives one id per registration, not per name. If "b" is known as 0x10000 and restarts, its record
// has a new nonce, so it gets a new id, say 0x10001; the old id keeps naming the old registration.
void* CShareAgent::Impl::PeerFor(const std::string& peer_name, const Center::Record& rec) {
  auto at = latest.find(peer_name);
  if (at != latest.end()) {
    auto it = peers.find(at->second);
    if (it != peers.end() && it->second.rec == rec) return reinterpret_cast<void*>(at->second);
  }
  // latest may be missing or point to another registration of this name; a registration already
  // known gets its old id back.
  for (auto& [id, p] : peers) {
    if (p.name == peer_name && p.rec == rec) {
      latest[peer_name] = id;
      return reinterpret_cast<void*>(id);
    }
  }
  uintptr_t id = g_next_agent_id.fetch_add(1);
  peerlink::PeerRec p;
  p.name = peer_name;
  p.rec = rec;
  // Our own registration uses our own window. own_hwnd marks it as borrowed, so that dropping the
  // peer entry does not unregister it.
  if (peer_name == name && rec == own) {
    p.hwnd = hwnd;
    p.own_hwnd = true;
  } else {
    // The callback holds its own share of the center and copies of name and record, so it works
    // without the Impl.
    std::shared_ptr<Center> c = center;
    p.hwnd = winport::RegisterForeignWindow(rec.pid, [c, peer_name, rec] { return c->IsAlive(peer_name, rec); });
  }
  peers.emplace(id, std::move(p));
  latest[peer_name] = id;
  return reinterpret_cast<void*>(id);
}

// Finds an open connection with the latest registration of |peer_name|: the one we made if it is
// open, else the one the peer greeted us on. |id| is set as soon as the peer is known, so it has a
// meaning only when the result is not -1.
int CShareAgent::Impl::ConnectedFd(const std::string& peer_name, uintptr_t* id) {
  auto at = latest.find(peer_name);
  if (at == latest.end()) return -1;
  auto it = peers.find(at->second);
  if (it == peers.end()) return -1;
  *id = at->second;
  const PeerRec& p = it->second;
  if (p.conn && !p.conn->closed) return p.conn->fd;
  ConnPtr in = p.greeted_in.lock();
  return in && !in->closed ? in->fd : -1;
}

// Drops peers that have neither an open connection nor a living process. Without it each restart
// of another agent would leave an entry and a foreign window behind.
void CShareAgent::Impl::ForgetGonePeers() {
  std::set<uintptr_t> in_use;
  for (const auto& [fd, c] : conns) {
    if (c->closed) continue;
    // An incoming connection names its peer in sender, an outgoing one in peer; both count as use.
    in_use.insert(c->incoming ? reinterpret_cast<uintptr_t>(c->sender) : c->peer);
  }
  for (auto it = peers.begin(); it != peers.end();) {
    PeerRec& p = it->second;
    // The file check comes last because it is the costly one; our own entry and connected peers
    // are kept without it.
    if (p.own_hwnd || in_use.count(it->first) || center->IsAlive(p.name, p.rec)) {
      ++it;
      continue;
    }
    if (p.hwnd) winport::UnregisterForeignWindow(p.hwnd);
    auto at = latest.find(p.name);
    // The name may already belong to a newer registration: when 0x10000 goes while latest holds
    // 0x10001, the entry must stay.
    if (at != latest.end() && at->second == it->first) latest.erase(at);
    it = peers.erase(it);
  }
}

// Ends the registration and releases what it holds. It also runs after a constructor that stopped
// halfway, so each resource is tested before it is released.
void CShareAgent::Impl::Shutdown() {
  if (shut) return;
  // Messages PutMsg reported queued still go out, unless the receiver keeps not reading.
  if (!conns.empty()) FlushQueued(std::min<uint32_t>(peerlink::AgentLimits().flush_ms, timeout_ms));
  StopServing();
  shut = true;
  record_names.reset();
  alive->store(false);
  // A SendMsg may be waiting further up the stack; done lets it leave its loop.
  for (auto& [id, call] : calls) call->done = true;
  std::map<int, ConnPtr> all;
  // The member map is emptied first, so code reached while the connections are being closed finds
  // none of them there.
  all.swap(conns);
  for (auto& [fd, c] : all) {
    // Others may still share the Conn, so it is marked closed before its descriptor goes: the
    // system can give the same number to another file at once. For the same reason the loop stops
    // watching before close.
    c->closed = true;
    loop->UnwatchFd(fd);
    close(fd);
  }
  if (accept_timer) loop->CancelTimer(accept_timer);
  if (sweep_timer) loop->CancelTimer(sweep_timer);
  accept_timer = sweep_timer = 0;
  if (listen_fd >= 0) {
    loop->UnwatchFd(listen_fd);
    close(listen_fd);
    listen_fd = -1;
  }
  // Set only once the lock was taken. An agent refused as a duplicate gets here too and must leave
  // the living agent's files alone.
  if (owns_files) {
    // Record and socket go before the lock, so a newcomer that gets the lock finds no leftovers;
    // the lock file goes while the lock is still held (see Center::TakeLock).
    center->RemoveRecord(name);
    center->RemoveSocket(name);
    if (lock_fd >= 0) center->RemoveLock(name);
  }
  if (lock_fd >= 0) {
    close(lock_fd);
    lock_fd = -1;
  }
  for (auto& [id, p] : peers) {
    p.conn.reset();
    // The entry for ourselves shares hwnd, which is unregistered once, below.
    if (!p.own_hwnd && p.hwnd) winport::UnregisterForeignWindow(p.hwnd);
  }
  if (hwnd) winport::UnregisterForeignWindow(hwnd);
}

// status starts as SHARE_AGENT_SYSTEM, so a return that sets nothing reports a system failure. No
// exception leaves the body's try block; callers must look at status.
CShareAgent::CShareAgent(const std::wstring& center, const std::string& name, CShareAgentListener* listener,
                         const std::wstring& text)
    : status(SHARE_AGENT_SYSTEM) {
  try {
    auto impl = std::make_shared<Impl>();
    impl->loop = &winport::MessageLoop::ForCurrentThread();
    impl->owner.Bind();
    impl->name = name;
    impl->listener = listener;
    // Stored before anything can fail, so that the catch block and the destructor can reach
    // Shutdown.
    impl_ = impl;
    std::string center_name = winport::text::WideToUtf8(center);
    if (!IsValidShareName(center_name) || !IsValidShareName(name)) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent name refused: center %s, agent %s", center_name, name);
      status = SHARE_AGENT_BAD_NAME;
      return;
    }
    Center::OpenResult opened = Center::Open(center_name, &impl->center);
    if (opened != Center::OpenResult::kOk) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent center refused (missing, not ours or not private): %s",
          winport::env::AgentCenterDir(center_name));
      status = SHARE_AGENT_BAD_CENTER;
      return;
    }
    impl->own.pid = static_cast<uint32_t>(getpid());
    impl->own.nonce = MakeNonce();
    impl->own.start = Center::StartTimeOf(impl->own.pid);
    Center::LockResult lock = impl->center->TakeLock(name, &impl->lock_fd);
    // The living agent is given |text|. owns_files is still false here, so the later Shutdown
    // removes nothing of that agent.
    if (lock == Center::LockResult::kHeld) {
      QXLOG(kLogInfo, peerlink::kLogUnit, L"agent %s is registered by a living process", name);
      impl->NotifyDuplicate(text);
      status = SHARE_AGENT_DUPLICATE;
      return;
    }
    if (lock != Center::LockResult::kTaken) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: lock file failed, errno %d", name, errno);
      return;
    }
    // Set before the socket and record are made, so a failure in either removes whatever was
    // already there.
    impl->owns_files = true;
    impl->listen_fd = impl->center->Listen(name, impl->own.nonce);
    // The socket comes before the record: whoever finds the record can already connect.
    if (impl->listen_fd < 0 || !impl->center->WriteRecord(name, impl->own)) {
      QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: socket or record failed, errno %d", name, errno);
      impl->Shutdown();
      return;
    }
    impl->StartServing();
    impl->alive->store(true);
    // The callback shares only the flag, not the Impl, so the window does not keep the agent
    // alive. Shutdown clears the flag.
    std::shared_ptr<std::atomic<bool>> alive = impl->alive;
    impl->hwnd = winport::RegisterForeignWindow(impl->own.pid, [alive] { return alive->load(); });
    status = SHARE_AGENT_OK;
  } catch (...) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: registration failed", name);
    if (impl_) impl_->Shutdown();
    status = SHARE_AGENT_SYSTEM;
  }
}

CShareAgent::~CShareAgent() {
  if (impl_) impl_->Shutdown();
}

// Members that touch the agent's state run on its own thread only; from another thread they fail
// with a log line. Every such member starts with this check.
bool CShareAgent::Usable() const {
  if (status != SHARE_AGENT_OK || !impl_ || impl_->shut) return false;
  if (!impl_->OnOwner()) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: used from a thread that does not own it", impl_->name);
    return false;
  }
  return true;
}

// An open connection proves the peer alive without reading files. Otherwise both record and lock
// are needed, since a killed agent leaves its record behind but not its lock.
void* CShareAgent::FindAgent(const std::string& name) {
  if (!Usable()) return nullptr;
  if (!IsValidShareName(name)) return nullptr;
  uintptr_t connected = 0;
  int fd = impl_->ConnectedFd(name, &connected);
  if (fd >= 0 && peerlink::StillOpen(fd)) return reinterpret_cast<void*>(connected);
  Center::Record rec;
  if (!impl_->center->ReadRecord(name, &rec) || !impl_->center->IsLockHeld(name)) return nullptr;
  return impl_->PeerFor(name, rec);
}

std::string CShareAgent::GetAgentName(void* agent_id) {
  if (!Usable()) return std::string();
  PeerRec* p = impl_->Peer(agent_id);
  return p ? p->name : std::string();
}

HWND CShareAgent::GetAgentHWND(void* agent_id) {
  if (!Usable()) return nullptr;
  PeerRec* p = impl_->Peer(agent_id);
  return p ? p->hwnd : nullptr;
}

HWND CShareAgent::GetHWND() {
  if (status != SHARE_AGENT_OK || !impl_) return nullptr;
  return impl_->hwnd;
}

// Counts registrations, not names: an agent that restarted can count twice until ForgetGonePeers
// drops the old entry.
size_t CShareAgent::KnownAgentCount() {
  if (!Usable()) return 0;
  return impl_->peers.size();
}

void CShareAgent::GetAllAgentName(std::list<std::string>& names) {
  names.clear();
  if (status != SHARE_AGENT_OK || !impl_ || !impl_->center) return;
  // Off the owner thread, or after Shutdown, the peers and the cached names must not be touched,
  // so the folder alone answers.
  if (impl_->shut || !impl_->OnOwner()) {
    for (std::string& n : impl_->center->RecordedAgents()) {
      if (impl_->center->IsLive(n)) names.push_back(std::move(n));
    }
    return;
  }
  // Made at the first listing, so an agent that never lists uses no inotify instance.
  if (!impl_->record_names) impl_->record_names = std::make_unique<peerlink::RecordNames>(*impl_->center);
  std::vector<std::string> recorded = impl_->record_names->Current();
  std::vector<bool> live(recorded.size(), false);
  // The names we share an open connection with are known alive without reading their files: one
  // poll for all of them tells which connections are still open.
  std::vector<pollfd> fds;
  // Maps each polled descriptor back to its name: with a, b, c recorded and a and c connected, it
  // holds 0 and 2.
  std::vector<size_t> at;
  for (size_t i = 0; i < recorded.size(); ++i) {
    uintptr_t id = 0;
    int fd = impl_->ConnectedFd(recorded[i], &id);
    if (fd >= 0) {
      fds.push_back(pollfd{fd, POLLRDHUP, 0});
      at.push_back(i);
    }
  }
  // If the poll fails, live stays false throughout and each name is checked through its files.
  if (!fds.empty() && peerlink::PollNow(fds)) {
    for (size_t k = 0; k < fds.size(); ++k) live[at[k]] = !peerlink::HungUp(fds[k]);
  }
  for (size_t i = 0; i < recorded.size(); ++i) {
    // A closed connection does not prove the agent gone, so its files decide.
    if (live[i] || impl_->center->IsLive(recorded[i])) names.push_back(std::move(recorded[i]));
  }
}

// True means the message was queued, not that the peer has received or handled it.
bool CShareAgent::PutMsg(void* agent_id, const CShareMsg& msg) {
  if (!Usable()) return false;
  try {
    uintptr_t id = reinterpret_cast<uintptr_t>(agent_id);
    PeerRec* p = impl_->Peer(agent_id);
    if (!p) return false;
    std::shared_ptr<Conn> c = impl_->Outgoing(id, *p);
    if (!c) return false;
    return impl_->Enqueue(c, peerlink::EncodePost(msg), true);
  } catch (...) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: post failed", impl_->name);
    return false;
  }
}

// Returns 1 with the answer in |reply|, or 0 on failure or timeout. While it waits it runs the
// thread's message loop, so handlers, and further SendMsg calls from them, can run inside this
// call.
int CShareAgent::SendMsg(void* agent_id, const CShareMsg& msg, CShareMsg* reply) {
  if (!Usable()) return 0;
  // |this| may be destroyed by a handler while we pump; only |self| is used after that.
  std::shared_ptr<Impl> self = impl_;
  try {
    uintptr_t id = reinterpret_cast<uintptr_t>(agent_id);
    PeerRec* p = self->Peer(agent_id);
    if (!p) return 0;
    std::shared_ptr<Conn> c = self->Outgoing(id, *p);
    if (!c) return 0;
    uint64_t call_id = self->next_call++;
    peerlink::Call call;
    call.conn = c.get();
    self->calls[call_id] = &call;
    // calls holds a pointer to a Call on this stack. Forget takes it out on each way out,
    // exceptions included, so a late reply cannot write to a dead frame.
    struct Forget {
      Impl* impl;
      uint64_t id;
      ~Forget() { impl->calls.erase(id); }
    } forget{self.get(), call_id};
    if (!self->Enqueue(c, peerlink::EncodeCall(call_id, msg), true)) return 0;
    // Fixed once from the steady clock: neither a change of the system time nor SetSendTimeout
    // called by a handler moves it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(self->timeout_ms);
    while (!call.done && !self->shut) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // Waits in slices of at most a second: with 2500 ms left and nothing happening, 1000, 1000
      // and 500.
      self->loop->RunOnce(static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    // Only a call that is not done has timed out and is logged; done without ok means it was ended
    // early, as by Shutdown.
    if (!call.ok) {
      if (!call.done) QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: no reply to 0x%x in %u ms", self->name,
                            msg.msg_no, self->timeout_ms);
      return 0;
    }
    if (reply) {
      *reply = call.reply;
      // The caller starts reading at the first value.
      reply->read_pos = 0;
    }
    return 1;
  } catch (...) {
    QXLOG(kLogError, peerlink::kLogUnit, L"agent %s: send failed", self->name);
    return 0;
  }
}

// Also caps the time Shutdown spends on flushing. With 0, SendMsg gives up before it runs the loop
// once.
void CShareAgent::SetSendTimeout(unsigned int ms) {
  if (!Usable()) return;
  impl_->timeout_ms = ms;
}

unsigned int CShareAgent::GetSendTimeout() const { return Usable() ? impl_->timeout_ms : 0; }

bool CShareAgent::SetValue(const std::string& name, const CShareValue& value) {
  if (status != SHARE_AGENT_OK || !impl_ || !impl_->center || !IsValidShareName(name)) return false;
  try {
    std::string bytes;
    peerlink::EncodeValue(value, bytes);
    // The same limit GetValue reads with, so a value that was stored is not too long to be read
    // back.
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
    // The file must hold exactly one value with nothing after it. For an empty file DecodeValue
    // returns 0, which equals the size, hence the separate test. |value| is left untouched on
    // failure.
    if (peerlink::DecodeValue(bytes.data(), bytes.size(), &decoded) != bytes.size() || bytes.empty()) return false;
    value = decoded;
    return true;
  } catch (...) {
    return false;
  }
}
