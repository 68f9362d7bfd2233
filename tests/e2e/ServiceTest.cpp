// The real qxservice in a sandbox: start-up against a loopback game server, the host commands, and
// every way it stops (signals, the main client leaving or vanishing, a second service's --stop).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "BaseCore/CodeConversion.h"
#include "Config/ConfigDB.h"
#include "E2eSupport.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Version.h"
#include "testsupport/SamplePlatform.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"
#include "QXAgent/Protocol.h"
#include "frame/Events.h"

namespace {

using e2e::MainClient;
using e2e::Platform;

bool IsAnswer(const ProtoValue& m) { return static_cast<unsigned int>(m["ui32ProtocolNum"]) == QS_HOST_ANSWER; }
bool IsStartFinish(const ProtoValue& m) { return static_cast<unsigned int>(m["ui32ProtocolNum"]) == QXMAIN_QS_START_FINISH; }

const ProtoValue* GameById(const ProtoValue& games, unsigned int id) {
  for (size_t i = 0; i < games.size(); ++i) {
    if (static_cast<unsigned int>(games.at(i)["game_client_id"]) == id) return &games.at(i);
  }
  return nullptr;
}

class ServiceTest : public ::testing::Test {
 protected:
  // Starts the service with the main client already there, and waits for the start to finish.
  void StartWithMainClient() {
    ASSERT_TRUE(main_.ok());
    main_.received.clear();
    service_ = platform_.StartService();
    ASSERT_TRUE(service_);
    ASSERT_FALSE(main_.WaitFor(IsStartFinish).isNull());
  }

  // The service ends by itself with status 0 (Finish would kill it after the bound: 137).
  void ExpectCleanExit() {
    EXPECT_EQ(service_->Finish(10000), 0);
    EXPECT_NE(platform_.AllLogs().find("qxservice stopped"), std::string::npos);
  }

  // Both configuration databases open again (a damaged file would not).
  void ExpectDatabasesOpen() {
    const std::string dir = platform_.sandbox.Sub("documents/VarneLauncher/config_usr/");
    for (const char* name : {"global.db", "user.db"}) {
      SCOPED_TRACE(name);
      ConfigDB db;
      EXPECT_TRUE(db.Load(winport::text::Utf8ToWide(dir + name)));
      db.Close();
    }
  }

  Platform platform_;
  MainClient main_;
  std::unique_ptr<qxtest::ChildProcess> service_;
};

TEST(ServiceCommandLine, OptionsAnswerWithoutStartingAService) {
  qxtest::Sandbox sandbox;
  const struct {
    const char* program;
    std::vector<std::string> args;
    int code;
    const char* output;  // the start of the first line printed
  } kRows[] = {
      {"qxservice", {"--version"}, 0, "qxservice " QXGAMELIB_VERSION},
      // Every program of the platform tells its version the same way.
      {"qxmain", {"--version"}, 0, "qxmain " QXGAMELIB_VERSION},
      {"samplegame", {"--version"}, 0, "samplegame " QXGAMELIB_VERSION},
      {"gamestarter", {"--version"}, 0, "gamestarter " QXGAMELIB_VERSION},
      {"sampleserver", {"--version"}, 0, "sampleserver " QXGAMELIB_VERSION},
      {"qxservice", {"--help"}, 0, "usage: qxservice"},
      {"qxservice", {"--frobnicate"}, 2, ""},
      // --stop and --refresh talk to a running service: an option that starts one is refused.
      {"qxservice", {"--foreground", "--stop"}, 2, ""},
      {"qxservice", {"--refresh", "--keep-running"}, 2, ""},
      // Nothing runs to take the command: nothing is left running either.
      {"qxservice", {"--stop"}, 1, ""},
      // The main client's service commands describe themselves either way.
      {"qxmain", {"help", "games"}, 0, "usage: qxmain games [--table]"},
      {"qxmain", {"run", "--help"}, 0, "usage: qxmain run ID"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::string(row.program) + " " + row.args[0]);
    qxtest::ChildProcess child;
    ASSERT_TRUE(child.Start(Platform::Program(row.program), row.args));
    EXPECT_EQ(child.Finish(), row.code);
    const std::string first = child.Lines().empty() ? "" : child.Lines()[0];
    EXPECT_EQ(first.rfind(row.output, 0), 0u) << first;
  }
}

TEST(ServiceAgentFolder, AfterAHundredCommandsItHoldsWhatTheRunningAgentsNeedAndNothingMore) {
  Platform platform;
  auto service = platform.StartService({"--keep-running"});
  ASSERT_TRUE(service);
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return platform.AllLogs().find("first game list handled") != std::string::npos; }, 10000));
  // Each qxmain command registers the main client's agent, each qxservice --refresh a probe agent.
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    qxtest::ChildProcess command;
    if (i % 10 == 9) {
      ASSERT_TRUE(command.Start(Platform::Program("qxservice"), {"--refresh"}));
    } else {
      ASSERT_TRUE(command.Start(Platform::Program("qxmain"), {"games"}));
    }
    ASSERT_EQ(command.Finish(), 0);
  }
  // The service's agent and the shared values: nothing of an agent that is gone.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(winport::env::AgentCenterDir(kQXAgentCenterName))) {
    const std::string name = entry.path().filename();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".val") == 0) continue;
    left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{std::string(kQXServiceAgentName) + ".lock",
                                            std::string(kQXServiceAgentName) + ".pid",
                                            std::string(kQXServiceAgentName) + ".sock"}));
  service->Kill(SIGTERM);
  EXPECT_EQ(service->Finish(10000), 0);
}

TEST(CopiedPrograms, AGameAndTheGameStarterRunWhereverTheyAreCopied) {
  qxtest::Sandbox sandbox;
  qxtest::EnvScope env;
  env.Unset("LD_LIBRARY_PATH");
  for (const char* program : {"samplegame", "gamestarter"}) {
    SCOPED_TRACE(program);
    const std::string copy = sandbox.Sub(std::string("far/away/") + program + ".exe");
    qxtest::MakeDirs(sandbox.Sub("far/away"));
    std::filesystem::copy_file(Platform::Program(program), copy);
    qxtest::ChildProcess child;
    ASSERT_TRUE(child.Start(copy, {"--version"}));
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Lines(), std::vector<std::string>{std::string(program) + " " QXGAMELIB_VERSION});
  }
}

TEST_F(ServiceTest, ListsTheGamesWithTheirInstallStateAndStopsOnSigterm) {
  StartWithMainClient();
  ProtoValue answer = main_.Command("games");
  ASSERT_TRUE(IsAnswer(answer));
  EXPECT_EQ(answer["ok"].integer(), 1);
  const ProtoValue& games = answer["result"];
  ASSERT_EQ(games.size(), 4u);
  const struct {
    unsigned int id;
    bool installed;
    const wchar_t* path;
    const wchar_t* version;
    const char* found_by;
    const char* rejected;
  } kRows[] = {
      {101, true, L"D:\\Games\\StarSaga", L"2.4.1", "saved install path", ""},
      {102, true, L"D:\\Apps\\RiverTale", L"1.0.7", "install search, place 5 (desktop shortcut)", ""},
      {103, true, L"C:\\games\\IronPeak", L"3.2.0", "install search, place 12 (disk \\games)", ""},
      {104, false, L"", nullptr, "", "no installed version"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.id);
    const ProtoValue* game = GameById(games, row.id);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ((*game)["installed"].integer(), row.installed ? 1 : 0);
    EXPECT_EQ((*game)["path"].string(), row.path);
    if (row.version) {
      EXPECT_EQ((*game)["version"].string(), row.version);
    }
    EXPECT_EQ((*game)["found_by"].bin(), row.found_by);
    EXPECT_EQ((*game)["rejected"].bin(), row.rejected);
  }
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, GamesAnswersASliceOrOneGame) {
  StartWithMainClient();
  const struct {
    const char* what;
    const char* members;  // JSON members of the command
    int ok;
    std::vector<unsigned int> ids;
    long long total;
  } kRows[] = {
      {"the whole list", "{}", 1, {101, 102, 103, 104}, 4},
      {"a slice", "{\"first\": 1, \"count\": 2}", 1, {102, 103}, 4},
      {"a slice past the end", "{\"first\": 3, \"count\": 5}", 1, {104}, 4},
      {"nothing", "{\"first\": 9}", 1, {}, 4},
      {"one game", "{\"game_client_id\": 103}", 1, {103}, 1},
      {"an unknown game", "{\"game_client_id\": 999}", 0, {}, 0},
      {"a negative first", "{\"first\": -1}", 0, {}, 0},
      {"a count that is no number", "{\"count\": \"2\"}", 0, {}, 0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    ProtoValue members;
    ASSERT_TRUE(ProtoValueJsonConvertor::JsonStr2ProtoValue(std::string(row.members), members));
    const ProtoValue answer = main_.Command("games", members);
    ASSERT_TRUE(IsAnswer(answer));
    EXPECT_EQ(answer["ok"].integer(), row.ok) << answer["error"].bin();
    if (!row.ok) continue;
    EXPECT_EQ(answer["total"].integer(), row.total);
    std::vector<unsigned int> ids;
    for (size_t i = 0; i < answer["result"].size(); ++i) {
      const ProtoValue& g = answer["result"].at(i);
      ids.push_back(static_cast<unsigned int>(g["game_client_id"]));
      // The states a main client shows besides the install state.
      for (const char* key : {"running_count", "min_version_ok", "gray_update", "http_gray"}) {
        EXPECT_TRUE(g[key].isInt()) << key;
      }
    }
    EXPECT_EQ(ids, row.ids);
  }
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, ARefreshDerivesTheInstallStatesAnew) {
  StartWithMainClient();
  const ProtoValue before = main_.Command("games")["result"];
  ASSERT_NE(GameById(before, 104), nullptr);
  ASSERT_EQ((*GameById(before, 104))["installed"].integer(), 0);
  // Moon Gate gets an installed version meanwhile; the next list that arrives finds it.
  ASSERT_TRUE(qxtest::WriteFile(platform_.sandbox.Sub("drives/c:/games/MoonGate/update.ini"),
                                "[Setting]\r\nVersion=1.2.0\r\nUpdateURL=" + platform_.server.Url("/update/104") +
                                    "\r\n"));
  main_.received.clear();
  EXPECT_EQ(main_.Command("refresh")["ok"].integer(), 1);
  ASSERT_FALSE(main_.WaitFor([](const ProtoValue& m) {
                      return static_cast<unsigned int>(m["ui32ProtocolNum"]) == QS_HOST_EVENT && m["event"].integer() == EVT_GAME_LIST_RETRIEVED;
                    }).isNull());
  const ProtoValue games = main_.Command("games")["result"];
  const ProtoValue* moon = GameById(games, 104);
  ASSERT_NE(moon, nullptr);
  EXPECT_EQ((*moon)["installed"].integer(), 1);
  EXPECT_EQ((*moon)["version"].string(), L"1.2.0");
  EXPECT_EQ((*moon)["path"].string(), L"C:\\games\\MoonGate");
  EXPECT_EQ(games.size(), 4u);
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, AMainClientThatComesLaterLearnsTheStartFirst) {
  // Iron Peak's update list comes late, so that its notification reaches the late main client
  // before its first command does.
  qxtest::HttpServer::Script slow;
  slow.body = qxtest::SamplePlatform::ServerFiles(platform_.exe_prefix).at("/update/103");
  slow.delay_ms = 1500;
  platform_.server.Set("/update/103", slow);
  main_.Vanish();
  service_ = platform_.StartService();
  ASSERT_TRUE(service_);
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return platform_.AllLogs().find("first game list handled") != std::string::npos; }, 10000));
  MainClient late;
  ASSERT_TRUE(late.WaitForService());
  ASSERT_FALSE(late.WaitFor([](const ProtoValue& m) {
                     return static_cast<unsigned int>(m["ui32ProtocolNum"]) == QS_HOST_EVENT && m["event"].integer() == EVT_UPDATE_LIST_RESULT &&
                            static_cast<unsigned int>(m["lparam"]) == 103;
                   }).isNull());
  ASSERT_EQ(late.Command("games")["ok"].integer(), 1);
  ASSERT_FALSE(late.received.empty());
  EXPECT_TRUE(IsStartFinish(late.received.front()));
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, GameCommandsOpenTheFolderAndMakeShortcuts) {
  platform_.sandbox.env().Set("QX_FILE_OPENER", "true");
  StartWithMainClient();
  auto game = [](unsigned int id) {
    ProtoValue members(ProtoValue::objectValue);
    members["game_client_id"] = id;
    return members;
  };
  // River Tale's launcher exists and is shown; Star Saga's does not.
  EXPECT_EQ(main_.Command("folder", game(102))["ok"].integer(), 1);
  ProtoValue missing = main_.Command("folder", game(101));
  EXPECT_EQ(missing["ok"].integer(), 0);
  EXPECT_EQ(missing["error"].bin(), "the folder could not be opened");
  EXPECT_EQ(main_.Command("folder", game(104))["error"].bin(), "game not installed");

  const std::string shortcut = platform_.sandbox.Sub("folders/desktop/Star Saga.lnk");
  EXPECT_TRUE(qxtest::ReadFile(shortcut).empty());
  EXPECT_EQ(main_.Command("shortcuts", game(101))["ok"].integer(), 1);
  EXPECT_FALSE(qxtest::ReadFile(shortcut).empty()) << "no desktop shortcut made";
  EXPECT_EQ(main_.Command("shortcuts", game(104))["error"].bin(), "game not installed");
  EXPECT_EQ(main_.Command("stop", game(101))["ok"].integer(), 1);
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, TheFileLogSwitchOfTheConfigurationTurnsItsLogOff) {
  qxtest::WriteFile(platform_.sandbox.Sub("main/test_app.ini"), "[Debug]\r\nFileLog=0\r\n");
  StartWithMainClient();
  EXPECT_EQ(main_.Command("games")["ok"].integer(), 1);
  service_->Kill(SIGTERM);
  EXPECT_EQ(service_->Finish(10000), 0);
  EXPECT_TRUE(qxtest::ReadFile(platform_.sandbox.Sub("logs/qxservice.log")).empty());
}

TEST_F(ServiceTest, AGameListThatCannotBeFetchedIsLoggedAsAnErrorAndTheServiceServes) {
  const std::string url = "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/gamelist";
  platform_.sandbox.env().Set("QX_GAME_INFO_URL", url);
  StartWithMainClient();
  EXPECT_EQ(main_.Command("games")["ok"].integer(), 1);
  // An error line, not the "retrieved" of a list that came.
  EXPECT_TRUE(std::regex_search(platform_.AllLogs(),
                                std::regex("ERROR qxservice:[0-9]+ the game list could not be retrieved from " + url)))
      << platform_.AllLogs();
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, ADatabaseThatCannotOpenEndsTheStartWithStatusOne) {
  // A file where the databases' folder belongs.
  const std::string folder = platform_.sandbox.Sub("documents/VarneLauncher/config_usr");
  qxtest::WriteFile(folder, "not a folder");
  const std::string err_file = platform_.sandbox.Sub("start.err");
  service_ = std::make_unique<qxtest::ChildProcess>();
  ASSERT_TRUE(service_->Start(Platform::Program("qxservice"), {"--foreground"},
                              qxtest::ChildOptions::StderrTo(err_file)));
  EXPECT_EQ(service_->Finish(10000), 1);
  // The log and the terminal name the file, the cause and the remedy.
  const std::string cause = "cannot open the configuration database " + folder + "/global.db: " + folder +
                            " is a file where the databases' folder belongs: move it away";
  EXPECT_NE(platform_.AllLogs().find(cause), std::string::npos) << platform_.AllLogs();
  EXPECT_NE(qxtest::ReadFile(err_file).find("qxservice: start-up failed: " + cause + "\n"), std::string::npos)
      << qxtest::ReadFile(err_file);
  EXPECT_NE(qxtest::ReadFile(err_file).find("qxservice: start-up failed; the cause is in " +
                                            platform_.sandbox.Sub("logs") + "/qxservice.log"),
            std::string::npos)
      << qxtest::ReadFile(err_file);
  // Detached, the start that fails is not reported as done either.
  qxtest::ChildProcess detached;
  ASSERT_TRUE(detached.Start(Platform::Program("qxservice"), {}, qxtest::ChildOptions::StderrTo(err_file)));
  EXPECT_EQ(detached.Finish(10000), 1);
  EXPECT_NE(qxtest::ReadFile(err_file).find("qxservice: start-up failed: " + cause + "\n"), std::string::npos)
      << qxtest::ReadFile(err_file);
  // Nothing of it stays behind: with the folder back, the next service starts.
  qxtest::RemoveTree(folder);
  StartWithMainClient();
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, MalformedOrUnknownCommandsGetErrorAnswers) {
  StartWithMainClient();
  ProtoValue no_game(ProtoValue::objectValue);
  ProtoValue unknown_game(ProtoValue::objectValue);
  unknown_game["game_client_id"] = 999;
  ProtoValue text_id(ProtoValue::objectValue);
  text_id["game_client_id"] = "101";
  // Ids of 64-bit size whose low 32 bits name game 101: refused, never cut down to it.
  ProtoValue wide_id(ProtoValue::objectValue);
  wide_id["game_client_id"] = (1LL << 32) + 101;
  ProtoValue negative_id(ProtoValue::objectValue);
  negative_id["game_client_id"] = 101 - (1LL << 32);
  const struct {
    const char* cmd;
    const ProtoValue* members;
    const char* error;
  } kRows[] = {
      {"run", &no_game, "missing member game_client_id"},
      {"stop", &unknown_game, "unknown game 999"},
      {"update", &text_id, "missing member game_client_id"},
      {"folder", &unknown_game, "unknown game 999"},
      {"shortcuts", &no_game, "missing member game_client_id"},
      {"fly", &no_game, "unknown command fly"},
      {"folder", &wide_id, "unknown game 4294967397"},
      {"shortcuts", &negative_id, "unknown game -4294967195"},
      {"run", &wide_id, "unknown game 4294967397"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.cmd);
    ProtoValue answer = main_.Command(row.cmd, *row.members);
    ASSERT_TRUE(IsAnswer(answer));
    EXPECT_EQ(answer["ok"].integer(), 0);
    EXPECT_EQ(answer["error"].bin(), row.error);
  }
  // A message without "cmd" is answered too, and the service still serves afterwards.
  ASSERT_TRUE(main_.Send(QXMAIN_HOST_MSG));
  EXPECT_FALSE(main_.WaitFor([](const ProtoValue& m) { return IsAnswer(m) && m["error"].bin() == "missing member cmd"; })
                   .isNull());
  EXPECT_EQ(main_.Command("games")["ok"].integer(), 1);
  service_->Kill(SIGINT);
  ExpectCleanExit();
}

// A start result (0x107) reaches the main client only from the game starter's own agent: another
// agent of the user that reports one in its name is logged and dropped.
TEST_F(ServiceTest, AStartResultFromAStrangerIsDropped) {
  StartWithMainClient();
  struct Quiet : CShareAgentListener {} listener;
  CShareAgent stranger(winport::text::Utf8ToWide(kQXAgentCenterName), kGameAgentNamePrefix + std::string("4242") + kGameAgentNameSuffix, &listener, L"");
  ASSERT_EQ(stranger.status, 0);
  CShareMsg report(DM_GS2QS_JSON);
  report.WriteStr(R"({"ui32ProtocolNum":263,"ui32ProcessGameClientId":101,"ui32ErrorCode":5})");
  CShareMsg reply;
  ASSERT_NE(stranger.SendMsg(stranger.FindAgent(kQXServiceAgentName), report, &reply), 0);
  const char kDropped[] = "from agent su_rkgame_4242_name_, which is not the game starter, dropped";
  // The adapter lets it pass as an unclaimed message; the service drops it too.
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] {
        const std::string logs = platform_.AllLogs();
        size_t n = 0;
        for (size_t at = logs.find(kDropped); at != std::string::npos; at = logs.find(kDropped, at + 1)) ++n;
        return n >= 2;
      },
      10000));
  EXPECT_EQ(main_.Command("games")["ok"].integer(), 1);
  for (const ProtoValue& m : main_.received) {
    EXPECT_NE(static_cast<unsigned int>(m["ui32ProtocolNum"]), 0x109u) << "a stranger's report reached the main client";
  }
  service_->Kill(SIGINT);
  ExpectCleanExit();
}

TEST_F(ServiceTest, EveryStopSignalStopsItCleanly) {
  for (int signo : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signo);
    StartWithMainClient();
    service_->Kill(signo);
    ExpectCleanExit();
  }
}

TEST_F(ServiceTest, SighupFetchesTheListAgainAndReopensTheLogFiles) {
  StartWithMainClient();
  // Log rotation moved the file away: the service goes on writing a new one after SIGHUP.
  const std::string log = platform_.sandbox.Sub("logs/qxservice.log");
  ASSERT_EQ(rename(log.c_str(), (log + ".rotated").c_str()), 0);
  service_->Kill(SIGHUP);
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return qxtest::ReadFile(log).find("game list retrieved") != std::string::npos; }, 10000))
      << qxtest::ReadFile(log);
  EXPECT_NE(qxtest::ReadFile(log).find("log files reopened"), std::string::npos);
  EXPECT_EQ(qxtest::ReadFile(log + ".rotated").find("log files reopened"), std::string::npos);
  EXPECT_EQ(main_.Command("games")["ok"].integer(), 1) << "it still serves";
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, UnderTheJournalOrWithConsoleLogEveryLineGoesToStandardErrorWithItsPriority) {
  const std::string err_file = platform_.sandbox.Sub("service.err");
  // A service until its start is over, then stopped: what it wrote on standard error.
  auto run = [&] {
    main_.received.clear();
    service_ = std::make_unique<qxtest::ChildProcess>();
    EXPECT_TRUE(service_->Start(Platform::Program("qxservice"), {"--foreground"},
                                qxtest::ChildOptions::StderrTo(err_file)));
    EXPECT_FALSE(main_.WaitFor(IsStartFinish).isNull());
    service_->Kill(SIGTERM);
    EXPECT_EQ(service_->Finish(10000), 0);
    return qxtest::ReadFile(err_file);
  };
  for (const char* how : {"journal", "ConsoleLog"}) {
    SCOPED_TRACE(how);
    qxtest::EnvScope env;
    ASSERT_TRUE(qxtest::WriteFile(err_file, ""));
    if (std::string(how) == "journal") {
      struct stat st;
      ASSERT_EQ(stat(err_file.c_str(), &st), 0);
      env.Set("JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    } else {
      qxtest::WriteFile(platform_.sandbox.Sub("main/test_app.ini"), "[Debug]\r\nConsoleLog=1\r\n");
    }
    // A list that cannot be fetched gives an error line too.
    env.Set("QX_GAME_INFO_URL", "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/gamelist");
    const std::string err = run();
    EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)<6>qxservice:[0-9]+ qxservice starting, pid:"))) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("\n<3>qxservice:[0-9]+ the game list could not be retrieved")))
        << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("\n<6>qxservice:[0-9]+ qxservice stopped\n"))) << err;
    // The file has the same lines, in its own form.
    EXPECT_NE(platform_.AllLogs().find("ERROR qxservice:"), std::string::npos);
    qxtest::RemoveTree(platform_.sandbox.Sub("main/test_app.ini"));
  }
  // A stream variable that names another file (inherited from a parent whose output was the
  // journal) does not turn the copy on.
  qxtest::EnvScope env;
  env.Set("JOURNAL_STREAM", "1:1");
  EXPECT_EQ(run(), "");
}

TEST_F(ServiceTest, WithKeepRunningTheMainClientsDepartureEndsOnlyItsSession) {
  ASSERT_TRUE(main_.ok());
  service_ = platform_.StartService({"--keep-running"});
  ASSERT_TRUE(service_);
  ASSERT_FALSE(main_.WaitFor(IsStartFinish).isNull());
  struct Reader : CShareAgentListener {} listener;
  CShareAgent third(CodeConversion::utf82t(kQXAgentCenterName), "third_agent", &listener, L"");
  ASSERT_EQ(third.status, 0);
  CShareValue v;
  auto signed_in_uid = [&] { return third.GetValue(kSignedInUidValue, v) ? static_cast<int>(v.ui32) : -1; };
  auto pump_until = [](const std::function<bool()>& done) {
    return winport::MessageLoop::ForCurrentThread().RunUntil(done, 10000);
  };
  auto departures = [&] {
    const std::string logs = platform_.AllLogs();
    size_t n = 0;
    for (size_t at = logs.find("its session ended"); at != std::string::npos; at = logs.find("its session ended", at + 1)) ++n;
    return n;
  };

  // Leaving with a goodbye (as "qxmain quit" does) signs its user out and nothing more.
  ProtoValue user(ProtoValue::objectValue);
  user["state"] = 1;
  user["uid"] = 7;
  user["account"] = L"alice";
  ASSERT_TRUE(main_.Send(QXMAIN_SIGN_IN, user));
  ASSERT_TRUE(pump_until([&] { return signed_in_uid() == 7; }));
  ASSERT_TRUE(main_.Send(QXMAIN_QUIT));
  ASSERT_TRUE(pump_until([&] { return signed_in_uid() == 0; }));
  main_.Vanish();

  // A main client that comes next learns the start first, is served, and vanishes (as every
  // one-off qxmain command does): its departure is seen once, not every second.
  {
    MainClient next;
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.Command("games")["result"].size(), 4u);
    ASSERT_FALSE(next.received.empty());
    EXPECT_TRUE(IsStartFinish(next.received.front()));
  }
  ASSERT_TRUE(pump_until([&] { return departures() == 2; })) << platform_.AllLogs();
  MainClient last;
  EXPECT_EQ(last.Command("games")["ok"].integer(), 1) << "the service still runs";
  EXPECT_EQ(departures(), 2u);
  service_->Kill(SIGTERM);
  ExpectCleanExit();
}

TEST_F(ServiceTest, StopsWhenTheMainClientSaysGoodbyeOrQuits) {
  for (const char* how : {"goodbye", "quit"}) {
    SCOPED_TRACE(how);
    StartWithMainClient();
    if (std::string(how) == "goodbye") {
      ASSERT_TRUE(main_.Send(QXMAIN_QUIT));
    } else {
      EXPECT_EQ(main_.Command("quit")["ok"].integer(), 1);
    }
    ExpectCleanExit();
  }
}

TEST_F(ServiceTest, StopsCleanlyWhenTheMainClientVanishes) {
  StartWithMainClient();
  // A first message starts the service's alive check.
  ASSERT_EQ(main_.Command("games")["ok"].integer(), 1);
  main_.Vanish();
  ExpectCleanExit();
  EXPECT_NE(platform_.AllLogs().find("检测到QXMain不存在"), std::string::npos);
  ExpectDatabasesOpen();
}

TEST_F(ServiceTest, ASecondServiceHandsItsCommandLineOverAndExits) {
  StartWithMainClient();
  qxtest::ChildProcess second;
  ASSERT_TRUE(second.Start(Platform::Program("qxservice"), {"--refresh"}));
  EXPECT_EQ(second.Finish(), 0);
  // A plain second start says why it leaves at once.
  const std::string err_file = platform_.sandbox.Sub("second.err");
  qxtest::ChildProcess plain;
  ASSERT_TRUE(plain.Start(Platform::Program("qxservice"), {"--foreground"}, qxtest::ChildOptions::StderrTo(err_file)));
  EXPECT_EQ(plain.Finish(), 0);
  EXPECT_NE(qxtest::ReadFile(err_file).find("qxservice: a service already runs for this user"), std::string::npos)
      << qxtest::ReadFile(err_file);
  // The first still serves, then takes the second's --stop.
  EXPECT_EQ(main_.Command("games")["ok"].integer(), 1);
  qxtest::ChildProcess stopper;
  ASSERT_TRUE(stopper.Start(Platform::Program("qxservice"), {"--stop"}));
  EXPECT_EQ(stopper.Finish(), 0);
  ExpectCleanExit();
  EXPECT_NE(platform_.AllLogs().find("a second qxservice started (refresh)"), std::string::npos);
}

TEST_F(ServiceTest, WithoutForegroundItDetachesAndStopsOnItsStopCommand) {
  qxtest::ChildProcess launcher;
  ASSERT_TRUE(launcher.Start(Platform::Program("qxservice"), {}));
  // The launching process returns at once; the service goes on in a session of its own.
  EXPECT_EQ(launcher.Finish(), 0);
  ASSERT_FALSE(main_.WaitFor(IsStartFinish).isNull());
  EXPECT_EQ(main_.Command("games")["result"].size(), 4u);
  // A second one started the same way tells the terminal that it handed over.
  const std::string err_file = platform_.sandbox.Sub("second.err");
  qxtest::ChildProcess second;
  ASSERT_TRUE(second.Start(Platform::Program("qxservice"), {}, qxtest::ChildOptions::StderrTo(err_file)));
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_NE(qxtest::ReadFile(err_file).find("qxservice: a service already runs for this user"), std::string::npos)
      << qxtest::ReadFile(err_file);
  qxtest::ChildProcess stopper;
  ASSERT_TRUE(stopper.Start(Platform::Program("qxservice"), {"--stop"}));
  EXPECT_EQ(stopper.Finish(), 0);
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return platform_.AllLogs().find("qxservice stopped") != std::string::npos; }, 10000));
}

TEST_F(ServiceTest, DetachedItHoldsNoFolderBusyAndRelativeSettingsKeepTheirMeaning) {
  // The sandbox given relative to the folder the service was started in.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(platform_.sandbox.root().c_str()), 0);
  qxtest::EnvScope env;
  env.Set("QX_LOG_DIR", "logs");
  qxtest::ChildProcess launcher;
  const bool started = launcher.Start(Platform::Program("qxservice"), {});
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(started);
  EXPECT_EQ(launcher.Finish(), 0);
  ASSERT_FALSE(main_.WaitFor(IsStartFinish).isNull());
  std::smatch pid;
  const std::string logs = platform_.AllLogs();
  ASSERT_TRUE(std::regex_search(logs, pid, std::regex("qxservice starting, pid:([0-9]+)"))) << logs;
  char where[4096] = {};
  ASSERT_GT(readlink(("/proc/" + pid[1].str() + "/cwd").c_str(), where, sizeof where - 1), 0);
  EXPECT_STREQ(where, "/");
  EXPECT_EQ(main_.Command("quit")["ok"].integer(), 1);
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return platform_.AllLogs().find("qxservice stopped") != std::string::npos; }, 10000));
}

TEST_F(ServiceTest, KilledMidWriteItStartsAgainWithAPrefixOfItsWrites) {
  StartWithMainClient();
  // Every game list that arrives queues the four install states, then the count of derivations.
  // A few refreshes one after the other, then a burst that the kill interrupts.
  auto list_arrived = [](const ProtoValue& m) {
    return static_cast<unsigned int>(m["ui32ProtocolNum"]) == QS_HOST_EVENT && m["event"].integer() == EVT_GAME_LIST_RETRIEVED;
  };
  for (int i = 0; i < 5; ++i) {
    main_.received.clear();
    EXPECT_EQ(main_.Command("refresh")["ok"].integer(), 1);
    ASSERT_FALSE(main_.WaitFor(list_arrived).isNull());
  }
  constexpr int kBurst = 20;
  for (int i = 0; i < kBurst; ++i) {
    ProtoValue refresh(ProtoValue::objectValue);
    refresh["cmd"] = "refresh";
    ASSERT_TRUE(main_.Send(QXMAIN_HOST_MSG, refresh));
  }
  ASSERT_FALSE(main_.WaitFor(list_arrived).isNull());
  constexpr int kRefreshes = 5 + kBurst;
  service_->Kill(SIGKILL);
  EXPECT_EQ(service_->Finish(), 128 + SIGKILL);

  const std::wstring global_db =
      winport::text::Utf8ToWide(platform_.sandbox.Sub("documents/VarneLauncher/config_usr/global.db"));
  int stored = -1;
  {
    ConfigDB db;
    ASSERT_TRUE(db.Load(global_db));
    stored = db.GetIntValue(L"Service", L"GameListRefreshes", 0);
    EXPECT_LE(stored, kRefreshes + 1);
    if (stored > 0) {
      // A stored count vouches for the states queued before it.
      EXPECT_EQ(db.GetStringValue(L"GameState", L"101", L""), L"installed=1;version=2.4.1;path=D:\\Games\\StarSaga");
      EXPECT_EQ(db.GetStringValue(L"GameState", L"104", L""), L"installed=0;version=0.0.1;path=");
    }
    db.Close();
  }
  // The settings file holds what the searches saved, whole.
  const std::string settings = qxtest::ReadFile(platform_.sandbox.Sub("GameSettings.ini"));
  EXPECT_NE(settings.find("[102]\r\nInstallPath="), std::string::npos) << settings;
  EXPECT_NE(settings.find("/Apps/RiverTale\r\n"), std::string::npos) << settings;

  // The new service takes the dead one's agent name over, reads on from the stored count and
  // finds the same games.
  StartWithMainClient();
  EXPECT_EQ(main_.Command("games")["result"].size(), 4u);
  service_->Kill(SIGTERM);
  ExpectCleanExit();
  ExpectDatabasesOpen();
  ConfigDB db;
  ASSERT_TRUE(db.Load(global_db));
  EXPECT_EQ(db.GetIntValue(L"Service", L"GameListRefreshes", 0), stored + 1);
  db.Close();
}

}  // namespace
