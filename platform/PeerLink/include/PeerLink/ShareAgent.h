// Named agents of a process on the local agent network ("center") and their messages.
//
// An agent registers a name in a center (a private folder of the user; see Environment.h
// AgentCenterDir). Other agents of any process of the same user find it by name, post or send it
// messages and share named values with it. Agents are addressed by an opaque id (void*); an id is
// never given to two agents, and once its agent is gone it answers "dead" (unknown). What this
// agent knows of another is forgotten soon after that one's registration ends and its connections
// closed, so agents that come and go cost nothing lasting.
//
// Threads: a CShareAgent belongs to the thread that created it and is used only there. It serves
// its sockets from that thread's winport::MessageLoop, so the thread must pump its loop; listener
// callbacks run on that thread, from the loop (also from the nested pumping of SendMsg). Destroy
// the agent on that thread before it ends; a listener may destroy it from inside a callback.
// Members called from another thread fail (false, 0, null) with a log line; the shared values
// and GetAllAgentName only read the center and also work from other threads.
//
// Security: every peer is checked with its socket credentials. Only agents of the center's owner
// and of the super-user are accepted, and a sender's name is accepted only when that name's
// registration belongs to the peer's process. The super-user may join the center of another
// user: the folder stays as it is and the agent's files are handed to that user. A malformed, truncated or oversized frame closes that one connection with a
// log line.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "PeerLink/ShareMsg.h"
#include "PeerLink/ShareValue.h"
#include "winport/Types.h"

class CShareAgentListener {
 public:
  virtual ~CShareAgentListener();
  // A message for this agent from |sender| (an agent id of the receiving CShareAgent). |reply| is
  // never null; what the handler writes there goes back when the sender used SendMsg.
  virtual void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply);
  // Another process tried to register this agent's name, with the text it gave.
  virtual void OnShareAgentDuplicate(const wchar_t* text);
  // The same, with the user id of that process as its socket credentials say; by default it
  // calls OnShareAgentDuplicate(text).
  virtual void OnShareAgentDuplicateFrom(const wchar_t* text, unsigned int peer_uid);
  virtual void OnShareAgentUser(unsigned int, unsigned int, long);
};

// Values of CShareAgent::status.
enum ShareAgentStatus : int {
  SHARE_AGENT_OK = 0,
  SHARE_AGENT_BAD_NAME = 1,     // center or agent name refused (see IsValidShareName)
  SHARE_AGENT_DUPLICATE = 2,    // a living agent holds the name; it was told with our text
  SHARE_AGENT_BAD_CENTER = 3,   // the center folder could not be made or is not private to us
  SHARE_AGENT_SYSTEM = 4,       // a socket or file operation failed
};

// Agent, center and shared value names: 1 to 100 bytes of ASCII letters, digits, '_', '-', '.'.
bool IsValidShareName(const std::string& name);

class CShareAgent {
 public:
  // Registers |name| in |center| for the calling thread. |listener| is not owned and must outlive
  // the agent (null: messages are dropped). |text| reaches the living agent when the name is
  // taken. Check |status| afterwards.
  CShareAgent(const std::wstring& center, const std::string& name, CShareAgentListener* listener,
              const std::wstring& text);
  ~CShareAgent();
  CShareAgent(const CShareAgent&) = delete;
  CShareAgent& operator=(const CShareAgent&) = delete;

  // 0 when registration succeeded (ShareAgentStatus otherwise); the agent then does nothing.
  int status;

  // The id of the living agent of that name (this agent's own included), or null.
  void* FindAgent(const std::string& name);
  // Empty for an unknown id.
  std::string GetAgentName(void* agent_id);
  // The handle behind an agent: IsWindow holds while that registration lives,
  // GetWindowThreadProcessId gives its process id. Null for an unknown id.
  HWND GetAgentHWND(void* agent_id);
  // This agent's own handle (null when registration failed).
  HWND GetHWND();
  // Names of all living agents of the center, this one included, in name order.
  void GetAllAgentName(std::list<std::string>& names);
  // How many agents (ids) this agent keeps a record of, for diagnostics and tests.
  size_t KnownAgentCount();

  // Queues |msg| for the agent without blocking; false for an unknown or dead agent or when its
  // queue is full. Messages from one agent to another arrive in the order posted.
  bool PutMsg(void* agent_id, const CShareMsg& msg);
  // Sends |msg| and waits for the receiver's reply, at most the send time-out, pumping this
  // thread's loop meanwhile (messages to this agent keep being served). Nonzero on success, with
  // the reply in |reply| (may be null); 0 on time-out, unknown or dead agent or lost connection.
  int SendMsg(void* agent_id, const CShareMsg& msg, CShareMsg* reply);
  // Milliseconds SendMsg waits for a reply (5000 unless set). On the agent's thread only, like
  // SendMsg that reads it.
  void SetSendTimeout(unsigned int ms);
  unsigned int GetSendTimeout() const;

  // Values shared by all agents of the center, across processes; they outlive the agent that set
  // them. A set replaces the value atomically. False for a bad name, a failed store or (get) a
  // missing or damaged value.
  bool SetValue(const std::string& name, const CShareValue& value);
  bool GetValue(const std::string& name, CShareValue& value);

 private:
  // True when the agent is registered, not shut and called on its own thread; logs otherwise.
  bool Usable() const;

  struct Impl;
  std::shared_ptr<Impl> impl_;
};
