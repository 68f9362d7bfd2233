// CQXAgent: the service's one endpoint on the platform's agent network.
//
// Reached through CSingleton<CQXAgent>::Instance(). Init registers the service under the fixed
// agent name "su_im_name_" in the center "su_center_name_". Incoming messages pass the message
// filters in the order they were added (the adapters add theirs in their Init); the first filter
// that returns true consumes the message, and a message that no filter claims reaches the host as
// event 652 (EVT_AGENT_MSG_RECEIVED) with the message's values as an array payload. Another
// process that registers "su_im_name_" makes event 653 fire with its registration text.
//
// Message forms (see docs/agents.md): typed values (ProtoValueToShareMsg / ShareMsgToProtoValue),
// JSON to the main client (0x9601), forwarded to the main client (the message's own number, then
// 0x9603, the first sender's name and the values), and the JSON forms of AgentWire.h.
//
// Threads: everything runs on the thread that called Init, which must pump its
// winport::MessageLoop; the agent library calls the listener there. The filter list has no lock.
// Every member that needs the agent answers false, 0, null or empty text, without logging, while
// Init has not succeeded.
//
// Senders: the agent id handed to filters and to event 652 is the one the agent library
// authenticated; its name (GetAgentNameByAgtId) is the registration that belongs to the sending
// process, never a name the message claims.
#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "PeerLink/ShareAgent.h"
#include "QXCommonLib/QXEventProcessor.h"
#include "winport/Types.h"

// Fixed names of the agent network.
extern const char kQXAgentCenterName[];  // "su_center_name_"
extern const char kQXServiceAgentName[]; // "su_im_name_"
extern const char kQXMainAgentName[];    // "su_qx_name_"
extern const char kQXServiceWindowValue[];  // "sv_im_win_"

// Message numbers of the JSON and forwarded forms.
enum QXAgentMsgNo : unsigned int {
  DM_I2QS_JSON = 0x9600,     // main client to service: one narrow string of UTF-8 JSON
  DM_QS2I_JSON = 0x9601,     // service to main client: the same
  DM_QS2I_FORWARD = 0x9603,  // first value of a message forwarded to the main client
  DM_QS2GS_JSON = 0x9400,    // service to game starter: one narrow string of UTF-8 JSON
  DM_GS2QS_JSON = 0x9401,    // game starter to service, answered in the reply
};

class CQXAgentListener : public CShareAgentListener {
 public:
  ~CQXAgentListener() override;
  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) override;
  void OnShareAgentDuplicate(const wchar_t* text) override;
};

class CQXAgent : public QXEventProcessorImpl {
 public:
  // A message filter: true consumes the message (later filters and event 652 do not see it).
  // |reply| is never null; what a filter writes there goes back when the sender waited.
  using MsgFilter = bool (*)(CShareMsg* msg, void* sender, CShareMsg* reply);

  CQXAgent();
  ~CQXAgent() override;
  CQXAgent(const CQXAgent&) = delete;
  CQXAgent& operator=(const CQXAgent&) = delete;

  // Registers "su_im_name_" with |text| as the registration text, starting from a fresh agent
  // (an earlier one is destroyed first). False when registration failed; the endpoint is then
  // without agent.
  bool Init(const std::wstring& text);
  void Reset();
  bool IsInit();

  // Publishes |hwnd| as the shared value "sv_im_win_" (unsigned 64-bit, sign-extended). True
  // whatever the store returned.
  bool SetMyAgentWnd(HWND hwnd);
  HWND GetShareAgentHwnd();

  bool IsQXMainAgentExist();
  bool IsAgentExist(const std::wstring& name);
  bool IsAgentExist(const std::string& name);
  void* FindAgent(const std::string& name);
  std::string GetAgentNameByAgtId(void* agentId);
  unsigned int GetAgentProcessId(const std::string& name);
  // The process of the agent behind |agentId| (for a sender: the process the agent library
  // authenticated); 0 for an unknown or gone agent.
  unsigned int GetAgentProcessIdByAgtId(void* agentId);
  void GetAllAgentName(std::list<std::string>& names);

  bool SetShareValueInt(const std::string& name, int value);
  // Stored as a narrow string holding the UTF-8 form of |value|.
  bool SetShareValueStr(const std::string& name, const std::wstring& value);
  // The low 32 bits of an unsigned 64-bit shared value as a handle; null for any other type.
  HWND GetShareValueHwnd(const std::string& name);

  // Typed-value form to the named agent.
  bool PutMsgByAgentName(int msgNo, const ProtoValue& value, const std::string& name);
  // Waits for the reply; |reply| holds the reply's values afterwards (left unchanged when the
  // agent is not found).
  bool SendMsgByAgentName(int msgNo, const ProtoValue& value, ProtoValue& reply, const std::string& name);
  // JSON form 0x9601 to "su_qx_name_".
  bool PutMsgToQXMain(const ProtoValue& value);
  // Forwarded form to "su_qx_name_": the message as it came from |sender|.
  bool ForwardMsgToQXMain(int msgNo, void* sender, const ProtoValue& value);
  bool ForwardMsgToQXMain(int msgNo, const std::string& senderName, const ProtoValue& value);

  // Called by the listener.
  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply);
  void OnShareAgentDuplicate(const wchar_t* text);

  // The same filter may be added twice; Remove takes away every entry equal to it.
  void AddShareAgentMsgFilter(MsgFilter filter);
  void RemoveShareAgentMsgFilter(MsgFilter filter);

  bool FireQXEvent(int event, unsigned int wparam, long lparam, const ProtoValue& payload, bool sync) override;
  void Register(int event, const IQXSlotFunctor& slot);
  void UnRegister(int event);
  void RegisterDuplicateProc(int event, const IQXSlotFunctor& slot);

  // Appends the elements of |value| (an array's in index order, an object's members without
  // their keys): integers as unsigned 32-bit, byte strings as narrow strings, wide strings as
  // wide strings; other kinds are skipped. False only for a null |msg|; the number is not set.
  bool ProtoValueToShareMsg(const ProtoValue& value, CShareMsg* msg);

  // The agent library's agent, for the units of this library that need a member CQXAgent does
  // not wrap (null without agent).
  CShareAgent* ShareAgent() { return agent_.get(); }

 private:
  // The values from the read position to the end as an array; null when none is left.
  ProtoValue ShareMsgToProtoValue(CShareMsg* msg);
  // The id of the named agent and the handle behind it; false when either is missing or dead.
  bool LiveAgent(const std::string& name, void** id);

  std::set<int> duplicate_event_ids_;
  std::unique_ptr<CShareAgent> agent_;
  std::unique_ptr<CQXAgentListener> listener_;
  std::list<MsgFilter> filters_;
};
