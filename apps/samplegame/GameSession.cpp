#include "GameSession.h"

#include "BaseCore/CodeConversion.h"
#include "PeerSupport.h"
#include "QXAgent/AgentWire.h"
#include "winport/MessageLoop.h"

namespace samplegame {
namespace {

// The numbers of the game protocol, as the service speaks it.
enum : unsigned int {
  kLogin = 0x8001,
  kNeedLogin = 0x8002,
  kLogout = 0x8003,
  kRunGameToken = 0x8007,
  kRunGameTokenAnswer = 0x8008,
  kAcrossServer = 0x800b,
  kMainClientJson = 0x9600,  // the main client's form: one narrow string of UTF-8 JSON
};
const char kCenter[] = "su_center_name_";
const char kService[] = "su_im_name_";

ProtoValue Event(const char* name) {
  ProtoValue v;
  v["event"] = name;
  return v;
}

}  // namespace

GameSession::GameSession(const Options& options) : options_(options) {}

GameSession::~GameSession() = default;

bool GameSession::Start() {
  const std::string number = options_.agent_number ? std::to_string(options_.agent_number) : qxpeer::PidText();
  name_ = "su_rkgame_" + number + "_name_";
  agent_ = std::make_unique<CShareAgent>(CodeConversion::utf82t(kCenter), name_, this, L"samplegame");
  ProtoValue registered = Event("registered");
  registered["agent"] = name_;
  registered["status"] = agent_->status;
  qxpeer::PrintJson(registered);
  if (agent_->status != 0) return false;
  if (!options_.main_json.empty()) {
    CShareMsg pose(kMainClientJson);
    pose.WriteStr(options_.main_json);
    ProtoValue sent = Event("main_json_sent");
    sent["posted"] = PostToService(pose);
    qxpeer::PrintJson(sent);
  }
  if (!options_.token.empty()) {
    CShareMsg ask(kRunGameToken);
    ask.WriteWStr(CodeConversion::utf82t(options_.token));
    ProtoValue sent = Event("token_sent");
    sent["posted"] = PostToService(ask);
    qxpeer::PrintJson(sent);
  }
  if (options_.token.empty()) SendToMain();
  if (options_.run_seconds > 0) {
    winport::MessageLoop::ForCurrentThread().AddTimer(options_.run_seconds * 1000u, [this] { Stop(); });
  }
  return true;
}

bool GameSession::PostToService(const CShareMsg& msg) {
  // The service is looked up for each message, so one that appears after Start can still be
  // reached. Without a service the result is false, which callers only print as "posted". Start
  // must have created agent_ before this runs.
  void* service = agent_->FindAgent(kService);
  return service && agent_->PutMsg(service, msg);
}

void GameSession::Login(const std::string& account_utf8) {
  CShareMsg login(kLogin);
  login.WriteUint(options_.game_id);
  login.WriteUint(options_.svr_id);
  login.WriteUint(options_.role_id);
  login.WriteUint(options_.uid);
  login.WriteStr(account_utf8);
  ProtoValue line = Event("login");
  line["account"] = account_utf8;
  line["posted"] = PostToService(login);
  qxpeer::PrintJson(line);
  logged_in_ = true;
  SendToMain();
  // A login resets the move on the service's side, so it is reported again after each one.
  if (options_.across) {
    CShareMsg across(kAcrossServer);
    across.WriteUint(options_.across_svr);
    across.WriteUint(options_.across_role);
    ProtoValue moved = Event("across");
    moved["svr_id"] = options_.across_svr;
    moved["role_id"] = options_.across_role;
    moved["posted"] = PostToService(across);
    qxpeer::PrintJson(moved);
  }
}

void GameSession::SendToMain() {
  if (options_.to_main_no == 0 || to_main_sent_) return;
  to_main_sent_ = true;
  CShareMsg msg(options_.to_main_no);
  msg.WriteStr(options_.to_main_text);
  ProtoValue line = Event("to_main_sent");
  line["msg_no"] = options_.to_main_no;
  line["posted"] = PostToService(msg);
  qxpeer::PrintJson(line);
}

void GameSession::OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg*) {
  // Only the service speaks for the service; the agent library vouches for the sender's name.
  const bool from_service = agent_->GetAgentName(sender) == kService;
  if (from_service && msg->msg_no == kNeedLogin) {
    qxpeer::PrintJson(Event("need_login"));
    Login(options_.account);
    return;
  }
  if (from_service && msg->msg_no == kRunGameTokenAnswer) {
    std::wstring account, digest;
    unsigned int psw_type = 0;
    // Reads advance through the message, so account, digest and type must be taken in this order.
    // The type may be absent, and ReadUint's result decides whether it is printed; of the digest
    // only its presence is shown.
    msg->ReadWStrAssign(account);
    msg->ReadWStrAssign(digest);
    bool has_type = msg->ReadUint(&psw_type);
    ProtoValue answer = Event("token_answer");
    answer["account"] = account;
    answer["has_digest"] = !digest.empty();
    if (has_type) answer["psw_type"] = psw_type;
    qxpeer::PrintJson(answer);
    // Uses the account from the answer for this login only; a later login request goes back to the
    // one in options_.
    Login(CodeConversion::t2utf8(account));
    return;
  }
  ProtoValue other = Event("msg");
  other["msg_no"] = msg->msg_no;
  other["sender"] = agent_->GetAgentName(sender);
  ProtoValue values = qxwire::ReadValues(msg);
  // A message without values prints an empty array, so whoever parses the line does not meet null.
  other["values"] = values.isNull() ? ProtoValue(ProtoValue::arrayValue) : values;
  qxpeer::PrintJson(other);
}

void GameSession::Stop() {
  // The timer and a stop signal can both call this, and the flag keeps the logout from being sent
  // twice.
  if (stopped_) return;
  stopped_ = true;
  if (logged_in_) {
    ProtoValue line = Event("logout");
    line["posted"] = PostToService(CShareMsg(kLogout));
    qxpeer::PrintJson(line);
  }
}

void GameSession::Run() {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  while (!stopped_) loop.RunOnce(-1);
  // Let the logout leave before the agent goes away.
  loop.RunUntilIdle();
}

}  // namespace samplegame
