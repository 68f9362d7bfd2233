// The main-client channel: inbound JSON messages, outbound notifications, the shared values of
// the signed-in user and the once-a-second check that the main client is still there.
#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareMsg.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Window.h"

// Links the service with the main client through the agent endpoint, in both directions. An
// inbound message is parsed, marks the client as reachable, starts the alive timer and is then
// dispatched by its ui32ProtocolNum to a game event or to the shared sign-in values. Outbound
// calls wrap their data in a JSON object with a protocol number and hand it to the endpoint.
// Messages switch can_forward_ and alive_timer_ on and a quit message switches both off; while the
// timer runs, its ticks check that the client's agent still exists.
const char kSignedInStateValue[] = "sv_im_state_";
const char kSignedInUidValue[] = "sv_im_uid_";
const char kSignedInAccountValue[] = "sv_im_account_";

namespace {

const wchar_t kUnit[] = L"QXAgentAdapter";
constexpr uint32_t kAliveCheckMs = 1000;

CQXAgent& Endpoint() { return CSingleton<CQXAgent>::Instance(); }

ProtoValue Notification(unsigned int protocol) {
  ProtoValue value;
  value["ui32ProtocolNum"] = static_cast<int>(protocol);
  return value;
}

}  // namespace

void CQXAgentAdapter::OnShareAgentQXMainMsg(CShareMsg* msg, void*, CShareMsg*) {
  std::string text;
  ProtoValue json;
  switch (qxwire::ReadJson(msg, text, json)) {
    case qxwire::JsonRead::kNoText:
      QXLOG(kLogError, kUnit, L"DM_I2QS_JSON Error!");
      return;
    case qxwire::JsonRead::kBadJson:
      // The text may hold anything the main client sent; the line gives its size only.
      QXLOG(kLogError, kUnit, L"OnShareAgentQXMainMsg JsonStr2ProtoValue Error! %s",
            L"(" + CodeConversion::u2t(static_cast<unsigned int>(text.size())) + L" bytes)");
      return;
    case qxwire::JsonRead::kOk:
      break;
  }
  const unsigned int protocol = static_cast<unsigned int>(json["ui32ProtocolNum"]);
  QXLOG(kLogInfo, kUnit, L"RecvQXMainMsg << 0x%x ", protocol);
  QXTRACE(kLogInfo, kUnit, L"RecvQXMainMsg: %s", qxwire::DumpForLog(json));

  can_forward_ = true;
  if (!alive_timer_.IsStart()) alive_timer_.SetTimer(this, kAliveCheckMs);

  switch (protocol) {
    case QXMAIN_HOST_MSG:
      FireGameEvent(EVT_QXMAIN_JSON_MSG, 0, 0, json);
      break;
    case QXMAIN_QUIT:
      alive_timer_.KillTimer();
      can_forward_ = false;
      FireGameEvent(EVT_QXMAIN_GONE, 0, 0);
      break;
    case QXMAIN_SIGN_IN:
      Endpoint().SetShareValueInt(kSignedInStateValue, static_cast<unsigned char>(json["state"]));
      Endpoint().SetShareValueInt(kSignedInUidValue, static_cast<int>(static_cast<unsigned int>(json["uid"])));
      Endpoint().SetShareValueStr(kSignedInAccountValue, json["account"].string());
      break;
    case QXMAIN_SIGN_OUT:
      Endpoint().SetShareValueInt(kSignedInStateValue, 0);
      Endpoint().SetShareValueInt(kSignedInUidValue, 0);
      Endpoint().SetShareValueStr(kSignedInAccountValue, L"");
      break;
    default:
      QXLOG(kLogError, kUnit, L"no handle 0x%x", protocol);
      break;
  }
}

void CQXAgentAdapter::OnQS2IQsStartFinish() { Endpoint().PutMsgToQXMain(Notification(QXMAIN_QS_START_FINISH)); }

void CQXAgentAdapter::OnQS2IGameAgentInfo() {
  ProtoValue value = Notification(QXMAIN_GAME_AGENT_INFO);
  CQXAgent& endpoint = Endpoint();
  ForgetGoneGameAgents();
  for (const auto& [name, agent] : game_agents_) {
    if (!endpoint.IsAgentExist(name)) continue;
    ProtoValue item;
    item["ui32Uid"] = agent.ui32Uid;
    item["sAccount"] = agent.sAccount;
    item["agentName"] = CodeConversion::s2t(agent.agentName, 0);
    item["ui32GameId"] = agent.ui32GameId;
    item["ui32GameSvrId"] = agent.ui32GameSvrId;
    item["ui32RoleId"] = agent.ui32RoleId;
    item["ui32AcrossGameSvrId"] = agent.ui32AcrossGameSvrId;
    item["ui32AcrossRoleId"] = agent.ui32AcrossRoleId;
    value["GameAgentInfo"].append(item);
  }
  endpoint.PutMsgToQXMain(value);
}

void CQXAgentAdapter::OnQS2IForwardCmd(const std::wstring& cmd) {
  ProtoValue value = Notification(QXMAIN_FORWARD_CMD);
  value["cmd"] = cmd;
  Endpoint().PutMsgToQXMain(value);
}

void CQXAgentAdapter::OnQS2IQxAutoLogin(const ProtoValue& loginInfo) {
  ProtoValue value = Notification(QXMAIN_AUTO_LOGIN);
  // Nested under its own key, so a ui32ProtocolNum inside the payload cannot replace the one of
  // the message.
  value["loginInfo"] = loginInfo;
  Endpoint().PutMsgToQXMain(value);
}

void CQXAgentAdapter::OnQS2IRunGameResult(const ProtoValue& result) {
  ProtoValue value = Notification(QXMAIN_RUN_GAME_RESULT);
  value["runGameResult"] = result;
  Endpoint().PutMsgToQXMain(value);
}

void CQXAgentAdapter::OnQS2IStatisticsGameStartTime(const ProtoValue& statistics) {
  ProtoValue value = Notification(QXMAIN_GAME_START_TIME);
  value["StatisticsGameStartTime"] = statistics;
  Endpoint().PutMsgToQXMain(value);
}

void CQXAgentAdapter::SetCanForwardCmdToQXMain(bool can) { can_forward_ = can; }

// The flag alone is not enough: a client that dies without sending QXMAIN_QUIT leaves it true, so
// the endpoint is asked as well.
bool CQXAgentAdapter::IsCanForwardCmdToQXMain() { return can_forward_ && Endpoint().IsQXMainAgentExist(); }

// Lets the check begin before any message has arrived, so a client that never reports is noticed
// too. The first tick comes about a second later; a timer already running is not restarted.
void CQXAgentAdapter::StartTimerCheckQXMainAlive() {
  if (!alive_timer_.IsStart()) alive_timer_.SetTimer(this, kAliveCheckMs);
}

void CQXAgentAdapter::StopTimerCheckQXMainAlive() { alive_timer_.KillTimer(); }

void CQXAgentAdapter::OnWTimer(WTimer& timer) {
  if (timer != alive_timer_) return;
  ForgetGoneGameAgents();
  CheckQXMainAlive();
}

void CQXAgentAdapter::CheckQXMainAlive() {
  if (Endpoint().IsInit() && Endpoint().IsQXMainAgentExist()) return;
  QXLOG(kLogInfo, kUnit, L"检测到QXMain不存在，QXService即将退出");
  FireGameEvent(EVT_QXMAIN_GONE, 0, 0);
}
