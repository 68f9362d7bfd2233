// Messages from the service to the main client.
#include "QXAgent/QXAgent.h"
#include "Service.h"
#include "frame/Events.h"
#include "frame/Singleton.h"

namespace qxservice {

void QxService::SendToMainClient(const ProtoValue& message) {
  // A main client that came after the start learns that the service is ready before anything
  // else (a notification may reach it before its first command does).
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  if (game_list_handled_ && !start_finish_sent_ && agent.IsQXMainAgentExist()) SendStartFinish();
  // Without a main client the message is dropped: the endpoint logs the attempt.
  agent.PutMsgToQXMain(message);
}

void QxService::NotifyEvent(int id, unsigned int wparam, long lparam, const ProtoValue& payload) {
  ProtoValue message(ProtoValue::objectValue);
  message["ui32ProtocolNum"] = static_cast<int>(QS_HOST_EVENT);
  message["event"] = id;
  message["name"] = std::string(QXGameEventName(id));
  message["wparam"] = wparam;
  message["lparam"] = static_cast<long long>(lparam);
  message["data"] = payload;
  SendToMainClient(message);
}

}  // namespace qxservice
