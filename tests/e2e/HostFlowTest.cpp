// The service as the host of the whole library, with every program real: qxservice, "qxmain
// watch" and qxmain commands as the main client, samplegame as games (and as a repair tool), and
// sampleserver as the platform's servers (game list, update lists, gray server). Covered: messages
// between the main client and games, the gray release, repair tools, the games the list shows, a
// main client that dies before it said anything, and a start whose program dies at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "QXCommonLib/JsonConvertor.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SamplePlatform.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "QXAgent/Protocol.h"
#include "frame/Events.h"

namespace {

using e2e::Platform;
using qxtest::ChildProcess;

constexpr char kDigest[] = "5f4dcc3b5aa765d61d8327deb882cf99";

ProtoValue Parse(const std::string& line) {
  ProtoValue v;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(line, v)) return ProtoValue();
  return v;
}

unsigned int Uint(const ProtoValue& v) { return static_cast<unsigned int>(v); }

// A line of "qxmain watch" carrying a service message with that protocol (and matching |more|).
std::function<bool(const std::string&)> ServiceMessage(unsigned int protocol,
                                                       std::function<bool(const ProtoValue&)> more = nullptr) {
  return [protocol, more](const std::string& text) {
    const ProtoValue line = Parse(text);
    return line["event"].bin() == "json" && Uint(line["json"]["ui32ProtocolNum"]) == protocol &&
           (!more || more(line["json"]));
  };
}

// A notification of event |id| for |game| (and matching |more|).
std::function<bool(const std::string&)> Notification(int id, unsigned int game,
                                                     std::function<bool(const ProtoValue&)> more = nullptr) {
  return ServiceMessage(QS_HOST_EVENT, [=](const ProtoValue& m) {
    return m["event"].integer() == id && Uint(m["lparam"]) == game && (!more || more(m));
  });
}

// |match| for the lines after the first |skip| ones.
std::function<bool(const std::string&)> After(size_t skip, std::function<bool(const std::string&)> match) {
  auto offered = std::make_shared<size_t>(0);
  return [=](const std::string& line) { return (*offered)++ >= skip && match(line); };
}

std::function<bool(const std::string&)> Event(const std::string& event) {
  return [event](const std::string& line) { return Parse(line)["event"].bin() == event; };
}

// A game's line for message |msg_no|.
std::function<bool(const std::string&)> Received(unsigned int msg_no) {
  return [msg_no](const std::string& line) {
    const ProtoValue v = Parse(line);
    return v["event"].bin() == "msg" && Uint(v["msg_no"]) == msg_no;
  };
}

size_t CountLines(const ChildProcess& child, const std::function<bool(const std::string&)>& match) {
  size_t n = 0;
  for (const std::string& l : child.Lines()) n += match(l) ? 1 : 0;
  return n;
}

class HostFlowTest : public ::testing::Test {
 protected:
  ~HostFlowTest() override { qxtest::SamplePlatform::Release(sandbox_.root()); }

  // The sample platform below the sandbox, served by a sampleserver with |rules|; Star Saga takes
  // part in the gray release (gate "starsaga") and has a repair tool. |more| is added to the
  // list's "extData" (a settings section).
  void LayOut(const std::vector<std::string>& rules = {}, const std::string& more = "") {
    prefix_ = "qxhost" + std::to_string(getpid()) + "_";
    site_ = sandbox_.Sub("site");
    ASSERT_TRUE(qxtest::MakeDirs(site_));
    std::vector<std::string> args = {"--root", site_, "--until-stdin-closes"};
    for (const std::string& r : rules) {
      args.push_back("--rule");
      args.push_back(r);
    }
    ASSERT_TRUE(server_.Start(Platform::Program("sampleserver"), args,
                              qxtest::ChildOptions::StderrTo(sandbox_.Sub("server.log"))));
    const ProtoValue ports = Parse(server_.NextLine());
    ASSERT_GT(Uint(ports["port"]), 0u);
    base_ = "http://127.0.0.1:" + std::to_string(Uint(ports["port"]));
    const std::string refused = "http://127.0.0.1:" + std::to_string(Uint(ports["refused_port"])) + "/update/";
    ASSERT_TRUE(qxtest::SamplePlatform::LayOut(sandbox_.root(), prefix_, base_ + "/update/", refused));
    for (const auto& [path, body] : qxtest::SamplePlatform::ServerFiles(prefix_)) {
      ASSERT_TRUE(qxtest::WriteFile(site_ + path, body));
    }
    // Star Saga's newest patch is a gray one; its list of games and the gray answers.
    ASSERT_TRUE(qxtest::WriteFile(site_ + "/update/101",
                                  "2.4.1 main -url:p/2.4.1\n2.5.0 main -url:p/2.5.0\n2.6.0 main -url:p/2.6.0 -gray:1\n"));
    ASSERT_TRUE(qxtest::WriteFile(site_ + "/gamelist.json", GameList(more)));
    ASSERT_TRUE(qxtest::WriteFile(site_ + "/gray/requestGray/starsaga.7", "{\"grant\":1,\"gray_id\":42}"));
    ASSERT_TRUE(qxtest::WriteFile(site_ + "/gray/requestGray/index", "{\"grant\":0}"));
    ASSERT_TRUE(qxtest::WriteFile(site_ + "/gray/updateResult", "{\"result\":0}"));
    sandbox_.env().Set("QX_GAME_INFO_URL", base_ + "/gamelist.json");
    sandbox_.env().Set("QX_GRAY_SERVERS", base_ + "/gray");
    ASSERT_TRUE(qxtest::SamplePlatform::UseSamplePrograms(sandbox_.root(), prefix_, qxtest::TestBinDir()));
    sandbox_.env().Set("LD_LIBRARY_PATH", qxtest::TestBinDir() + "/../lib");
    sandbox_.env().Set("QX_GAMESTARTER_IDLE_MS", "3000");
  }

  std::string GameList(const std::string& more) const {
    const std::string p = prefix_;
    auto game = [&](int id, const char* name, const char* exe, const char* updater, const std::string& extra) {
      return "{\"Id\": " + std::to_string(id) + ", \"GameId\": " + std::to_string(9000 + id) + ", \"Name\": \"" +
             name + "\", \"Process\": \"" + p + exe + "\", \"OldUpdater\": \"" + updater + "\"" + extra + "}";
    };
    std::string river = ", \"ForceGameStarterName\": \"gamestarter\"";
    if (geteuid() == 0) river += ", \"ForceRunAsAdminOSList\": \"10\"";
    const std::string star = ", \"HttpGray\": 1, \"Gate\": \"starsaga\", \"RepairProcess\": \"" + p +
                             "repair.exe\", \"CheckRepairProgress\": 1";
    return "{\"extData\": {" + (more.empty() ? "" : more + ", ") + "\"games\": [" +
           game(101, "Star Saga", "star.exe", "ssupdate.exe", star) + ", " +
           game(102, "River Tale", "river.exe", "rtlaunch.exe", river) + ", " +
           game(103, "Iron Peak", "iron.exe", "ipupdate.exe", "") + ", " +
           game(104, "Moon Gate", "moon.exe", "mgupdate.exe", "") + "]}}";
  }

  std::string StarDir() const { return sandbox_.Sub("drives/d:/Games/StarSaga"); }
  std::string IronDir() const { return sandbox_.Sub("drives/c:/games/IronPeak"); }

  // "qxmain watch" first, so that it sees the service finish its start.
  void BringUp() {
    ASSERT_TRUE(watch_.Start(Platform::Program("qxmain"), {"watch"}));
    ASSERT_FALSE(watch_.WaitForLine(Event("watching")).empty());
    StartService();
    ASSERT_FALSE(watch_.WaitForLine(ServiceMessage(QXMAIN_QS_START_FINISH)).empty()) << "no start-finish message";
  }

  void StartService() {
    ASSERT_TRUE(service_.Start(Platform::Program("qxservice"), {"--foreground"}));
  }

  // Runs "qxmain ARGS" to its end, with |input| on its standard input; its answer from the service
  // (the "json" line), null without.
  ProtoValue Qxmain(const std::vector<std::string>& args, int* exit_code = nullptr, const std::string& input = "") {
    ChildProcess child;
    EXPECT_TRUE(child.Start(Platform::Program("qxmain"), args));
    if (!input.empty()) {
      EXPECT_TRUE(child.WriteInput(input));
    }
    const int code = child.Finish();
    if (exit_code) *exit_code = code;
    for (const std::string& text : child.Lines()) {
      const ProtoValue line = Parse(text);
      if (line["event"].bin() == "json") return line["json"];
    }
    return ProtoValue();
  }

  // "qxmain run ID" with the user's digest (on standard input) and, when given, the game's further
  // arguments.
  ProtoValue Run(const std::string& id, const std::string& game_args = "") {
    std::vector<std::string> args = {"run", id, "--psw-md5-stdin"};
    if (!game_args.empty()) {
      args.push_back("--args");
      args.push_back(game_args);
    }
    return Qxmain(args, nullptr, std::string(kDigest) + "\n");
  }

  void SignIn(const char* uid, const char* account) {
    int code = -1;
    Qxmain({"signin", "--uid", uid, "--account", account}, &code);
    EXPECT_EQ(code, 0);
  }

  // The description of one game in the answer to "games"; null when it is not listed.
  ProtoValue GameOf(unsigned int id) {
    const ProtoValue games = Qxmain({"games"})["result"];
    for (size_t i = 0; i < games.size(); ++i) {
      if (Uint(games.at(i)["game_client_id"]) == id) return games.at(i);
    }
    return ProtoValue();
  }

  // Whether the service's log shows |text| within a bound.
  bool LogShows(const std::string& text) {
    return winport::MessageLoop::ForCurrentThread().RunUntil(
        [&] { return Logs().find(text) != std::string::npos; }, 10000);
  }
  std::string Logs() const { return qxtest::ReadFile(sandbox_.Sub("logs/qxservice.log")); }

  void QuitCleanly() {
    int code = -1;
    Qxmain({"quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(service_.Finish(10000), 0);
    watch_.Kill(SIGTERM);
    watch_.Finish();
  }

  // A samplegame started by the test, as a game the service did not launch.
  ChildProcess& Game(const std::vector<std::string>& args) {
    games_.push_back(std::make_unique<ChildProcess>());
    EXPECT_TRUE(games_.back()->Start(Platform::Program("samplegame"), args));
    return *games_.back();
  }

  qxtest::Sandbox sandbox_;
  std::string prefix_;
  std::string site_;
  std::string base_;
  ChildProcess server_;
  ChildProcess watch_;
  ChildProcess service_;
  std::vector<std::unique_ptr<ChildProcess>> games_;
};

TEST_F(HostFlowTest, MessagesReachExactlyTheirGamesAndGamesReachTheMainClient) {
  LayOut();
  BringUp();
  SignIn("7", "alice");
  // Two games of two users and game ids; the first has something to say to the main client, the
  // second is asked to log in by the main client.
  ChildProcess& mine = Game({"--game-id", "9101", "--svr-id", "1", "--role-id", "11", "--uid", "7", "--account",
                             "alice", "--to-main", "33024", "hello main"});
  ChildProcess& other =
      Game({"--game-id", "9103", "--svr-id", "2", "--role-id", "22", "--uid", "8", "--account", "bob"});
  ASSERT_FALSE(other.WaitForLine(Event("registered")).empty());
  ASSERT_FALSE(mine.WaitForLine(Event("login")).empty()) << "the unknown game was not asked to log in";
  EXPECT_EQ(Qxmain({"games-login"})["result"]["delivered"].integer(), 1);
  ASSERT_FALSE(other.WaitForLine(Event("login")).empty());
  const std::string mine_name = kGameAgentNamePrefix + std::to_string(mine.pid()) + kGameAgentNameSuffix;
  const std::string other_name = kGameAgentNamePrefix + std::to_string(other.pid()) + kGameAgentNameSuffix;
  ASSERT_TRUE(LogShows("agent:" + mine_name));
  ASSERT_TRUE(LogShows("agent:" + other_name));

  // The game's message reached the main client, forwarded with its sender.
  const std::string forwarded = watch_.WaitForLine([](const std::string& l) {
    const ProtoValue v = Parse(l);
    return v["event"].bin() == "forward" && Uint(v["msg_no"]) == 33024;
  });
  ASSERT_FALSE(forwarded.empty()) << "the game's message did not reach qxmain watch";
  EXPECT_EQ(Parse(forwarded)["sender"].bin(), mine_name);
  EXPECT_EQ(Parse(forwarded)["values"].at(0).bin(), "hello main");

  // Each row routes one number; a marker to every game afterwards tells when all have arrived.
  const struct {
    std::vector<std::string> args;
    unsigned int msg_no;
    bool to_mine, to_other;
  } kRows[] = {
      {{"to-game", "--game", "9101", "--svr", "1", "--role", "11", "--msg-no", "0x8110", "5", "five"}, 0x8110, true, false},
      {{"to-game", "--all-of", "9103", "--msg-no", "0x8111"}, 0x8111, false, true},
      {{"to-game", "--agent", other_name, "--msg-no", "0x8112"}, 0x8112, false, true},
      {{"to-game", "--process", std::to_string(mine.pid()), "--msg-no", "0x8113"}, 0x8113, true, false},
      {{"to-my-games", "--msg-no", "0x8114"}, 0x8114, true, false},
      {{"to-all-games", "--msg-no", "0x8115"}, 0x8115, true, true},
  };
  unsigned int marker = 0x8200;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const ProtoValue answer = Qxmain(row.args);
    EXPECT_EQ(answer["ok"].integer(), 1) << answer["error"].bin();
    ++marker;
    ASSERT_EQ(Qxmain({"to-all-games", "--msg-no", std::to_string(marker)})["ok"].integer(), 1);
    for (ChildProcess* g : {&mine, &other}) ASSERT_FALSE(g->WaitForLine(Received(marker)).empty());
    EXPECT_EQ(CountLines(mine, Received(row.msg_no)), row.to_mine ? 1u : 0u);
    EXPECT_EQ(CountLines(other, Received(row.msg_no)), row.to_other ? 1u : 0u);
  }
  // The values came as they were given: a number and a text.
  const ProtoValue first = Parse(mine.WaitForLine(Received(0x8110)));
  EXPECT_EQ(Uint(first["values"].at(0)), 5u);
  EXPECT_EQ(first["values"].at(1).bin(), "five");
  EXPECT_EQ(Parse(mine.WaitForLine(Received(0x8110)))["sender"].bin(), kQXServiceAgentName);

  // A game of the user that was killed gets nothing, and its record is gone: a later process of
  // the same agent name is asked to log in again.
  const pid_t killed = mine.pid();
  mine.Kill(SIGKILL);
  mine.Finish();
  EXPECT_EQ(Qxmain({"to-my-games", "--msg-no", "0x8116"})["result"]["delivered"].integer(), 0);
  EXPECT_EQ(Qxmain({"to-game", "--game", "9101", "--svr", "1", "--role", "11", "--msg-no", "0x8117"})["ok"].integer(), 1);
  ChildProcess& again = Game({"--agent-number", std::to_string(killed), "--game-id", "9101", "--uid", "7",
                              "--account", "alice", "--to-main", "33025", "back"});
  EXPECT_FALSE(again.WaitForLine(Event("need_login")).empty()) << "the record of the killed game is still there";
  EXPECT_EQ(CountLines(again, Received(0x8116)) + CountLines(again, Received(0x8117)), 0u);
  EXPECT_EQ(CountLines(other, Received(0x8116)), 0u);

  // The main client's routing refuses numbers of the game protocol and malformed values.
  int code = -1;
  EXPECT_EQ(Qxmain({"to-all-games", "--msg-no", "0x8008", "x"}, &code)["error"].bin(),
            "msg_no is a number of the game protocol");
  EXPECT_EQ(code, 4);
  EXPECT_EQ(Qxmain({"to-all-games", "--msg-no", "7"})["error"].bin(),
            "msg_no must be a game message number (0x8000 to 0xffff)");
  Qxmain({"to-game", "--msg-no", "0x8110"}, &code);
  EXPECT_EQ(code, 2);

  for (auto& g : games_) {
    if (g->running()) g->Kill(SIGTERM);
    g->Finish();
  }
  QuitCleanly();
}

TEST_F(HostFlowTest, AUserInTheGrayReleaseGetsTheGrayVersionAndTheServerHearsTheFinish) {
  LayOut();
  BringUp();
  // Nobody signed in yet: the first ask goes with uid 0, outside the release.
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_UPDATE_LIST_RESULT, 101)).empty());
  const std::string outside = watch_.WaitForLine(Notification(EVT_GAME_GRAY_INFO_RESULT, 101));
  ASSERT_FALSE(outside.empty()) << "the gray server was not asked after the update list";
  EXPECT_EQ(Parse(outside)["json"]["data"]["grant"].integer(), 0);
  EXPECT_EQ(GameOf(101)["latest_version"].string(), L"2.5.0");

  // User 7 is in the release: asked again at the sign-in, granted, and the next check has it.
  size_t seen = watch_.Lines().size();
  SignIn("7", "alice");
  const std::string granted = watch_.WaitForLine(After(seen, Notification(EVT_GAME_GRAY_INFO_RESULT, 101)));
  ASSERT_FALSE(granted.empty()) << "no gray answer after the sign-in";
  EXPECT_EQ(Parse(granted)["json"]["data"]["gray_id"].integer(), 42);
  EXPECT_EQ(GameOf(101)["http_gray"].integer(), 1);
  seen = watch_.Lines().size();
  EXPECT_EQ(Qxmain({"update", "101"})["ok"].integer(), 1);
  const std::string result = watch_.WaitForLine(After(seen, Notification(EVT_UPDATE_LIST_RESULT, 101)));
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(Parse(result)["json"]["data"]["latest_version"].string(), L"2.6.0");

  // The finish report reaches the server with the gray id.
  const ProtoValue finish = Qxmain({"gray-finish", "101"});
  EXPECT_EQ(finish["ok"].integer(), 1) << finish["error"].bin();
  EXPECT_EQ(finish["result"]["gray_id"].integer(), 42);
  ASSERT_TRUE(LogShows("NotifyHttpGrayFinish url:"));
  const std::regex report("GET /gray\\?act=updateResult&gray_id=42&mac=[0-9A-F]{12}&uid=0 -> 200");
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return std::regex_search(qxtest::ReadFile(sandbox_.Sub("server.log")), report); }, 10000))
      << qxtest::ReadFile(sandbox_.Sub("server.log"));

  // User 8 is not: the grant of user 7 goes with the sign-in, the check stays at the normal
  // version, and the gray server says no to this user.
  SignIn("8", "bob");
  EXPECT_EQ(GameOf(101)["http_gray"].integer(), 0);
  seen = watch_.Lines().size();
  EXPECT_EQ(Qxmain({"update", "101"})["ok"].integer(), 1);
  const std::string normal = watch_.WaitForLine(After(seen, Notification(EVT_UPDATE_LIST_RESULT, 101)));
  ASSERT_FALSE(normal.empty());
  EXPECT_EQ(Parse(normal)["json"]["data"]["latest_version"].string(), L"2.5.0");
  const std::string refused = watch_.WaitForLine(After(seen, Notification(EVT_GAME_GRAY_INFO_RESULT, 101)));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(Parse(refused)["json"]["data"]["grant"].integer(), 0);
  EXPECT_EQ(GameOf(101)["http_gray"].integer(), 0);
  int code = -1;
  EXPECT_EQ(Qxmain({"gray-finish", "101"}, &code)["error"].bin(), "the game has no gray grant");
  EXPECT_EQ(code, 4);
  QuitCleanly();
}

TEST_F(HostFlowTest, AStallingGrayServerEndsInTheNullAnswerWhileCommandsAreServed) {
  LayOut({"/gray?act=requestGray stall"});
  BringUp();
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_UPDATE_LIST_RESULT, 101)).empty());
  ASSERT_TRUE(LogShows("GetGameGrayInfo url:"));
  // Answered while the query hangs: the answer comes before the time-out's notification.
  EXPECT_EQ(Qxmain({"games"})["ok"].integer(), 1);
  const size_t answered = watch_.Lines().size();
  const std::string timed_out = watch_.WaitForLine(Notification(EVT_GAME_GRAY_INFO_RESULT, 101), 10000);
  ASSERT_FALSE(timed_out.empty()) << "the stalled gray query did not end";
  EXPECT_TRUE(Parse(timed_out)["json"]["data"].isNull()) << timed_out;
  size_t at = 0;
  while (at < watch_.Lines().size() && watch_.Lines()[at] != timed_out) ++at;
  EXPECT_GE(at, answered - 1);
  EXPECT_NE(Logs().find("获取灰度资格信息超时 101"), std::string::npos);
  EXPECT_EQ(GameOf(101)["http_gray"].integer(), 0);
  QuitCleanly();
}

TEST_F(HostFlowTest, RepairToolsAreFoundOrStartedCountedAndTheirEndFires529Once) {
  LayOut();
  const std::string tool = StarDir() + "/" + prefix_ + "repair.exe";
  std::filesystem::copy_file(qxtest::TestProgram("samplegame"), tool,
                             std::filesystem::copy_options::overwrite_existing);
  // A repair tool that runs already when the service starts.
  ChildProcess early;
  ASSERT_TRUE(early.Start(tool, {}));
  ASSERT_FALSE(early.WaitForLine(Event("registered")).empty());
  BringUp();
  SignIn("7", "alice");
  ProtoValue star = GameOf(101);
  EXPECT_EQ(star["repairing"].integer(), 1);
  EXPECT_EQ(star["installed"].integer(), 1);
  EXPECT_EQ(Run("101")["error"].bin(), "the game's repair tool runs");
  EXPECT_EQ(Qxmain({"update", "101"})["error"].bin(), "the game's repair tool runs");
  early.Kill(SIGTERM);
  early.Finish();
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_REPAIR_PROCESS_QUIT, 101), 10000).empty()) << "no end of the running repair tool";
  EXPECT_EQ(GameOf(101)["repairing"].integer(), 0);

  // Started by the host command, in the game's folder.
  const ProtoValue started = Qxmain({"repair", "101"});
  ASSERT_EQ(started["ok"].integer(), 1) << started["error"].bin();
  EXPECT_EQ(started["result"]["repair_running"].integer(), 1);
  EXPECT_EQ(started["result"]["already_running"].integer(), 0);
  EXPECT_EQ(GameOf(101)["repairing"].integer(), 1);
  pid_t pid = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == tool) {
      pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    }
  }
  ASSERT_GT(pid, 0) << "the repair tool does not run";
  const size_t seen = watch_.Lines().size();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_FALSE(watch_.WaitForLine(After(seen, Notification(EVT_REPAIR_PROCESS_QUIT, 101)), 10000).empty());
  // The run goes on meanwhile: the game is usable again, and each end fired once.
  ProtoValue run = Run("101", "--run-seconds 6");
  EXPECT_EQ(run["ok"].integer(), 1) << run["error"].bin();
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_PROCESS_QUIT, 101), 15000).empty());
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_PROCESS_QUIT, 101, [](const ProtoValue& m) { return Uint(m["wparam"]) == 0; }),
                                  15000).empty());
  EXPECT_EQ(CountLines(watch_, Notification(EVT_REPAIR_PROCESS_QUIT, 101)), 2u);
  EXPECT_EQ(Qxmain({"repair", "103"})["error"].bin(), "the game has no repair tool");
  QuitCleanly();
}

TEST_F(HostFlowTest, TheListsShownGamesAreKeptUnlessTheConfigurationIgnoresThem) {
  const struct {
    const char* test_app;
    std::vector<unsigned int> games;
  } kRows[] = {
      {"", {101, 103}},
      {"[Debug]\r\nIgnoreCanShowGameList=1\r\n", {101, 102, 103, 104}},
  };
  LayOut({}, "\"MoreGame\": {\"CanShowGameList\": \"101;103\"}");
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.test_app);
    ASSERT_TRUE(qxtest::WriteFile(sandbox_.Sub("main/test_app.ini"), row.test_app));
    ASSERT_TRUE(qxtest::WriteFile(sandbox_.Sub("logs/qxservice.log"), ""));
    ChildProcess service;
    ASSERT_TRUE(service.Start(Platform::Program("qxservice"), {"--foreground"}));
    ASSERT_TRUE(LogShows("first game list handled"));
    // A main client only for this command: the service ends once it has left.
    const ProtoValue games = Qxmain({"games"})["result"];
    std::vector<unsigned int> ids;
    for (size_t i = 0; i < games.size(); ++i) ids.push_back(Uint(games.at(i)["game_client_id"]));
    EXPECT_EQ(ids, row.games);
    EXPECT_EQ(service.Finish(10000), 0);
  }
}

TEST_F(HostFlowTest, AMainClientKilledBeforeItSaidAnythingStillEndsTheService) {
  LayOut();
  BringUp();  // the watch only listened: it never sent a message
  watch_.Kill(SIGKILL);
  watch_.Finish();
  EXPECT_EQ(service_.Finish(8000), 0) << "the service outlived its main client";
  EXPECT_NE(Logs().find("检测到QXMain不存在"), std::string::npos);
}

TEST_F(HostFlowTest, AStartWhoseProgramDiesAtOnceIsAFailedStart) {
  LayOut();
  // Iron Peak's program ends at once as a program without its libraries does (status 127); it
  // keeps the arguments it got, so that the test can ask with its token afterwards.
  const std::string iron = IronDir() + "/" + prefix_ + "iron.exe";
  ASSERT_TRUE(qxtest::WriteFile(iron, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.txt\"\nexit 127\n"));
  ASSERT_EQ(chmod(iron.c_str(), 0755), 0);
  BringUp();
  SignIn("7", "alice");
  const ProtoValue answer = Run("103");
  EXPECT_EQ(answer["ok"].integer(), 1);
  EXPECT_EQ(answer["result"]["via"].bin(), "direct");
  const std::string failed = watch_.WaitForLine(ServiceMessage(QXMAIN_RUN_GAME_RESULT), 10000);
  ASSERT_FALSE(failed.empty()) << "the failed start was not reported";
  const ProtoValue result = Parse(failed)["json"]["runGameResult"];
  EXPECT_EQ(Uint(result["ui32ProcessGameClientId"]), 103u);
  EXPECT_EQ(Uint(result["ui32ExitCode"]), 127u);
  EXPECT_EQ(Uint(result["ui32ErrorCode"]), 1067u);
  EXPECT_EQ(GameOf(103)["watched"].integer(), 0) << "the failed start left its process watch";
  // Its token was dropped: a game that asks with it gets no login.
  const std::string args = qxtest::ReadFile(IronDir() + "/args.txt");
  const size_t at = args.find("--token ");
  ASSERT_NE(at, std::string::npos) << args;
  const std::string token = args.substr(at + 8, 32);
  ChildProcess& asker = Game({"--token", token, "--game-id", "9103"});
  ASSERT_FALSE(asker.WaitForLine(Event("token_sent")).empty());
  ASSERT_TRUE(LogShows("DM_G2I_RUN_GAME_TOKEN 不存在"));
  EXPECT_EQ(CountLines(asker, Event("token_answer")), 0u);

  // A second run of a running game keeps its count: when the second process dies at once, the
  // watch reports neither a start nor an end of the first.
  ASSERT_EQ(Run("101", "--run-seconds 30")["ok"].integer(), 1);
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_PROCESS_QUIT, 101), 15000).empty());
  size_t seen = watch_.Lines().size();
  EXPECT_EQ(Run("101", "--no-such-option")["ok"].integer(), 1);
  const std::string second = watch_.WaitForLine(After(seen, ServiceMessage(QXMAIN_RUN_GAME_RESULT)), 10000);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(Uint(Parse(second)["json"]["runGameResult"]["ui32ExitCode"]), 2u);
  // The run status watch of the second run ends after more than one slow pass of the watches.
  ASSERT_FALSE(watch_.WaitForLine(After(seen, Notification(EVT_GAME_RUN_STATUS, 101)), 15000).empty());
  EXPECT_EQ(GameOf(101)["watched"].integer(), 1);
  EXPECT_EQ(Qxmain({"stop", "101"})["ok"].integer(), 1);
  ASSERT_FALSE(watch_.WaitForLine(Notification(EVT_PROCESS_QUIT, 101, [](const ProtoValue& m) { return Uint(m["wparam"]) == 0; }),
                                  10000).empty());
  // Counted rises to one: only the first start's (a count taken while the second process lived
  // may show it going to two and back, never a new rise to one).
  size_t rises_to_one = 0;
  for (const std::string& l : watch_.Lines()) {
    const ProtoValue m = Parse(l)["json"];
    if (Notification(EVT_PROCESS_QUIT, 101)(l) && Uint(m["wparam"]) == 1 && !m["data"].has_member("process_quit")) ++rises_to_one;
  }
  EXPECT_EQ(rises_to_one, 1u);
  for (auto& g : games_) {
    if (g->running()) g->Kill(SIGTERM);
    g->Finish();
  }
  QuitCleanly();
}

}  // namespace
