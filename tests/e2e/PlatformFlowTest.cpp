// The whole platform as real processes: qxservice against a loopback game server, "qxmain watch" as
// the main client, qxmain commands, samplegame as two games (one started directly, one through the
// gamestarter peer), supervision seeing both run and end, and a clean stop. Every step is checked,
// and no log or output of the run shows a secret.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

#include "Config/ConfigDB.h"
#include "E2eSupport.h"
#include "winport/TextCodec.h"
#include "QXAgent/Protocol.h"
#include "frame/Events.h"

namespace {

using e2e::Platform;

constexpr char kDigest[] = "5f4dcc3b5aa765d61d8327deb882cf99";
// The digest as "qxmain run --psw-md5-stdin" reads it.
const std::string kStdinDigest = std::string(kDigest) + "\n";

using e2e::After;
using e2e::ProcessCount;
using e2e::ServiceMessage;

ProtoValue Parse(const std::string& line) { return e2e::ParseJsonLine(line); }

class PlatformFlowTest : public ::testing::Test {
 protected:
  // Runs "qxmain ARGS" to its end, with |input| on its standard input; its answer from the service
  // (the "json" line), null without.
  ProtoValue Qxmain(const std::vector<std::string>& args, int* exit_code = nullptr, const std::string& input = "") {
    return e2e::RunQxmain(args, exit_code, &outputs_, input);
  }

  // The main client ("qxmain watch") first, so that it sees the service finish its start.
  void BringUp() {
    ASSERT_TRUE(platform_.UseSamplePrograms());
    ASSERT_TRUE(watch_.Start(Platform::Program("qxmain"), {"watch"}));
    ASSERT_FALSE(
        watch_.WaitForLine([](const std::string& l) { return l.find("\"watching\"") != std::string::npos; }).empty());
    service_ = platform_.StartService();
    ASSERT_TRUE(service_);
    ASSERT_FALSE(watch_.WaitForLine(ServiceMessage(QXMAIN_QS_START_FINISH)).empty()) << "no start-finish message";
  }

  void SignIn() {
    int code = -1;
    Qxmain({"signin", "--uid", "7", "--account", "alice"}, &code);
    EXPECT_EQ(code, 0);
  }

  // The main client leaves; the service stops cleanly.
  void QuitCleanly() {
    int code = -1;
    Qxmain({"quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(service_->Finish(10000), 0);
    // The main client is told that the service is gone.
    EXPECT_FALSE(watch_.WaitForLine([](const std::string& l) {
                         return l.find("\"service_stopped\"") != std::string::npos;
                       }, 5000).empty());
    watch_.Kill(SIGTERM);
    watch_.Finish();
  }

  // The process id of the game agent that the service's output (shared by the games it started)
  // shows registering after the first |skip| lines; 0 when none did within the bound.
  pid_t NextGamePid(size_t skip) {
    const std::string line = service_->WaitForLine(After(skip, [](const std::string& l) {
      return l.find("\"registered\"") != std::string::npos && l.find(kGameAgentNamePrefix) != std::string::npos;
    }));
    const size_t at = line.find(kGameAgentNamePrefix);
    return at == std::string::npos ? 0
                                   : static_cast<pid_t>(std::atoi(line.c_str() + at + sizeof kGameAgentNamePrefix - 1));
  }

  // No secret in any log or output of the run: neither the digest nor a token (both are 32
  // hexadecimal digits), in whatever line they might appear.
  void TearDown() override {
    std::string everything = platform_.AllLogs() + outputs_;
    if (service_) {
      for (const std::string& l : service_->Lines()) everything += l + "\n";
    }
    for (const std::string& l : watch_.Lines()) everything += l + "\n";
    std::smatch secret;
    EXPECT_FALSE(std::regex_search(everything, secret, std::regex("[0-9a-f]{32}"))) << secret.str();
  }

  Platform platform_;
  std::string outputs_;
  qxtest::ChildProcess watch_;
  std::unique_ptr<qxtest::ChildProcess> service_;
};

TEST_F(PlatformFlowTest, GamesAreFoundRunSupervisedAndTheServiceStopsCleanly) {
  // With the trace log on, whole messages are dumped too: the secret check covers them.
  qxtest::WriteFile(platform_.sandbox.Sub("main/test_app.ini"), "[Debug]\r\nTraceLog=1\r\n");
  BringUp();
  qxtest::ChildProcess& watch = watch_;
  auto& service = service_;

  // The update lists of the installed games; Star Saga's only through its second address.
  for (unsigned int id : {101u, 102u, 103u}) {
    SCOPED_TRACE(id);
    const std::string result = watch.WaitForLine(ServiceMessage(QS_HOST_EVENT, [id](const ProtoValue& m) {
      return m["event"].integer() == EVT_UPDATE_LIST_RESULT && static_cast<unsigned int>(m["lparam"]) == id;
    }));
    ASSERT_FALSE(result.empty()) << "no update list result";
    EXPECT_EQ(Parse(result)["json"]["data"]["error_type"].integer(), 0) << result;
  }

  SignIn();

  // Install detection: saved path, shortcut, disk folder; the decoy is rejected.
  ProtoValue games = Qxmain({"games"});
  ASSERT_EQ(games["ok"].integer(), 1);
  ASSERT_EQ(games["result"].size(), 4u);
  const struct {
    unsigned int id;
    int installed;
    const wchar_t* latest;
  } kStates[] = {{101, 1, L"2.5.0"}, {102, 1, L"1.0.7"}, {103, 1, L"3.3.0"}, {104, 0, L""}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kStates[i].id);
    const ProtoValue& game = games["result"].at(i);
    EXPECT_EQ(static_cast<unsigned int>(game["game_client_id"]), kStates[i].id);
    EXPECT_EQ(game["installed"].integer(), kStates[i].installed);
    EXPECT_EQ(game["latest_version"].string(), kStates[i].latest);
  }
  // The same as a plain table.
  qxtest::ChildProcess table;
  ASSERT_TRUE(table.Start(Platform::Program("qxmain"), {"games", "--table"}));
  EXPECT_EQ(table.Finish(), 0);
  ASSERT_EQ(table.Lines().size(), 5u);
  EXPECT_EQ(table.Lines()[0].rfind("id ", 0), 0u) << table.Lines()[0];
  EXPECT_TRUE(std::regex_match(table.Lines()[1], std::regex("101 +Star Saga +yes +2\\.4\\.1 +D:\\\\Games\\\\StarSaga +saved install path +2\\.5\\.0 +no")))
      << table.Lines()[1];
  EXPECT_TRUE(std::regex_match(table.Lines()[4], std::regex("104 +Moon Gate +no .* not installed: no installed version +- +no"))) << table.Lines()[4];

  // A check on demand ends in a new result.
  const size_t seen = watch.Lines().size();
  EXPECT_EQ(Qxmain({"update", "103"})["ok"].integer(), 1);
  EXPECT_FALSE(watch.WaitForLine(After(seen, ServiceMessage(QS_HOST_EVENT, [](const ProtoValue& m) {
                      return m["event"].integer() == EVT_UPDATE_LIST_RESULT && static_cast<unsigned int>(m["lparam"]) == 103;
                    }))).empty());

  // One game directly, one through the game starter. The digest comes from the environment.
  platform_.sandbox.env().Set("QX_PSW_MD5", kDigest);
  const struct {
    const char* id;
    const char* via;
  } kRuns[] = {{"101", "direct"}, {"102", "gamestarter"}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.id);
    ProtoValue answer = Qxmain({"run", run.id, "--args", "--run-seconds 6"});
    EXPECT_EQ(answer["ok"].integer(), 1) << answer["error"].bin();
    EXPECT_EQ(answer["result"]["via"].bin(), run.via);
  }
  // The game starter's start result reaches the main client in the channel's form.
  EXPECT_FALSE(watch.WaitForLine(ServiceMessage(QXMAIN_RUN_GAME_RESULT)).empty()) << "no run-game result";

  // Each game logged in with the account of its token; supervision saw both run, then end.
  for (unsigned int id : {101u, 102u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(watch.WaitForLine(ProcessCount(id, 1), 15000).empty()) << "not seen running";
  }
  const std::string login = service->WaitForLine([](const std::string& l) {
    return l.find("\"token_answer\"") != std::string::npos && l.find("alice") != std::string::npos;
  });
  EXPECT_FALSE(login.empty()) << "no game got its token's login";
  // A count change is followed by the logged-in game agents (0x103), with the token's account.
  EXPECT_FALSE(watch.WaitForLine(ServiceMessage(QXMAIN_GAME_AGENT_INFO, [](const ProtoValue& m) {
                      const ProtoValue& agents = m["GameAgentInfo"];
                      for (size_t i = 0; i < agents.size(); ++i) {
                        if (agents.at(i)["sAccount"].bin() == "alice") return true;
                      }
                      return false;
                    })).empty())
      << "no game agents with the signed-in account";
  // The run status watch of each start reports once its time is over.
  for (unsigned int id : {101u, 102u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(watch.WaitForLine(ServiceMessage(QS_HOST_EVENT, [id](const ProtoValue& m) {
                        return m["event"].integer() == EVT_GAME_RUN_STATUS && static_cast<unsigned int>(m["lparam"]) == id;
                      }), 15000).empty())
        << "no run status notification";
  }
  for (unsigned int id : {101u, 102u}) {
    SCOPED_TRACE(id);
    const std::string ended = watch.WaitForLine(ProcessCount(id, 0), 15000);
    ASSERT_FALSE(ended.empty()) << "not seen ending";
    EXPECT_EQ(Parse(ended)["json"]["data"]["process_quit"].integer(), 1);
  }

  QuitCleanly();

  // The secrets were there to be shown, masked (the check of every log and output is TearDown's).
  EXPECT_NE(platform_.AllLogs().find("--token ***"), std::string::npos) << "the start line is not in the log";
  EXPECT_NE(platform_.AllLogs().find("RecvQXMainMsg: "), std::string::npos) << "no message was dumped";
}

TEST_F(PlatformFlowTest, QxmainCommandsThatFailEndNonZeroAndSayWhy) {
  BringUp();
  const std::string err_file = platform_.sandbox.Sub("qxmain.err");
  // Each row through the running watch (the way a session goes on), then without any service.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* stderr_text;  // in what the command printed on standard error
    const char* error;        // the service's "error", when it answered
  } kRows[] = {
      {{"run", "999", "--psw-md5-stdin"}, 4, "", "unknown game 999"},
      {{"update", "104"}, 4, "", "game not installed"},
      {{"run", "101", "--psw-md5-stdin"}, 4, "", "no user signed in"},
      // A digest on the command line would show in every user's process list.
      {{"run", "101", "--psw-md5", kDigest},
       2,
       "give the digest in the environment variable QX_PSW_MD5 or on standard input with --psw-md5-stdin",
       nullptr},
      {{"run", "101", std::string("--psw-md5=") + kDigest}, 2, "--psw-md5 is refused", nullptr},
      {{"run", "abc"}, 2, "qxmain: run: abc is not a game client id", nullptr},
      {{"refresh", "now"}, 2, "qxmain: refresh: bad argument now", nullptr},
      {{"watch"}, 1, "qxmain: watch: another qxmain watch already holds su_qx_name_", nullptr},
      {{"games", "--table"}, 0, "", nullptr},
  };
  auto run = [&](const std::vector<std::string>& args, int& code) {
    qxtest::ChildProcess child;
    EXPECT_TRUE(child.Start(Platform::Program("qxmain"), args, qxtest::ChildOptions::StderrTo(err_file)));
    child.WriteInput(kStdinDigest);  // read by --psw-md5-stdin only; a command may end before
    code = child.Finish();
    ProtoValue answer;
    for (const std::string& text : child.Lines()) {
      outputs_ += text + "\n";
      if (Parse(text)["event"].bin() == "json") answer = Parse(text)["json"];
    }
    return answer;
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    int code = -1;
    const ProtoValue answer = run(row.args, code);
    EXPECT_EQ(code, row.code);
    EXPECT_NE(qxtest::ReadFile(err_file).find(row.stderr_text), std::string::npos) << qxtest::ReadFile(err_file);
    if (row.error) {
      EXPECT_EQ(answer["ok"].integer(), 0);
      EXPECT_EQ(answer["error"].bin(), row.error);
    }
  }
  // The table has the columns and words of qxtool scan and install-demo, then its own two.
  {
    qxtest::ChildProcess table;
    ASSERT_TRUE(table.Start(Platform::Program("qxmain"), {"games", "--table"}));
    EXPECT_EQ(table.Finish(), 0);
    ASSERT_GE(table.Lines().size(), 5u);
    EXPECT_EQ(table.Lines()[0], "id     name                 installed version    path                                  "
                                "found by, or why not installed                 latest      running");
    EXPECT_EQ(table.Lines()[1].rfind("101    Star Saga            yes       2.4.1      D:\\Games\\StarSaga", 0), 0u)
        << table.Lines()[1];
    EXPECT_NE(table.Lines()[1].find("saved install path"), std::string::npos) << table.Lines()[1];
  }
  QuitCleanly();
  int code = -1;
  run({"games", "--table"}, code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(qxtest::ReadFile(err_file).find("qxmain: games: the service agent su_im_name_ is not running"),
            std::string::npos)
      << qxtest::ReadFile(err_file);
}

TEST_F(PlatformFlowTest, AKilledMainClientStopsTheServiceAtTheNextAliveTick) {
  BringUp();
  SignIn();  // the first message from the main client starts the service's alive check
  watch_.Kill(SIGKILL);
  watch_.Finish();
  EXPECT_EQ(service_->Finish(5000), 0);
  // The first tick without the main client stopped the service: the line came once.
  const std::string logs = platform_.AllLogs();
  const std::string gone = "检测到QXMain不存在";
  const size_t first = logs.find(gone);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(logs.find(gone, first + 1), std::string::npos);
  ConfigDB db;
  EXPECT_TRUE(db.Load(winport::text::Utf8ToWide(platform_.sandbox.Sub("documents/VarneLauncher/config_usr/global.db"))));
  EXPECT_GE(db.GetIntValue(L"Service", L"GameListRefreshes", 0), 1);
  db.Close();
}

TEST_F(PlatformFlowTest, AKilledGameEndsItsWatchWithProcessQuit) {
  BringUp();
  SignIn();
  const size_t before = service_->Lines().size();
  // It would end by itself after a while, should the test fail before it kills it.
  ASSERT_EQ(Qxmain({"run", "101", "--psw-md5-stdin", "--args", "--run-seconds 30"}, nullptr, kStdinDigest)["ok"].integer(), 1);
  const pid_t game = NextGamePid(before);
  ASSERT_GT(game, 0);
  ASSERT_FALSE(watch_.WaitForLine(ProcessCount(101, 1), 15000).empty());
  ASSERT_EQ(kill(game, SIGKILL), 0);
  const std::string ended = watch_.WaitForLine(ProcessCount(101, 0), 5000);
  ASSERT_FALSE(ended.empty()) << "the end was not noticed";
  EXPECT_EQ(Parse(ended)["json"]["data"]["process_quit"].integer(), 1);
  QuitCleanly();
}

TEST_F(PlatformFlowTest, TheStopCommandEndsARunningGame) {
  BringUp();
  SignIn();
  ASSERT_EQ(Qxmain({"run", "101", "--psw-md5-stdin", "--args", "--run-seconds 30"}, nullptr, kStdinDigest)["ok"].integer(), 1);
  ASSERT_FALSE(watch_.WaitForLine(ProcessCount(101, 1), 15000).empty());
  // The listing follows the count.
  EXPECT_EQ(Qxmain({"games"})["result"].at(0)["running"].integer(), 1);
  EXPECT_EQ(Qxmain({"stop", "101"})["ok"].integer(), 1);
  const std::string ended = watch_.WaitForLine(ProcessCount(101, 0), 5000);
  ASSERT_FALSE(ended.empty()) << "the game still runs";
  EXPECT_EQ(Parse(ended)["json"]["data"]["process_quit"].integer(), 1);
  EXPECT_EQ(Qxmain({"games"})["result"].at(0)["running"].integer(), 0);
  QuitCleanly();
}

TEST_F(PlatformFlowTest, AGameStarterKilledWithItsTaskEndsInAnErrorResult) {
  BringUp();
  SignIn();
  // A first start brings the game starter up; it stays a while for further tasks.
  ASSERT_EQ(Qxmain({"run", "102", "--psw-md5-stdin", "--args", "--run-seconds 1"}, nullptr, kStdinDigest)["result"]["via"].bin(),
            "gamestarter");
  ASSERT_FALSE(watch_.WaitForLine(ServiceMessage(QXMAIN_RUN_GAME_RESULT)).empty());
  const std::string starter_path = platform_.sandbox.Sub("main/GameStarter/gamestarter");
  pid_t starter = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == starter_path) {
      starter = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    }
  }
  ASSERT_GT(starter, 0) << "the game starter is not running";
  // Frozen, it takes the next task into its queue and never starts it; then it dies.
  ASSERT_EQ(kill(starter, SIGSTOP), 0);
  const size_t seen = watch_.Lines().size();
  ASSERT_EQ(Qxmain({"run", "102", "--psw-md5-stdin"}, nullptr, kStdinDigest)["result"]["via"].bin(), "gamestarter");
  ASSERT_EQ(kill(starter, SIGKILL), 0);
  const std::string failed = watch_.WaitForLine(After(seen, ServiceMessage(QXMAIN_RUN_GAME_RESULT)), 10000);
  ASSERT_FALSE(failed.empty()) << "no result for the lost start";
  EXPECT_EQ(Parse(failed)["json"]["runGameResult"]["ui32ErrorCode"].integer(), 1067) << failed;
  // The service went on serving meanwhile.
  EXPECT_EQ(Qxmain({"games"})["ok"].integer(), 1);
  QuitCleanly();
}

TEST_F(PlatformFlowTest, AStallingUpdateServerEndsInATimeOutWhileCommandsAreServed) {
  qxtest::HttpServer::Script stall;
  stall.stall = true;
  platform_.server.Set("/update/103", stall);
  platform_.sandbox.env().Set("QX_HTTP_STALL_TIMEOUT_MS", "1500");
  BringUp();
  // Answers come while the update list of Iron Peak hangs.
  ProtoValue games = Qxmain({"games"});
  ASSERT_EQ(games["ok"].integer(), 1);
  EXPECT_EQ(games["result"].at(2)["latest_version"].string(), L"");
  const std::string result = watch_.WaitForLine(ServiceMessage(QS_HOST_EVENT, [](const ProtoValue& m) {
    return m["event"].integer() == EVT_UPDATE_LIST_RESULT && static_cast<unsigned int>(m["lparam"]) == 103;
  }), 10000);
  ASSERT_FALSE(result.empty()) << "the stalled request did not end";
  EXPECT_NE(Parse(result)["json"]["data"]["error_type"].integer(), 0);
  EXPECT_EQ(Qxmain({"games"})["ok"].integer(), 1);
  QuitCleanly();
}

}  // namespace
