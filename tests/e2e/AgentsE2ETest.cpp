// The service's agents end to end: this test is the host (CQXAgent and CQXAgentAdapter in
// process, its loop pumped while it waits), and qxmain and samplegame run as real processes.
#include <dirent.h>
#include <unistd.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "BaseCore/Logger.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestClock.h"
#include "winport/MessageLoop.h"
#include "winport/Process.h"
#include "QXAgent/Protocol.h"

namespace {

using qxtest::ChildProcess;

// One event as the host saw it, with its payload copied so that tests can look at it after the
// handler has returned. For EVT_AGENT_MSG_RECEIVED the tests read wparam as the message number and
// lparam as the id of the sending agent.
struct Fired {
  int id;
  unsigned int wparam;
  long lparam;
  ProtoValue payload;
};

// The result of the conversion is not looked at, so callers recognize a line by the fields they
// find in it.
ProtoValue ParseLine(const std::string& line) {
  ProtoValue v;
  ProtoValueJsonConvertor::JsonStr2ProtoValue(line, v);
  return v;
}

// A line that is a JSON object whose "event" is |event|.
std::function<bool(const std::string&)> Event(const std::string& event) {
  // The name is captured by value, because the returned function is used after the argument is
  // gone.
  return [event](const std::string& line) { return ParseLine(line)["event"].bin() == event; };
}

std::string Peer(const char* name) { return qxtest::TestProgram(name); }

class AgentsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the loggers and agents, since the log files of the run are looked for in this
    // sandbox.
    sandbox_ = std::make_unique<qxtest::Sandbox>();
    CSingleton<TraceLogger>::Instance().SetEnabled(true);  // the dumps are read for secrets too
    CSingleton<ConsoleLogger>::Instance().SetObserver(
        [this](int, const std::wstring&, int, const std::wstring& text) { console_.push_back(text); });
    qx_event_process_.Register(QXEventProcessorImpl::kAnyEvent,
                               MakeQXSlot([this](int id, unsigned int w, long l, const ProtoValue& p) {
                                 // The event is recorded before the test's own hook runs, so a
                                 // hook that looks at fired_ already finds it.
                                 fired_.push_back(Fired{id, w, l, p});
                                 if (on_event_) on_event_(id, p);
                               }));
    // The agent comes before the adapter. If it fails, the fatal assertion leaves SetUp and the
    // test body is not run.
    ASSERT_TRUE(agent().Init(L"e2e service"));
    adapter().Init();
  }
  void TearDown() override {
    children_.clear();
    adapter().UnInit();
    adapter().Reset();
    adapter().SetCanForwardCmdToQXMain(false);
    agent().Reset();
    qx_event_process_.UnRegister(QXEventProcessorImpl::kAnyEvent);
    CSingleton<TraceLogger>::Instance().SetEnabled(false);
    // The observer and the event slot both captured this fixture, so they must be gone before it
    // is destroyed.
    CSingleton<ConsoleLogger>::Instance().SetObserver(nullptr);
    // Last, after the agents and loggers that worked inside the sandbox have been stopped.
    sandbox_.reset();
  }

  CQXAgent& agent() { return CSingleton<CQXAgent>::Instance(); }
  CQXAgentAdapter& adapter() { return CSingleton<CQXAgentAdapter>::Instance(); }

  ChildProcess& Start(const char* program, const std::vector<std::string>& args) {
    children_.push_back(std::make_unique<ChildProcess>());
    EXPECT_TRUE(children_.back()->Start(Peer(program), args));
    return *children_.back();
  }
  ChildProcess& StartWatch() {
    ChildProcess& watch = Start("qxmain", {"watch"});
    EXPECT_NE(watch.WaitForLine(Event("watching")), "");
    EXPECT_TRUE(Pump([&] { return agent().IsQXMainAgentExist(); }));
    return watch;
  }
  static bool Pump(const std::function<bool()>& done, uint32_t bound_ms = 15000) {
    return winport::MessageLoop::ForCurrentThread().RunUntil(done, bound_ms);
  }
  std::vector<Fired> EventsOf(int id) const {
    std::vector<Fired> out;
    for (const Fired& f : fired_) {
      if (f.id == id) out.push_back(f);
    }
    return out;
  }
  // Every log file of the run (this host's, the peers' and the agent library's), and every line
  // the peers printed, must be free of |secrets|.
  void ExpectNoSecretAnywhere(const std::vector<std::string>& secrets) {
    std::string logs = sandbox_->Sub("logs");
    DIR* dir = opendir(logs.c_str());
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      ++files;
      std::string bytes = qxtest::ReadFile(logs + "/" + name);
      for (const std::string& s : secrets) EXPECT_EQ(bytes.find(s), std::string::npos) << s << " in " << name;
    }
    closedir(dir);
    EXPECT_GT(files, 0);
    for (const auto& child : children_) {
      for (const std::string& line : child->Lines()) {
        for (const std::string& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << s << " printed: " << line;
      }
    }
    for (const std::wstring& line : console_) {
      for (const std::string& s : secrets) EXPECT_EQ(CodeConversion::t2utf8(line).find(s), std::string::npos);
    }
  }
  std::set<std::string> RecordNames() {
    std::set<std::string> names;
    for (const auto& [name, record] : adapter().GameAgents()) names.insert(name);
    return names;
  }
  static std::string GameName(const ChildProcess& game) {
    return kGameAgentNamePrefix + std::to_string(game.pid()) + kGameAgentNameSuffix;
  }

  std::unique_ptr<qxtest::Sandbox> sandbox_;
  // Every peer started through Start; held by pointer so that the references it handed out stay
  // good.
  std::vector<std::unique_ptr<ChildProcess>> children_;
  std::vector<Fired> fired_;
  std::vector<std::wstring> console_;
  // Optional hook with which a test answers events while the loop is running; empty unless the
  // test sets it.
  std::function<void(int, const ProtoValue&)> on_event_;
};

// Follows one sign-in through all parties: the one-shot command hands it to the watch, the host
// receives it and publishes the user, and a third agent that belongs to neither reads the values.
TEST_F(AgentsE2ETest, SignInThroughTheWatchPublishesTheUserToAThirdAgent) {
  ChildProcess& watch = StartWatch();
  ChildProcess& signin = Start("qxmain", {"signin", "--uid", "4242", "--account", "alice", "--state", "3"});
  EXPECT_EQ(signin.Finish(), 0);
  ProtoValue sent = ParseLine(signin.Lines().empty() ? "" : signin.Lines()[0]);
  EXPECT_EQ(sent["via"].bin(), "watch") << "the one-shot command handed its work to the watch";
  EXPECT_NE(sent["posted"].integer(), 0);

  // The listener does nothing, because this agent only looks up published values and never handles
  // a message.
  struct Reader : CShareAgentListener {} listener;
  CShareAgent third(CodeConversion::utf82t(kQXAgentCenterName), "third_agent", &listener, L"");
  ASSERT_EQ(third.status, 0);
  CShareValue v;
  // The host publishes from this thread's loop, so the value can appear only while it is pumped.
  // Just the uid is waited for; state and account are read right after it and must be there by
  // then.
  ASSERT_TRUE(Pump([&] { return third.GetValue(kSignedInUidValue, v) && v.ui32 == 4242; }));
  ASSERT_TRUE(third.GetValue(kSignedInStateValue, v));
  EXPECT_EQ(v.ui32, 3u);
  ASSERT_TRUE(third.GetValue(kSignedInAccountValue, v));
  // The text is taken by its length and not up to a NUL.
  EXPECT_EQ(std::string(v.str, v.str_len), "alice");

  // A second process cannot take the main client's name while the first holds it.
  ChildProcess& second = Start("qxmain", {"watch"});
  EXPECT_EQ(second.Finish(), 1);
  EXPECT_NE(ParseLine(second.Lines().empty() ? "" : second.Lines()[0])["status"].integer(), 0);
  EXPECT_NE(watch.WaitForLine(Event("duplicate")), "") << "the holder is told, and stays";

  ChildProcess& signout = Start("qxmain", {"signout"});
  EXPECT_EQ(signout.Finish(), 0);
  // After signing out the uid can still be read, but as 0.
  ASSERT_TRUE(Pump([&] { return third.GetValue(kSignedInUidValue, v) && v.ui32 == 0; }));
  EXPECT_TRUE(EventsOf(EVT_QXMAIN_GONE).empty()) << "the session goes on while the watch runs";
  EXPECT_TRUE(agent().IsQXMainAgentExist());
  // SIGTERM is the orderly way to end a peer, and exit code 0 shows that it was handled. A killed
  // process reports 128 plus the signal number.
  watch.Kill(SIGTERM);
  EXPECT_EQ(watch.Finish(), 0);
}

TEST_F(AgentsE2ETest, SendAwaitsTheHostsAnswerWithOrWithoutAWatch) {
  on_event_ = [this](int id, const ProtoValue& payload) {
    if (id == EVT_QXMAIN_JSON_MSG) adapter().OnQS2IForwardCmd(L"echo:" + payload["cmd"].string());
  };
  for (bool with_watch : {true, false}) {
    SCOPED_TRACE(with_watch ? "through the watch" : "direct");
    std::unique_ptr<ChildProcess> watch;
    if (with_watch) {
      watch = std::make_unique<ChildProcess>();
      ASSERT_TRUE(watch->Start(Peer("qxmain"), {"watch"}));
      ASSERT_NE(watch->WaitForLine(Event("watching")), "");
    }
    ChildProcess& send = Start("qxmain", {"send", R"({"cmd":"hello"})", "--await", "261", "--wait-ms", "10000"});
    EXPECT_EQ(send.Finish(), 0);
    ASSERT_EQ(send.Lines().size(), 2u);
    EXPECT_EQ(ParseLine(send.Lines()[0])["via"].bin(), with_watch ? "watch" : "direct");
    ProtoValue answer = ParseLine(send.Lines()[1]);
    EXPECT_EQ(answer["event"].bin(), "json");
    EXPECT_EQ(answer["json"]["ui32ProtocolNum"].integer(), QXMAIN_FORWARD_CMD);
    EXPECT_EQ(answer["json"]["cmd"].string(), L"echo:hello");
    if (watch) {
      EXPECT_NE(watch->WaitForLine([](const std::string& l) { return l.find("echo:hello") != std::string::npos; }), "")
          << "the watch prints every message it gets";
      watch->Kill(SIGTERM);
      EXPECT_EQ(watch->Finish(), 0);
    }
  }
  ChildProcess& nobody = Start("qxmain", {"send", R"({"cmd":"x"})", "--await", "999", "--wait-ms", "200"});
  EXPECT_EQ(nobody.Finish(), 3) << "an awaited answer that never comes";
}

TEST_F(AgentsE2ETest, GameGetsTheLoginOfItsTokenAndTheRecordsReachTheMainClient) {
  const std::string kToken = "rgt-5b1e7c0d-e2e";
  const std::string kDigest = "c4ca4238a0b923820dcc509a6f75849b";
  ProtoValue info;
  info["strAccount"] = L"alice";
  info["strPswMd5"] = CodeConversion::utf82t(kDigest);
  info["strTmpAccount"] = L"guest";
  info["strTmpPswMd5"] = L"c81e728d9d4c2f636f067f89cc14862c";
  RunGameTokenOwner owner;
  owner.game_client_id = 101;
  owner.game_dir = CodeConversion::utf82t(qxtest::TestBinDir());
  owner.process_names = {L"samplegame"};
  adapter().AddRunGameTokenInfo(CodeConversion::utf82t(kToken), RUN_GAME_TOKEN_ACCOUNT, info, owner);
  ChildProcess& watch = StartWatch();

  ChildProcess& game = Start("samplegame", {"--token", kToken, "--game-id", "10", "--svr-id", "1", "--role-id",
                                            "100", "--uid", "4242", "--account", "pre", "--across", "7", "700"});
  std::string answer = game.WaitForLine(Event("token_answer"));
  ASSERT_NE(answer, "");
  EXPECT_EQ(ParseLine(answer)["account"].string(), L"alice");
  EXPECT_NE(ParseLine(answer)["has_digest"].integer(), 0);
  EXPECT_TRUE(ParseLine(answer)["psw_type"].isInt()) << answer;  // shown: the kind of login, not a secret
  const std::string name = GameName(game);
  ASSERT_TRUE(Pump([&] {
    const auto& records = adapter().GameAgents();
    auto it = records.find(name);
    return it != records.end() && it->second.sAccount == L"alice";
  }));
  const CQXAgentAdapter::GameAgent& r = adapter().GameAgents().at(name);
  EXPECT_EQ(r.ui32Uid, 4242u);
  ASSERT_TRUE(Pump([&] { return adapter().GameAgents().at(name).ui32AcrossRoleId == 700; }));

  adapter().OnQS2IGameAgentInfo();
  std::string info_line = watch.WaitForLine(
      [](const std::string& l) { return ParseLine(l)["json"]["ui32ProtocolNum"].integer() == QXMAIN_GAME_AGENT_INFO; });
  ASSERT_NE(info_line, "");
  const ProtoValue items = ParseLine(info_line)["json"]["GameAgentInfo"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["agentName"].bin(), name);
  EXPECT_EQ(items[0]["sAccount"].string(), L"alice");
  EXPECT_EQ(items[0]["ui32GameId"].integer(), 10);
  EXPECT_EQ(items[0]["ui32GameSvrId"].integer(), 1);
  EXPECT_EQ(items[0]["ui32RoleId"].integer(), 100);
  EXPECT_EQ(items[0]["ui32Uid"].integer(), 4242);
  EXPECT_EQ(items[0]["ui32AcrossGameSvrId"].integer(), 7);
  EXPECT_EQ(items[0]["ui32AcrossRoleId"].integer(), 700);

  // A host that forwards the game's question to the main client: qxmain shows the token masked.
  ProtoValue question;
  question.append(CodeConversion::utf82t(kToken));
  EXPECT_TRUE(agent().ForwardMsgToQXMain(DM_G2I_RUN_GAME_TOKEN, name, question));
  std::string forwarded = watch.WaitForLine(Event("forward"));
  ASSERT_NE(forwarded, "");
  EXPECT_EQ(ParseLine(forwarded)["sender"].bin(), name);
  EXPECT_EQ(ParseLine(forwarded)["values"][0].string(), L"***");

  // Another process of the user read the token on the game's command line: replayed after the
  // game got its login, it gets nothing, like an unknown token.
  fired_.clear();
  ChildProcess& replay = Start("samplegame", {"--token", kToken, "--game-id", "10", "--account", "pre"});
  ASSERT_NE(replay.WaitForLine(Event("token_sent")), "");
  const std::string replay_name = GameName(replay);
  ASSERT_TRUE(Pump([&] {
    for (const Fired& f : EventsOf(EVT_AGENT_MSG_RECEIVED)) {
      if (f.wparam == DM_G2I_RUN_GAME_TOKEN && agent().GetAgentNameByAgtId(reinterpret_cast<void*>(f.lparam)) == replay_name) {
        return true;
      }
    }
    return false;
  })) << "the replayed token goes on to the host unanswered";
  EXPECT_TRUE(adapter().PutMsgToAssignGameName(0x8100, ProtoValue(), replay_name));
  ASSERT_NE(replay.WaitForLine([](const std::string& l) { return ParseLine(l)["msg_no"].integer() == 0x8100; }), "");
  for (const std::string& line : replay.Lines()) EXPECT_NE(ParseLine(line)["event"].bin(), "token_answer");
  replay.Kill(SIGTERM);
  EXPECT_EQ(replay.Finish(), 0);

  game.Kill(SIGTERM);
  EXPECT_EQ(game.Finish(), 0);
  EXPECT_TRUE(Pump([&] { return adapter().GameAgents().empty(); })) << "the game logged out as it ended";
  watch.Kill(SIGTERM);
  EXPECT_EQ(watch.Finish(), 0);
  ExpectNoSecretAnywhere({kToken, kDigest, "c81e728d9d4c2f636f067f89cc14862c"});
}

// A launcher hands its command line, token included, to the real game it starts from the game's
// folder: the real game is a program of the token's owner and gets the login; the same program
// run from another folder does not.
TEST_F(AgentsE2ETest, ALauncherHandsTheTokenToTheRealGame) {
  const std::string tag = std::to_string(getpid());
  const std::string game_dir = sandbox_->Sub("games/Star Saga");
  const std::string launcher = "Launcher" + tag;
  const std::string real = "RealGame" + tag + ".exe";
  ASSERT_TRUE(qxtest::MakeDirs(game_dir + "/bin"));
  std::filesystem::copy_file(Peer("samplegame"), game_dir + "/" + launcher);
  sandbox_->env().Set("LD_LIBRARY_PATH", qxtest::TestBinDir() + "/../lib");
  ProtoValue info;
  info["strAccount"] = L"alice";
  info["strPswMd5"] = L"c4ca4238a0b923820dcc509a6f75849b";
  RunGameTokenOwner owner;
  owner.game_client_id = 101;
  owner.game_dir = CodeConversion::utf82t(game_dir);
  owner.process_names = {CodeConversion::utf82t(launcher), CodeConversion::utf82t(real)};
  adapter().AddRunGameTokenInfo(L"rgt-handed-on", RUN_GAME_TOKEN_ACCOUNT, info, owner);

  // From another folder, the real game's name is not enough.
  const std::string elsewhere = sandbox_->Sub("elsewhere/" + real);
  ASSERT_TRUE(qxtest::MakeDirs(sandbox_->Sub("elsewhere")));
  std::filesystem::copy_file(Peer("samplegame"), elsewhere);
  children_.push_back(std::make_unique<ChildProcess>());
  ChildProcess& outsider = *children_.back();
  ASSERT_TRUE(outsider.Start(elsewhere, {"--token", "rgt-handed-on", "--account", "pre"}));
  ASSERT_NE(outsider.WaitForLine(Event("token_sent")), "");
  ASSERT_NE(outsider.WaitForLine(Event("need_login")), "");
  EXPECT_TRUE(adapter().PutMsgToAllGames(0x8100, ProtoValue(), false));
  ASSERT_NE(outsider.WaitForLine([](const std::string& l) { return ParseLine(l)["msg_no"].integer() == 0x8100; }), "");
  for (const std::string& line : outsider.Lines()) EXPECT_NE(ParseLine(line)["event"].bin(), "token_answer");
  EXPECT_NE(adapter().GetRunGameTokenInfo(L"rgt-handed-on"), nullptr) << "the refused token stays for the game";
  outsider.Kill(SIGTERM);
  outsider.Finish();

  // The launcher ends at once and the real game runs on as its orphan: it is ended by its name,
  // however the test ends.
  struct EndRealGame {
    std::wstring name, dir;
    ~EndRealGame() { winport::proc::StopMatching(name, dir, 2000); }
  } end_real_game{CodeConversion::utf82t(real), CodeConversion::utf82t(game_dir + "/bin")};
  children_.push_back(std::make_unique<ChildProcess>());
  ChildProcess& game = *children_.back();
  // "--launch-as=PATH" here, "--launch-as PATH" in the launch tests: the copy gets neither form.
  ASSERT_TRUE(game.Start(game_dir + "/" + launcher, {"--launch-as=" + game_dir + "/bin/" + real, "--token",
                                                      "rgt-handed-on", "--account", "pre", "--run-seconds", "30"}));
  const std::string answer = game.WaitForLine(Event("token_answer"));
  ASSERT_NE(answer, "") << "the real game got no login";
  EXPECT_EQ(ParseLine(answer)["account"].string(), L"alice");
  EXPECT_EQ(adapter().GetRunGameTokenInfo(L"rgt-handed-on"), nullptr);
  EXPECT_EQ(winport::proc::StopMatching(end_real_game.name, end_real_game.dir, 2000), 1);
  game.Finish();
}

TEST_F(AgentsE2ETest, TokenOfAnotherKindOrUnknownGetsNoAnswerAndReachesTheHost) {
  ProtoValue info;
  info["strAccount"] = L"alice";
  info["strPswMd5"] = L"eccbc87e4b5ce2fe28308fd9f2a7baf3";
  adapter().AddRunGameTokenInfo(L"rgt-other-kind", static_cast<RUN_GAME_TOKEN_TYPE>(2), info);
  ChildProcess& watch = StartWatch();
  for (const char* token : {"rgt-other-kind", "rgt-never-registered"}) {
    SCOPED_TRACE(token);
    fired_.clear();
    ChildProcess& game = Start("samplegame", {"--token", token, "--game-id", "10", "--account", "pre"});
    ASSERT_NE(game.WaitForLine(Event("token_sent")), "");
    const std::string name = GameName(game);
    auto token_events = [&] {
      int n = 0;
      for (const Fired& f : EventsOf(EVT_AGENT_MSG_RECEIVED)) {
        n += f.wparam == DM_G2I_RUN_GAME_TOKEN && agent().GetAgentNameByAgtId(reinterpret_cast<void*>(f.lparam)) == name;
      }
      return n;
    };
    ASSERT_TRUE(Pump([&] { return token_events() == 1; }));
    // Messages between two agents keep their order: once this marker is printed, an answer
    // would have been printed before it.
    EXPECT_TRUE(adapter().PutMsgToAssignGameName(0x8100, ProtoValue(), name));
    ASSERT_NE(game.WaitForLine([](const std::string& l) { return ParseLine(l)["msg_no"].integer() == 0x8100; }), "");
    for (const std::string& line : game.Lines()) EXPECT_NE(ParseLine(line)["event"].bin(), "token_answer");
    EXPECT_NE(game.WaitForLine(Event("need_login")), "") << "a game without record is asked to log in";
    game.Kill(SIGTERM);
    EXPECT_EQ(game.Finish(), 0);
  }
  watch.Kill(SIGTERM);
  watch.Finish();
  ExpectNoSecretAnywhere({"rgt-other-kind", "rgt-never-registered", "eccbc87e4b5ce2fe28308fd9f2a7baf3"});
}

// A process that is not the main client sends the main client's messages. None may have its
// effect: no event, no running timer and no published user, only the plain message passed on to
// the host.
TEST_F(AgentsE2ETest, MainClientMessageFromAnotherProcessNeverReachesTheChannel) {
  struct Reader : CShareAgentListener {} listener;
  CShareAgent third(CodeConversion::utf82t(kQXAgentCenterName), "third_agent", &listener, L"");
  ASSERT_EQ(third.status, 0);
  // Bodies with the main client's protocol numbers. The second would sign in user 666 if the host
  // took it for real, which is why the published uid is checked below.
  const char* poses[] = {
      R"({"ui32ProtocolNum":258})",
      R"({"ui32ProtocolNum":260,"state":1,"uid":666,"account":"mallory"})",
      R"({"ui32ProtocolNum":256,"cmd":"run"})",
  };
  for (const char* pose : poses) {
    SCOPED_TRACE(pose);
    fired_.clear();
    // A game process posts the main client's message, then its token question: messages
    // between two agents keep their order, so the host has seen the first once the second is in.
    ChildProcess& game = Start("samplegame", {"--main-json", pose, "--token", "rgt-marker"});
    ASSERT_NE(game.WaitForLine(Event("token_sent")), "");
    const std::string name = GameName(game);
    // Collects the payloads of one message number from this game alone, so the counts are not
    // disturbed by other senders.
    auto from_game = [&](unsigned int msg_no) {
      std::vector<ProtoValue> payloads;
      for (const Fired& f : EventsOf(EVT_AGENT_MSG_RECEIVED)) {
        if (f.wparam == msg_no && agent().GetAgentNameByAgtId(reinterpret_cast<void*>(f.lparam)) == name) {
          payloads.push_back(f.payload);
        }
      }
      return payloads;
    };
    ASSERT_TRUE(Pump([&] { return !from_game(DM_G2I_RUN_GAME_TOKEN).empty(); }));
    ASSERT_EQ(from_game(DM_I2QS_JSON).size(), 1u) << "it goes on to the host as an unclaimed message";
    // The host gets the text exactly as the game posted it, as the first element of the payload.
    EXPECT_EQ(from_game(DM_I2QS_JSON)[0][0].bin(), pose);
    EXPECT_TRUE(EventsOf(EVT_QXMAIN_GONE).empty());
    EXPECT_TRUE(EventsOf(EVT_QXMAIN_JSON_MSG).empty());
    // A message that was taken as the main client's would have started this timer, as the sign-ins
    // of the next test do.
    EXPECT_FALSE(adapter().IsQXMainAliveTimerRunning());
    CShareValue v;
    EXPECT_FALSE(third.GetValue(kSignedInUidValue, v)) << "no user was published";
    game.Kill(SIGTERM);
    EXPECT_EQ(game.Finish(), 0);
  }
  // The same message from the real main client is taken.
  fired_.clear();
  // The counterpart to the loop: the same kind of message from qxmain does fire the event. Without
  // it, the checks above could pass just because nothing works.
  ChildProcess& quit = Start("qxmain", {"quit"});
  EXPECT_EQ(quit.Finish(), 0);
  ASSERT_TRUE(Pump([&] { return !EventsOf(EVT_QXMAIN_GONE).empty(); }));
  // A message that was claimed as the main client's is not passed on a second time as an unclaimed
  // one.
  EXPECT_TRUE(EventsOf(EVT_AGENT_MSG_RECEIVED).empty());
}

// Covers both ways to lose the main client: a watch that dies without a goodbye, and a one-shot
// command that leaves once its work is done. In both the sign-in starts the alive timer, and the
// next ticks must find the client gone.
TEST_F(AgentsE2ETest, MainClientGoneFiresEvent655WithinTwoTicks) {
  struct Row {
    const char* what;
    bool kill_watch;  // else: a one-shot command without watch leaves
  } rows[] = {{"the watch is killed", true}, {"a one-shot command without watch leaves", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fired_.clear();
    // Drops what the row before left in the adapter, above all a timer that is still running.
    adapter().Reset();
    // The test moves the time itself, 1000 ms for each tick, so the result does not depend on how
    // fast the machine is.
    qxtest::ManualClockScope clock;
    if (row.kill_watch) {
      ChildProcess& watch = StartWatch();
      ChildProcess& signin = Start("qxmain", {"signin", "--uid", "1", "--account", "a"});
      EXPECT_EQ(signin.Finish(), 0);
      ASSERT_TRUE(Pump([&] { return adapter().IsQXMainAliveTimerRunning(); }));
      clock.Advance(1000);
      // One tick with the watch still alive must stay silent; this tells a working check from a
      // timer that always fires.
      winport::MessageLoop::ForCurrentThread().RunUntilIdle();
      EXPECT_TRUE(EventsOf(EVT_QXMAIN_GONE).empty());
      // SIGKILL gives the process no chance to sign off, so the host has to find out by itself.
      // The exit code is 128 + 9 = 137.
      watch.Kill(SIGKILL);
      EXPECT_EQ(watch.Finish(), 128 + SIGKILL);
    } else {
      ChildProcess& signin = Start("qxmain", {"signin", "--uid", "1", "--account", "a"});
      EXPECT_EQ(signin.Finish(), 0);
      EXPECT_EQ(ParseLine(signin.Lines().empty() ? "" : signin.Lines()[0])["via"].bin(), "direct");
      ASSERT_TRUE(adapter().IsQXMainAliveTimerRunning()) << "the message came before the command left";
    }
    // Stops at the first event and allows two ticks at most. The wait of 200 instead of the
    // default 15000 keeps a tick without an event short.
    for (int tick = 0; tick < 2 && EventsOf(EVT_QXMAIN_GONE).empty(); ++tick) {
      clock.Advance(1000);
      Pump([&] { return !EventsOf(EVT_QXMAIN_GONE).empty(); }, 200);
    }
    // Exactly one: neither a miss nor a repeat on the second tick is accepted.
    EXPECT_EQ(EventsOf(EVT_QXMAIN_GONE).size(), 1u);
  }
}

// Starts three games, posts by each kind of address and compares the set of games that got the
// message with the expected one, so a missing and a surplus delivery both fail.
TEST_F(AgentsE2ETest, RoutingReachesExactlyTheRightGameProcesses) {
  struct GameSpec {
    const char* game_id;
    const char* svr;
    // The values overlap on purpose: two games share game id 10 and two share server 1, so a route
    // that ignores part of its address reaches the wrong set. The uid is 9 for all three.
    const char* role;
  } specs[] = {{"10", "1", "1"}, {"10", "2", "2"}, {"20", "1", "3"}};
  std::vector<ChildProcess*> games;
  for (const GameSpec& s : specs) {
    ChildProcess& g = Start("samplegame", {"--game-id", s.game_id, "--svr-id", s.svr, "--role-id", s.role, "--uid",
                                           "9", "--account", "p"});
    ASSERT_NE(g.WaitForLine(Event("registered")), "");
    games.push_back(&g);
  }
  // Routing goes by the adapter's records, and a game that has only registered has none yet. The
  // games are asked to log in, and the test waits until all three are recorded.
  EXPECT_TRUE(adapter().PostAllGameToLogin());
  ASSERT_TRUE(Pump([&] { return adapter().GameAgents().size() == 3; }));
  // The route to the user's own games compares with this uid; it equals the one the games were
  // started with.
  adapter().SetSelfUid(9);

  // Each row posts one message number; a marker to every game afterwards tells when the posts have
  // all arrived (a game prints messages in the order they came).
  struct Row {
    // The numbers in reached are positions in games. Every row has its own message number, because
    // the lines of a game pile up over the rows.
    const char* what;
    unsigned int msg_no;
    std::function<void()> route;
    std::set<int> reached;
  } rows[] = {
      {"a game id's games", 0x8110, [&] { adapter().PutMsgToAssignGameId(0x8110, ProtoValue(), 10); }, {0, 1}},
      {"one game by server and role", 0x8111, [&] { adapter().PutMsgToGame(0x8111, ProtoValue(), 10, 2, 2); }, {1}},
      {"every game", 0x8112, [&] { adapter().PutMsgToAllGames(0x8112, ProtoValue(), false); }, {0, 1, 2}},
      {"by process number", 0x8113, [&] { adapter().PutMsgToGameProcess(0x8113, ProtoValue(), games[2]->pid()); }, {2}},
      {"the user's games", 0x8114, [&] { adapter().PutMsgToMyGames(0x8114, ProtoValue()); }, {0, 1, 2}},
  };
  unsigned int marker = 0x8200;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.route();
    // Raised before use, so the rows get 0x8201 to 0x8205. A marker left over from an earlier row
    // can therefore not end the wait too early.
    ++marker;
    adapter().PutMsgToAllGames(static_cast<int>(marker), ProtoValue(), false);
    std::set<int> reached;
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(games[i]->WaitForLine([&](const std::string& l) { return ParseLine(l)["msg_no"].integer() == marker; }), "");
      // Searched only after the marker was seen, so the lack of the message means that it was not
      // sent here and not that it is still on its way.
      for (const std::string& l : games[i]->Lines()) {
        if (ParseLine(l)["msg_no"].integer() == row.msg_no) reached.insert(i);
      }
    }
    EXPECT_EQ(reached, row.reached);
  }
  for (ChildProcess* g : games) {
    g->Kill(SIGTERM);
    EXPECT_EQ(g->Finish(), 0);
  }
  EXPECT_TRUE(Pump([&] { return adapter().GameAgents().empty(); }));
}

// A killed game never logs out: its record goes with its agent, at the alive check's next tick.
TEST_F(AgentsE2ETest, AKilledGamesRecordIsGone) {
  ChildProcess& game = Start("samplegame", {"--game-id", "5", "--svr-id", "1", "--role-id", "2", "--account", "p"});
  ASSERT_NE(game.WaitForLine(Event("registered")), "");
  EXPECT_TRUE(adapter().PostAllGameToLogin());
  ASSERT_TRUE(Pump([&] { return adapter().GameAgents().size() == 1; }));
  adapter().StartTimerCheckQXMainAlive();
  game.Kill(SIGKILL);
  EXPECT_EQ(game.Finish(), 128 + SIGKILL);
  EXPECT_TRUE(Pump([&] { return adapter().GameAgents().empty(); }, 5000));
  for (const std::string& line : game.Lines()) EXPECT_NE(ParseLine(line)["event"].bin(), "logout");
}

TEST_F(AgentsE2ETest, GameRunsForItsTimeAndPeersExplainThemselves) {
  ChildProcess& game = Start("samplegame", {"--run-seconds", "1", "--game-id", "5", "--account", "p"});
  ASSERT_NE(game.WaitForLine(Event("registered")), "");
  // The game must be recorded while it still runs, so that its disappearance afterwards shows a
  // logout.
  EXPECT_TRUE(adapter().PostAllGameToLogin());
  ASSERT_TRUE(Pump([&] { return adapter().GameAgents().size() == 1; }));
  // No signal is sent: the game ends by itself when its second is over, and with code 0.
  EXPECT_EQ(game.Finish(), 0);
  EXPECT_TRUE(Pump([&] { return adapter().GameAgents().empty(); }));
  // The process is gone by now; the line is found among the output already collected.
  EXPECT_NE(game.WaitForLine(Event("logout")), "");

  // The exit codes are the peers' contract with scripts: 0 when help was asked for, 2 when the
  // arguments are wrong, be it a bad number, a body that is not an object or an unknown command.
  struct Row {
    const char* program;
    std::vector<std::string> args;
    int code;
  } rows[] = {
      {"qxmain", {"--help"}, 0},          {"qxmain", {"signin", "--help"}, 0},
      {"samplegame", {"--help"}, 0},      {"qxmain", {"signin", "--uid", "x"}, 2},
      {"samplegame", {"--uid", "-1"}, 2}, {"qxmain", {"send", "[1]"}, 2},
      {"qxmain", {"nonsense"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program) + " " + (row.args.empty() ? "" : row.args[0]));
    ChildProcess& p = Start(row.program, row.args);
    EXPECT_EQ(p.Finish(), row.code);
    // Help that ends with 0 but prints nothing would be of no use, so some output is required.
    if (row.code == 0) {
      EXPECT_FALSE(p.Lines().empty());
    }
  }
}

}  // namespace
