// Shared pieces of the agent tests: a sandboxed endpoint, in-process peer agents, and the events
// and log lines the library produced.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "BaseCore/ProtoValue.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/Protocol.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace agenttest {

struct FiredEvent {
  int id;
  unsigned int wparam;
  long lparam;
  ProtoValue payload;
};

struct LogLine {
  std::string logger;  // "file", "trace", "console"
  int level;
  std::wstring unit;
  std::wstring text;
};

// The agent name of game number |n|.
inline std::string GameAgentName(unsigned long n) {
  return kGameAgentNamePrefix + std::to_string(n) + kGameAgentNameSuffix;
}

// Pumps the calling thread's loop until |done| holds (at most 10 s of real time).
inline bool PumpUntil(const std::function<bool()>& done, uint32_t bound_ms = 10000) {
  return winport::MessageLoop::ForCurrentThread().RunUntil(done, bound_ms);
}
// Lets posted messages of this process arrive: pumps until nothing more is ready.
inline void PumpIdle() {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  for (int i = 0; i < 5; ++i) {
    loop.RunOnce(5);
    loop.RunUntilIdle();
  }
}

// Another agent of this process on the same center, recording what it receives.
class PeerAgent : public CShareAgentListener {
 public:
  struct Msg {
    unsigned int msg_no;
    std::string body;
    std::string sender;
  };
  explicit PeerAgent(const std::string& name) {
    agent = std::make_unique<CShareAgent>(winport::text::Utf8ToWide(kQXAgentCenterName), name, this, L"peer");
  }
  ~PeerAgent() override { agent.reset(); }
  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) override {
    msgs.push_back(Msg{msg->msg_no, msg->Body(), agent->GetAgentName(sender)});
    if (on_msg) on_msg(msg, sender, reply);
  }
  // Posts |msg| to the service agent.
  bool PostToService(const CShareMsg& msg) { return agent->PutMsg(agent->FindAgent(kQXServiceAgentName), msg); }
  // The messages received so far with that number.
  std::vector<Msg> Received(unsigned int msg_no) const {
    std::vector<Msg> out;
    for (const Msg& m : msgs) {
      if (m.msg_no == msg_no) out.push_back(m);
    }
    return out;
  }
  // The values of a received message body, as the service would read them.
  static ProtoValue Values(const std::string& body);
  // The JSON objects of the messages received with that number (a JSON form: 0x9400, 0x9601),
  // in order; each must read as JSON.
  std::vector<ProtoValue> ReceivedJson(unsigned int msg_no) const;

  std::unique_ptr<CShareAgent> agent;
  std::vector<Msg> msgs;
  std::function<void(CShareMsg*, void*, CShareMsg*)> on_msg;
};

// A sandbox with the endpoint registered and the adapter hooked in; records every event fired on
// the global processor and every log line of the three loggers.
class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CQXAgent& agent() { return CSingleton<CQXAgent>::Instance(); }
  CQXAgentAdapter& adapter() { return CSingleton<CQXAgentAdapter>::Instance(); }

  std::vector<FiredEvent> EventsOf(int id) const;
  // Log lines whose text contains |part|.
  std::vector<LogLine> LinesWith(const std::wstring& part) const;
  // Whether any log line, of any logger, contains |secret|.
  bool AnyLineContains(const std::wstring& secret) const;

  // Logs a game agent in through a real message of an in-process peer.
  void LoginGame(PeerAgent& game, unsigned int game_id, unsigned int svr, unsigned int role, unsigned int uid,
                 const std::string& account);

  std::unique_ptr<qxtest::Sandbox> sandbox_;
  std::vector<FiredEvent> events_;
  std::vector<LogLine> lines_;
  bool hook_adapter_ = true;
};

}  // namespace agenttest
