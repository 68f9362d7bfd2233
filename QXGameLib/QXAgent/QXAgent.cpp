#include "QXAgent/QXAgent.h"

#include <utility>

#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareValue.h"
#include "QXAgent/AgentWire.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Window.h"

// At namespace scope const would make these arrays local to this unit; the extern declarations in
// the header give them external linkage, so the header must stay included here.
const char kQXAgentCenterName[] = "su_center_name_";
const char kQXServiceAgentName[] = "su_im_name_";
const char kQXMainAgentName[] = "su_qx_name_";
const char kQXServiceWindowValue[] = "sv_im_win_";

namespace {
const wchar_t kUnit[] = L"QXAgent";
}  // namespace

CQXAgentListener::~CQXAgentListener() = default;

// The listener keeps no pointer to its owner. Callbacks land on the singleton, so the endpoint has
// to be that instance to receive its own messages.
void CQXAgentListener::OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) {
  CSingleton<CQXAgent>::Instance().OnShareAgentMsg(msg, sender, reply);
}

void CQXAgentListener::OnShareAgentDuplicate(const wchar_t* text) {
  CSingleton<CQXAgent>::Instance().OnShareAgentDuplicate(text);
}

CQXAgent::CQXAgent() = default;

// Reset fixes the order of destruction. Members die in reverse order of declaration, so without it
// listener_ would go before agent_, which was given a raw pointer to it.
CQXAgent::~CQXAgent() { Reset(); }

bool CQXAgent::Init(const std::wstring& text) {
  Reset();
  listener_ = std::make_unique<CQXAgentListener>();
  try {
    agent_ = std::make_unique<CShareAgent>(CodeConversion::utf82t(kQXAgentCenterName), kQXServiceAgentName,
                                           listener_.get(), text);
  } catch (...) {
    listener_.reset();
    return false;
  }
  QXLOG(kLogInfo, kUnit, L"QXAgent Init ret:%d", agent_->status);
  if (agent_->status != 0) {
    Reset();
    return false;
  }
  return true;
}

void CQXAgent::Reset() {
  // The agent goes first because it was given the listener's raw pointer.
  agent_.reset();
  listener_.reset();
}

bool CQXAgent::IsInit() { return agent_ != nullptr; }

bool CQXAgent::SetMyAgentWnd(HWND hwnd) {
  if (!agent_) return false;
  // The handle is widened through a signed type, so in a 32-bit process 0x80010002 is published as
  // 0xFFFFFFFF80010002.
  auto handle = static_cast<unsigned long long>(static_cast<long long>(reinterpret_cast<intptr_t>(hwnd)));
  agent_->SetValue(kQXServiceWindowValue, CShareValue::Uint64(handle));
  return true;
}

HWND CQXAgent::GetShareAgentHwnd() { return agent_ ? agent_->GetHWND() : nullptr; }

// Finding a name is not enough: the agent's window must still exist, so an entry left without a
// window counts as absent. |id| may be null and is written only on success.
bool CQXAgent::LiveAgent(const std::string& name, void** id) {
  if (!agent_) return false;
  void* found = agent_->FindAgent(name);
  if (!found || !IsWindow(agent_->GetAgentHWND(found))) return false;
  if (id) *id = found;
  return true;
}

bool CQXAgent::IsQXMainAgentExist() { return LiveAgent(kQXMainAgentName, nullptr); }

bool CQXAgent::IsAgentExist(const std::wstring& name) { return IsAgentExist(CodeConversion::t2s(name, 0)); }

bool CQXAgent::IsAgentExist(const std::string& name) { return LiveAgent(name, nullptr); }

// Unlike IsAgentExist this does not check the window, so a non-null id does not prove that the
// agent is alive.
void* CQXAgent::FindAgent(const std::string& name) { return agent_ ? agent_->FindAgent(name) : nullptr; }

std::string CQXAgent::GetAgentNameByAgtId(void* agentId) {
  return agent_ ? agent_->GetAgentName(agentId) : std::string();
}

unsigned int CQXAgent::GetAgentProcessId(const std::string& name) {
  if (!agent_) return 0;
  return GetAgentProcessIdByAgtId(agent_->FindAgent(name));
}

unsigned int CQXAgent::GetAgentProcessIdByAgtId(void* agentId) {
  if (!agent_ || !agentId) return 0;
  HWND hwnd = agent_->GetAgentHWND(agentId);
  if (!hwnd) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

void CQXAgent::GetAllAgentName(std::list<std::string>& names) {
  if (!agent_) return;
  agent_->GetAllAgentName(names);
}

bool CQXAgent::SetShareValueInt(const std::string& name, int value) {
  if (!agent_) return false;
  // A negative value is stored as its 32-bit pattern: -1 becomes 4294967295, and a reader has to
  // cast it back.
  return agent_->SetValue(name, CShareValue::Uint(static_cast<unsigned int>(value)));
}

bool CQXAgent::SetShareValueStr(const std::string& name, const std::wstring& value) {
  if (!agent_) return false;
  return agent_->SetValue(name, CShareValue::Str(CodeConversion::t2utf8(value)));
}

HWND CQXAgent::GetShareValueHwnd(const std::string& name) {
  if (!agent_) return nullptr;
  CShareValue value;
  if (!agent_->GetValue(name, value) || value.type != SHARE_VALUE_UINT64) return nullptr;
  // Cutting to 32 bits undoes the sign extension of SetMyAgentWnd: 0xFFFFFFFF80010002 comes back
  // as 0x80010002.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value.ui64)));
}

bool CQXAgent::PutMsgByAgentName(int msgNo, const ProtoValue& value, const std::string& name) {
  if (!agent_) return false;
  bool ret = false;
  if (void* id = agent_->FindAgent(name)) {
    CShareMsg msg(static_cast<unsigned int>(msgNo));
    ProtoValueToShareMsg(value, &msg);
    ret = agent_->PutMsg(id, msg);
  }
  QXLOG(kLogInfo, kUnit, L"CQXAgent putmsg:0x%x ret:%d", msgNo, ret ? 1 : 0);
  return ret;
}

bool CQXAgent::SendMsgByAgentName(int msgNo, const ProtoValue& value, ProtoValue& reply, const std::string& name) {
  if (!agent_) return false;
  bool ret = false;
  if (void* id = agent_->FindAgent(name)) {
    CShareMsg msg(static_cast<unsigned int>(msgNo));
    ProtoValueToShareMsg(value, &msg);
    CShareMsg answer;
    ret = agent_->SendMsg(id, msg, &answer) != 0;
    reply = ShareMsgToProtoValue(&answer);
  }
  QXLOG(kLogInfo, kUnit, L"CQXAgent sendmsg:0x%x ret:%d", msgNo, ret ? 1 : 0);
  return ret;
}

bool CQXAgent::PutMsgToQXMain(const ProtoValue& value) {
  if (!agent_) return false;
  void* id = agent_->FindAgent(kQXMainAgentName);
  bool ret = false;
  if (id) {
    CShareMsg msg(DM_QS2I_JSON);
    ret = qxwire::AppendJson(value, &msg) && agent_->PutMsg(id, msg);
  }
  QXLOG(kLogInfo, kUnit, L"PutMsgToQX >>> 0x%x agtId:%x ret:%d", static_cast<unsigned int>(value["ui32ProtocolNum"]),
        id, ret ? 1 : 0);
  QXTRACE(kLogInfo, kUnit, L"PutMsgToQX msg:%s", qxwire::DumpForLog(value));
  return ret;
}

bool CQXAgent::ForwardMsgToQXMain(int msgNo, void* sender, const ProtoValue& value) {
  if (!agent_) return false;
  bool ret = false;
  std::string sender_name = agent_->GetAgentName(sender);
  void* qxmain = agent_->FindAgent(kQXMainAgentName);
  if (qxmain && !sender_name.empty()) {
    CShareMsg msg(static_cast<unsigned int>(msgNo));
    msg.WriteUint(DM_QS2I_FORWARD);
    msg.WriteStr(sender_name);
    ProtoValueToShareMsg(value, &msg);
    ret = agent_->PutMsg(qxmain, msg);
  }
  QXLOG(kLogInfo, kUnit, L"ForwardMsgToQXMain: 0x%x ret:%d", msgNo, ret ? 1 : 0);
  return ret;
}

bool CQXAgent::ForwardMsgToQXMain(int msgNo, const std::string& senderName, const ProtoValue& value) {
  if (!agent_) return false;
  void* sender = agent_->FindAgent(senderName);
  if (!sender) return false;
  return ForwardMsgToQXMain(msgNo, sender, value);
}

void CQXAgent::OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) {
  if (!msg) return;
  // A filter may add or remove filters; walk a copy so that the walk stays valid.
  const std::list<MsgFilter> filters = filters_;
  for (MsgFilter filter : filters) {
    unsigned int pos = msg->read_pos;
    if (filter(msg, sender, reply)) return;
    msg->read_pos = pos;  // the next filter and the event see the message whole
  }
  QXTRACE(kLogInfo, kUnit, L"type:0x%x", msg->msg_no);
  QXLOG(kLogInfo, kUnit, L"CQXAgent recv:0x%x", msg->msg_no);
  ProtoValue values = ShareMsgToProtoValue(msg);
  FireGameEvent(EVT_AGENT_MSG_RECEIVED, msg->msg_no, static_cast<long>(reinterpret_cast<intptr_t>(sender)), values);
}

void CQXAgent::OnShareAgentDuplicate(const wchar_t* text) {
  std::wstring cmd = text ? text : L"";
  QXLOG(kLogInfo, kUnit, L"OnShareAgentDuplicate: %s", cmd);
  ProtoValue payload;
  payload["cmd"] = cmd;
  FireGameEvent(EVT_AGENT_DUPLICATE, 0, 0, payload);
}

void CQXAgent::AddShareAgentMsgFilter(MsgFilter filter) { filters_.push_back(filter); }

void CQXAgent::RemoveShareAgentMsgFilter(MsgFilter filter) { filters_.remove(filter); }

bool CQXAgent::FireQXEvent(int event, unsigned int wparam, long lparam, const ProtoValue& payload, bool sync) {
  return QXEventProcessorImpl::FireQXEvent(event, wparam, lparam, payload, sync);
}

void CQXAgent::Register(int event, const IQXSlotFunctor& slot) { QXEventProcessorImpl::Register(event, slot); }

void CQXAgent::UnRegister(int event) { QXEventProcessorImpl::UnRegister(event); }

void CQXAgent::RegisterDuplicateProc(int event, const IQXSlotFunctor& slot) {
  duplicate_event_ids_.insert(event);
  Register(event, slot);
}

bool CQXAgent::ProtoValueToShareMsg(const ProtoValue& value, CShareMsg* msg) { return qxwire::AppendValues(value, msg); }

ProtoValue CQXAgent::ShareMsgToProtoValue(CShareMsg* msg) { return qxwire::ReadValues(msg); }
