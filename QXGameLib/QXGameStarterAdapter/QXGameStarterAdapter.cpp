// CQXGameStarterAdapter: handlers, message filter and task queue of the game starter channel.
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"

#include <utility>

#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareMsg.h"
#include "QXCommonLib/JsonConvertor.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

// Exchanges JSON messages with the game starter and keeps the launch tasks it has yet to collect.
// The static filter passes endpoint messages to the singleton, which checks number and sender,
// parses the text and calls the handler registered for its ui32ProtocolNum. Launch code queues a
// task under a new id; a retrieve request naming that id gets the task posted back and removed
// from the queue. The handlers registered here send their data as separate posted messages and
// leave the reply's answer unset. Queue access goes through task_lock_, while logged messages pass
// through MaskTokens.
const wchar_t kUnit[] = L"QXGameStarterAdapter";

// Task ids grow by one per task for the life of the process; guarded by the adapter's task lock.
unsigned int g_next_task_id = 1000;
// Init does its work once per process.
bool g_init_done = false;

CQXAgent& Agent() { return CSingleton<CQXAgent>::Instance(); }

}  // namespace

CQXGameStarterAdapter::CQXGameStarterAdapter() = default;

CQXGameStarterAdapter::~CQXGameStarterAdapter() {
  for (auto& entry : handlers_) delete entry.second;
}

bool CQXGameStarterAdapter::Init() {
  if (g_init_done) return true;
  g_init_done = true;
  // Handlers are registered before the filter is installed, so the first message to arrive already
  // finds them.
  RegisterProcessFuncs();
  Agent().AddShareAgentMsgFilter(&CQXGameStarterAdapter::MessageFilter);
  filter_installed_ = true;
  return true;
}

void CQXGameStarterAdapter::UnInit() {
  for (auto& entry : handlers_) delete entry.second;
  // The map must be emptied after the deletes, or the destructor would delete the same handlers
  // again.
  handlers_.clear();
  if (filter_installed_) {
    Agent().RemoveShareAgentMsgFilter(&CQXGameStarterAdapter::MessageFilter);
    filter_installed_ = false;
  }
}

void CQXGameStarterAdapter::RegisterProcessFunc(int protocol, const IShareUtilSlotFunctor& f) {
  // For a new protocol number operator[] inserts a null pointer, which delete accepts.
  IShareUtilSlotFunctor*& slot = handlers_[protocol];
  delete slot;  // a replaced handler is not leaked
  // The map needs a copy of its own, since callers such as RegisterProcessFuncs pass temporaries
  // that are gone after the call.
  slot = f.clone();
}

void CQXGameStarterAdapter::RegisterProcessFuncs() {
  using Slot = ShareUtilClassMethodSlot<CQXGameStarterAdapter>;
  RegisterProcessFunc(kGsRetrieveTasks, Slot(this, &CQXGameStarterAdapter::OnRetrieveTasks));
  RegisterProcessFunc(kGsHeartBeat, Slot(this, &CQXGameStarterAdapter::OnHeartBeat));
  RegisterProcessFunc(kGsStartResult, Slot(this, &CQXGameStarterAdapter::OnStartGameResult));
}

bool CQXGameStarterAdapter::IsQxGameStarterAgentExist() {
  return Agent().IsAgentExist(std::string(kGameStarterAgentName));
}

bool CQXGameStarterAdapter::PutMsgToGameStarter(const ProtoValue& value) {
  std::string json;
  ProtoValueJsonConvertor::ProtoValue2JsonStr(value, json);
  ProtoValue values(ProtoValue::arrayValue);
  values.append(ProtoValue(json));
  bool ok = Agent().PutMsgByAgentName(DM_QS2GS_JSON, values, kGameStarterAgentName);
  int protocol = value["ui32ProtocolNum"];
  if (protocol != kGsHeartBeatAnswer) {
    QXLOG(kLogInfo, kUnit, L"PutMsgToQXGameStarterAgent >>> 0x%x  ret:%d", protocol, ok);
    QXTRACE(kLogInfo, kUnit, L"PutMsgToQXGameStarterAgent msg:%s", MaskTokens(qxwire::DumpForLog(value)));
  }
  return ok;
}

// The endpoint takes a plain function pointer, so this static function supplies the object. UnInit
// has to pass the same pointer to remove the filter.
bool CQXGameStarterAdapter::MessageFilter(CShareMsg* msg, void* sender, CShareMsg* reply) {
  return CSingleton<CQXGameStarterAdapter>::Instance().OnShareAgentMsg(msg, sender, reply);
}

bool CQXGameStarterAdapter::OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) {
  if (!msg || msg->msg_no != DM_GS2QS_JSON) return false;
  // Only the sender name the transport authenticated counts: no message content can claim it.
  // Another agent of the user could otherwise take the queued launch tasks (0x103) or report
  // starts (0x107) in the game starter's name.
  const std::string sender_name = Agent().GetAgentNameByAgtId(sender);
  if (sender_name != kGameStarterAgentName) {
    QXLOG(kLogError, kUnit, L"game starter message from agent %s, which is not the game starter, dropped",
          sender_name.c_str());
    return false;
  }
  CShareMsg copy = *msg;
  std::string utf8;
  ProtoValue request;
  // A text that does not parse (or is too long) leaves the request null: no handler takes it.
  if (qxwire::ReadJson(&copy, utf8, request) == qxwire::JsonRead::kNoText) {
    QXLOG(kLogError, kUnit, L"QXGameStarterAdapter Read Msg Error!");
    return true;
  }
  ProtoValue answer;
  int protocol = request.isObject() ? static_cast<int>(request["ui32ProtocolNum"]) : 0;
  if (protocol != kGsHeartBeat) {
    QXLOG(kLogInfo, kUnit, L"RecvQXGameStarterAgentMsg << 0x%x ", protocol);
    QXTRACE(kLogInfo, kUnit, L"RecvQXGameStarterAgentMsg: %s",
            MaskTokens(request.isNull() ? CodeConversion::utf82t(utf8.substr(0, 4096)) : qxwire::DumpForLog(request)));
  }
  bool handled = false;
  if (request.isObject() && request.has_member("ui32ProtocolNum")) {
    auto it = handlers_.find(protocol);
    if (it != handlers_.end()) handled = (*it->second)(request, answer);
  }
  if (reply) {
    std::string text;
    ProtoValueJsonConvertor::ProtoValue2JsonStr(answer, text);
    reply->Clear();
    reply->WriteStr(text);
  }
  return handled;
}

bool CQXGameStarterAdapter::OnHeartBeat(const ProtoValue& /*request*/, ProtoValue& /*answer*/) {
  ProtoValue beat(ProtoValue::objectValue);
  beat["ui32ProtocolNum"] = static_cast<int>(kGsHeartBeatAnswer);
  // A failed post returns false, so the filter reports the heartbeat as unhandled.
  return PutMsgToGameStarter(beat);
}

bool CQXGameStarterAdapter::OnRetrieveTasks(const ProtoValue& request, ProtoValue& /*answer*/) {
  const ProtoValue& ids = request["tasks"];
  if (!ids.isArray()) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    unsigned int id = ids.at(i);
    ProtoValue task = GetProtoValue(id);
    if (task.isNull()) {
      QXLOG(kLogInfo, kUnit, L"Cann't find Task. TaskId = %u", id);
      return false;
    }
    if (!task.has_member("ui32ProtocolNum")) {
      QXLOG(kLogInfo, kUnit, L"Cann't find Task has ui32ProtocolNum. TaskId = %u", id);
      continue;
    }
    PutMsgToGameStarter(task);
    PopProtoValue(id);
  }
  return true;
}

bool CQXGameStarterAdapter::OnStartGameResult(const ProtoValue& request, ProtoValue& /*answer*/) {
  if (Agent().IsQXMainAgentExist()) return false;
  QXLOG(kLogInfo, kUnit, L"启动游戏结果通知延迟处理");
  FireGameEvent(EVT_GAME_START_RESULT, 0, 0, request);
  return true;
}

unsigned int CQXGameStarterAdapter::PushProtoValue(ProtoValue& task) {
  MutexGuard guard(task_lock_);
  unsigned int id = g_next_task_id++;
  // The id is written into the caller's object before the copy is stored, so both carry it. The
  // first task gets 1000, the next 1001.
  task["taskId"] = id;
  tasks_[id] = task;
  return id;
}

// Returns a value, not a reference into tasks_, because another thread may erase the entry once
// the lock is released. An unknown id gives null.
ProtoValue CQXGameStarterAdapter::GetProtoValue(unsigned int id) const {
  MutexGuard guard(task_lock_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? ProtoValue::null : it->second;
}

ProtoValue CQXGameStarterAdapter::PopProtoValue(unsigned int id) {
  // Held across lookup and erase so that two callers cannot both take one task; the nested call
  // needs task_lock_ to be re-entrant.
  MutexGuard guard(task_lock_);
  ProtoValue task = GetProtoValue(id);  // takes the lock again
  if (!task.isNull()) tasks_.erase(id);
  return task;
}

std::vector<unsigned int> CQXGameStarterAdapter::QueuedTaskIds() const {
  MutexGuard guard(task_lock_);
  std::vector<unsigned int> ids;
  // The map iterates by ascending id, which is also the order of queueing.
  for (const auto& entry : tasks_) ids.push_back(entry.first);
  return ids;
}

std::wstring CQXGameStarterAdapter::MaskTokens(std::wstring text) {
  for (const RunGameTokenInfo& info : CSingleton<CQXAgentAdapter>::Instance().RunGameTokens()) {
    // find would match an empty token at every position.
    if (info.token.empty()) continue;
    // The search resumes behind the three asterisks just written. With token "abc12", "-k abc12
    // -w" matches at 3, becomes "-k *** -w" and is searched on from 6.
    for (size_t at = text.find(info.token); at != std::wstring::npos; at = text.find(info.token, at + 3)) {
      text.replace(at, info.token.size(), L"***");
    }
  }
  return text;
}
