#include "AgentTestSupport.h"

#include "QXAgent/AgentWire.h"

namespace agenttest {

ProtoValue PeerAgent::Values(const std::string& body) {
  CShareMsg msg;
  msg.SetBody(body);
  return qxwire::ReadValues(&msg);
}

std::vector<ProtoValue> PeerAgent::ReceivedJson(unsigned int msg_no) const {
  std::vector<ProtoValue> out;
  for (const Msg& m : Received(msg_no)) {
    CShareMsg msg;
    msg.SetBody(m.body);
    std::string text;
    ProtoValue json;
    EXPECT_EQ(qxwire::ReadJson(&msg, text, json), qxwire::JsonRead::kOk) << text;
    out.push_back(json);
  }
  return out;
}

void AgentFixture::SetUp() {
  sandbox_ = std::make_unique<qxtest::Sandbox>();
  qx_event_process_.Register(QXEventProcessorImpl::kAnyEvent,
                             MakeQXSlot([this](int id, unsigned int w, long l, const ProtoValue& p) {
                               events_.push_back(FiredEvent{id, w, l, p});
                             }));
  auto observe = [this](const char* name, LoggerBase& logger) {
    logger.SetObserver([this, name](int level, const std::wstring& unit, int, const std::wstring& text) {
      lines_.push_back(LogLine{name, level, unit, text});
    });
  };
  observe("file", CSingleton<FileLogger>::Instance());
  observe("trace", CSingleton<TraceLogger>::Instance());
  observe("console", CSingleton<ConsoleLogger>::Instance());
  ASSERT_TRUE(agent().Init(L"agent test"));
  // A failed Init returns from SetUp above, so the adapter is hooked only to a started agent. A
  // test without the adapter must clear hook_adapter_ before SetUp runs.
  if (hook_adapter_) adapter().Init();
}

void AgentFixture::TearDown() {
  adapter().UnInit();
  adapter().Reset();
  adapter().SetCanForwardCmdToQXMain(false);
  agent().Reset();
  qx_event_process_.UnRegister(QXEventProcessorImpl::kAnyEvent);
  // The observers capture this fixture, while the loggers are singletons that outlive it, so they
  // must be detached here.
  CSingleton<FileLogger>::Instance().SetObserver(nullptr);
  CSingleton<TraceLogger>::Instance().SetObserver(nullptr);
  CSingleton<ConsoleLogger>::Instance().SetObserver(nullptr);
  sandbox_.reset();
}

std::vector<FiredEvent> AgentFixture::EventsOf(int id) const {
  std::vector<FiredEvent> out;
  for (const FiredEvent& e : events_) {
    if (e.id == id) out.push_back(e);
  }
  return out;
}

std::vector<LogLine> AgentFixture::LinesWith(const std::wstring& part) const {
  std::vector<LogLine> out;
  for (const LogLine& l : lines_) {
    if (l.text.find(part) != std::wstring::npos) out.push_back(l);
  }
  return out;
}

bool AgentFixture::AnyLineContains(const std::wstring& secret) const { return !LinesWith(secret).empty(); }

void AgentFixture::LoginGame(PeerAgent& game, unsigned int game_id, unsigned int svr, unsigned int role,
                             unsigned int uid, const std::string& account) {
  CShareMsg login(DM_G2I_LOGIN);
  login.WriteUint(game_id);
  login.WriteUint(svr);
  login.WriteUint(role);
  login.WriteUint(uid);
  login.WriteStr(account);
  ASSERT_TRUE(game.PostToService(login));
  // Counted after posting, so this relies on delivery happening only inside the pump below.
  size_t before = EventsOf(EVT_AGENT_MSG_RECEIVED).size();
  ASSERT_TRUE(PumpUntil([&] { return EventsOf(EVT_AGENT_MSG_RECEIVED).size() > before; }));
}

}  // namespace agenttest
