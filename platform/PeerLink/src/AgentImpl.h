// The inside of CShareAgent: its listening socket, connections, peers and calls, all served from
// the owner thread's loop. Members are spread by concern:
//   ShareAgent.cpp         registration, shutdown and the public members
//   AgentConnections.cpp   connections: writing, reading, frames
//   AgentGuard.cpp         accepting, and the bounds peers cannot push an agent past
// Loop thread only, except where a member says otherwise.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "BaseCore/CQXOBJ.h"
#include "BaseCore/Log.h"
#include "Center.h"
#include "RecordNames.h"
#include "PeerLink/ShareAgent.h"
#include "Wire.h"
#include "winport/MessageLoop.h"
#include "winport/ThreadChecker.h"

namespace peerlink {

// The unit name of PeerLink's log lines (BaseCore/Log.h).
constexpr wchar_t kLogUnit[] = L"ShareAgent";

struct Conn {
  int fd = -1;
  bool incoming = false;
  bool closed = false;
  bool greeted = false;      // incoming: HELLO or DUP accepted
  bool dup = false;          // incoming: a newcomer's notice; nothing may follow
  uint32_t peer_pid = 0;
  uint32_t peer_uid = 0;     // incoming: the peer's user id (socket credentials)
  void* sender = nullptr;    // incoming: the authenticated sender's id
  uintptr_t peer = 0;        // outgoing: the id it leads to
  uint64_t accepted_ms = 0;  // incoming: when it was accepted (process clock)
  uint64_t accept_round = 0; // incoming: the OnAccept call that accepted it
  uint64_t frame_ms = 0;     // when the frame being received began; 0 when none is
  size_t held = 0;           // bytes allocated for it, counted against the receive budget
  FrameDecoder in;
  std::string out;           // bytes not yet written, from out_off on
  size_t out_off = 0;
  uint64_t queued_total = 0;         // bytes ever queued or written
  uint64_t sent_total = 0;           // bytes ever written
  std::deque<uint64_t> msg_ends;     // where the messages not yet written whole end (stream offsets)
  uint64_t msgs_total = 0;           // messages ever queued
  bool peer_read = false;            // outgoing: the receiver is known to have read our greeting
  bool watching_out = false;
  size_t Pending() const { return out.size() - out_off; }
};

struct PeerRec {
  std::string name;
  Center::Record rec;
  HWND hwnd = nullptr;
  bool own_hwnd = false;  // this agent's own handle, released with the agent
  std::shared_ptr<Conn> conn;     // ours to it
  std::weak_ptr<Conn> greeted_in;  // its connection to us, once its greeting was accepted
};

// Whether a polled connection's peer has closed its end or the socket failed.
bool HungUp(const pollfd& p);
// Polls |fds| without waiting; false when the poll itself failed.
bool PollNow(std::vector<pollfd>& fds);
// Whether the connection on |fd| is still open at both ends, at this moment.
bool StillOpen(int fd);

struct Call {
  Conn* conn = nullptr;
  bool done = false;
  bool ok = false;
  CShareMsg reply;
};

}  // namespace peerlink

struct CShareAgent::Impl : std::enable_shared_from_this<CShareAgent::Impl> {
  using Conn = peerlink::Conn;
  using ConnPtr = std::shared_ptr<peerlink::Conn>;

  winport::MessageLoop* loop = nullptr;
  winport::ThreadChecker owner;  // bound in the agent's constructor
  std::shared_ptr<peerlink::Center> center;
  std::string name;
  peerlink::Center::Record own;
  int lock_fd = -1;
  int listen_fd = -1;
  bool owns_files = false;  // the lock was taken: socket and record are ours to remove
  CShareAgentListener* listener = nullptr;
  HWND hwnd = nullptr;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(false);
  std::map<uintptr_t, peerlink::PeerRec> peers;
  // The id of the latest registration seen of each name in |peers|: a name's earlier
  // registrations are over once a later one holds its lock.
  std::map<std::string, uintptr_t> latest;
  std::unique_ptr<peerlink::RecordNames> record_names;  // made at the first listing on this thread
  std::map<int, ConnPtr> conns;
  std::map<uint64_t, peerlink::Call*> calls;
  uint64_t next_call = 1;
  unsigned int timeout_ms = 5000;
  bool shut = false;

  // AgentGuard.cpp state.
  std::list<std::weak_ptr<Conn>> ungreeted;  // incoming connections in accept order, oldest first
  size_t held_total = 0;                     // sum of Conn::held
  bool accept_paused = false;
  bool starved_logged = false;
  uint64_t accept_timer = 0;
  uint64_t accept_round = 0;  // OnAccept calls so far
  uint64_t sweep_timer = 0;
  bool serving = false;  // StartServing ran: the agent is known to its thread
  int reserve_fd = -1;   // a descriptor kept back for checking greetings when the process has none left

  bool OnOwner() const { return owner.OnOwner(); }
  peerlink::PeerRec* Peer(void* id);
  void* PeerFor(const std::string& peer_name, const peerlink::Center::Record& rec);
  // The descriptor of an open connection between us and the latest known registration of
  // |peer_name| (ours to it, else its greeted one to us), with that registration's id; -1 when
  // there is none, and the center's files must tell. While such a connection is open at both
  // ends the registration still holds the name: a living registration keeps its lock, and its
  // end closes its connections.
  int ConnectedFd(const std::string& peer_name, uintptr_t* id);
  // Forgets the peers whose registration ended and that no open connection refers to, so that
  // short-lived agents (each command, each game) do not pile up. Their ids answer "unknown",
  // which is what a dead agent's id answers anyway; ids are never given twice.
  void ForgetGonePeers();

  // AgentConnections.cpp
  void Watch(const ConnPtr& c);
  ConnPtr Outgoing(uintptr_t id, peerlink::PeerRec& p);
  void CloseConn(ConnPtr c);
  void SetWatchOut(const ConnPtr& c, bool on);
  bool Flush(const ConnPtr& c);
  // Queues |frame| (a message when |is_msg|) and writes what the socket takes now.
  bool Enqueue(const ConnPtr& c, const std::string& frame, bool is_msg);
  void OnConnEvent(const ConnPtr& c, uint32_t events);
  // Reads one chunk; true when bytes arrived (the connection may have closed since).
  bool ReadSome(const ConnPtr& c);
  void Refuse(const ConnPtr& c, const wchar_t* why);
  void HandleFrame(const ConnPtr& c, peerlink::Frame& f);
  void NotifyDuplicate(const std::wstring& text);

  // AgentGuard.cpp
  void StartServing();
  void StopServing();
  void WatchListener(bool on);
  void OnAccept();
  void PauseAccept();
  void ResumeAccept();
  // Closes the oldest incoming connection that has not named its sender (after a last look for
  // its greeting); false when there is none. Connections accepted in the current round are kept
  // when |spare_new| (their greeting may simply not have come yet).
  bool DropOldestUngreeted(bool spare_new);
  void Sweep();
  // Whether |claimed| is registered to the process behind |c|; |rec| gets its record.
  bool GreetingHolds(const ConnPtr& c, const std::string& claimed, peerlink::Center::Record* rec);
  // Brings c->held up to date.
  void Account(const ConnPtr& c);
  // While the receive budget is exceeded, closes the connection holding most; false when that was
  // |c| itself.
  bool EnforceBudget(const ConnPtr& c);
  // Makes room in the budget for |growth| more bytes of |c| (closing the connections that hold
  // most, |c| too when it is the one); false when |c| was closed.
  bool ReserveGrowth(const ConnPtr& c, size_t growth);
  // Writes queued messages and waits until their receivers have read them, for at most |wait_ms|
  // of real time (a receiver checks our greeting against our registration, so it must read it
  // while we are registered). Logs and returns how many messages were not delivered.
  unsigned int FlushQueued(uint32_t wait_ms);
  unsigned int Undelivered(const Conn& c) const { return static_cast<unsigned int>(c.msg_ends.size()); }

  // ShareAgent.cpp
  void Shutdown();
};
