// Launching games end to end with real processes: a direct start counted by the supervision, a
// start through a gamestarter that the service starts with a task id, a task posted to a running
// gamestarter, a gamestarter that cannot be started, and the gamestarter's refusals.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Config/AppConfig.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoTestSupport.h"
#include "LaunchTestSupport.h"
#include "QXAgent/QXAgent.h"
#include "QXCommonLib/JsonConvertor.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "frame/Singleton.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestClock.h"
#include "testsupport/TestMain.h"
#include "testsupport/Unprivileged.h"
#include "winport/MessageLoop.h"
#include "QXAgent/Protocol.h"
#include "frame/Events.h"

extern char** environ;

namespace {

using launchtest::Event;
using launchtest::W;

constexpr char kRunAsVar[] = "QX_TEST_RUN_AS_UID";

// Runs the current test again in a child process as an unprivileged user; its exit status. The
// programs it starts and their libraries come from copies that user can reach, wherever the build
// lies.
int RerunUnprivileged() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  qxtest::ReachableBuild build({"gamestarter", "qx_launch_child"});
  if (!build.ok()) {
    ADD_FAILURE() << build.error();
    return -1;
  }
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("QX_TEST_BIN_DIR=", 0) != 0 &&
        entry.rfind("LD_LIBRARY_PATH=", 0) != 0) {
      env_store.push_back(entry);
    }
  }
  env_store.push_back(std::string(kRunAsVar) + "=" + std::to_string(qxtest::UnprivilegedUid()));
  env_store.push_back("TMPDIR=/tmp");
  env_store.push_back("QX_TEST_BIN_DIR=" + build.bin());
  env_store.push_back("LD_LIBRARY_PATH=" + build.lib());
  qxtest::ChildOptions options;
  options.env = env_store;
  const qxtest::ChildResult run = qxtest::RunToEnd(qxtest::SelfProgram(), {filter}, "", options, 240000);
  // What the run printed is this test's own report.
  std::fputs(run.out.c_str(), stdout);
  std::fputs(run.err.c_str(), stderr);
  return run.started ? run.exit_code : -1;
}

// Skips the rest of a test that needs an unprivileged service after running it as one.
#define RUN_UNPRIVILEGED()                                                         \
  do {                                                                             \
    if (geteuid() == 0) {                                                          \
      EXPECT_EQ(RerunUnprivileged(), 0) << "the test failed as uid 65534";         \
      return;                                                                      \
    }                                                                              \
  } while (0)

class LaunchE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<qxtest::Sandbox>();
    sandbox_->env().Set("QX_GAMESTARTER_IDLE_MS", "1500");
    CSingleton<CAppConfig>::Instance().RunGameStarter = false;
    ASSERT_TRUE(agent().Init(L"launch e2e"));
    starter().Init();
    ASSERT_TRUE(center().InitGame());
    events_ = std::make_unique<launchtest::SupervisionEvents>();

    exe_name_ = launchtest::UniqueName("Game");
    game_dir_ = sandbox_->Sub("games/River");
    ASSERT_TRUE(launchtest::CopyChild(game_dir_ + "/" + exe_name_));
    gamestarter_ = sandbox_->Sub("main/GameStarter/gamestarter");
    std::filesystem::create_directories(sandbox_->Sub("main/GameStarter"));
    // A link, so that the program finds its libraries beside the build's binaries.
    std::filesystem::create_symlink(qxtest::TestProgram("gamestarter"), gamestarter_);
    record_.Id = 61;
    record_.Name = L"River";
    record_.Process = W(exe_name_);
    record_.NeedCheckRunPath = true;
    record_.ForceGameStarterName = L"gamestarter";
    game_.game_client_id_ = 61;
    game_.game_list_info_ = &record_;
    game_.game_path_ = W(game_dir_);
    game_.installed_ = true;
  }
  void TearDown() override {
    CommonUtils::StopProcess(W(exe_name_), L"");
    if (starter_child_) {
      starter_child_->Kill(SIGTERM);
      starter_child_->Finish();
    }
    // A gamestarter the service started leaves on its own once idle.
    EXPECT_TRUE(Pump([] { return !CQXGameStarterAdapter::IsQxGameStarterAgentExist(); }));
    // Tasks a test left queued are taken out here, as a game starter would take them: the queue
    // lives as long as the process, and the next test starts with none.
    ProtoValue left(ProtoValue::objectValue);
    left["tasks"] = ProtoValue(ProtoValue::arrayValue);
    for (unsigned id : starter().QueuedTaskIds()) left["tasks"].append(id);
    ProtoValue unused;
    starter().OnRetrieveTasks(left, unused);
    chmod(game_dir_.c_str(), 0755);
    events_.reset();
    center().UnInitGame();
    // The game starter channel stays: its Init works once per process, so a channel taken down
    // here would stay down for every later test of the binary.
    agent().Reset();
    CSingleton<CAppConfig>::Instance().RunGameStarter = false;
    sandbox_.reset();
  }

  static bool Pump(const std::function<bool()>& done, uint32_t bound_ms = 20000) {
    return winport::MessageLoop::ForCurrentThread().RunUntil(done, bound_ms);
  }
  std::vector<Event> StartResults() const { return events_->Of(EVT_GAME_START_RESULT); }
  // Starts gamestarter as a child of the test and waits for its agent.
  void StartGameStarter() {
    starter_child_ = std::make_unique<qxtest::ChildProcess>();
    ASSERT_TRUE(starter_child_->Start(gamestarter_, {}));
    ASSERT_FALSE(starter_child_->WaitForLine([](const std::string& l) { return l.find("registered") != std::string::npos; })
                     .empty());
    ASSERT_TRUE(Pump([] { return CQXGameStarterAdapter::IsQxGameStarterAgentExist(); }));
  }

  CQXAgent& agent() { return CSingleton<CQXAgent>::Instance(); }
  CQXGameStarterAdapter& starter() { return CSingleton<CQXGameStarterAdapter>::Instance(); }
  CGameCenter& center() { return CSingleton<CGameCenter>::Instance(); }

  std::unique_ptr<qxtest::Sandbox> sandbox_;
  std::unique_ptr<launchtest::SupervisionEvents> events_;
  std::unique_ptr<qxtest::ChildProcess> starter_child_;
  std::string exe_name_;
  std::string game_dir_;
  std::string gamestarter_;
  CGameListItemInfo record_;
  CGameInfo game_;
};

TEST_F(LaunchE2E, DirectStartIsCountedAndItsEndFires514) {
  qxtest::ManualClockScope clock;
  center().UnInitGame();  // the supervision timer starts again on the manual clock
  ASSERT_TRUE(center().InitGame());
  EXPECT_EQ(game_.doRun(L"-x 1"), 0u);
  ASSERT_TRUE(launchtest::WaitForCount(W(exe_name_), 1));
  std::vector<std::wstring> others = record_.OtherRunningProcess.wide();
  center().AddRunningProcess(game_.game_path_, record_.Process, 61, others, 0, record_.NeedCheckRunPath);
  auto tick = [&] {
    clock.Advance(1000);
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  };
  for (int i = 0; i < 5 && events_->Of(EVT_PROCESS_QUIT).empty(); ++i) tick();
  ASSERT_EQ(events_->Of(EVT_PROCESS_QUIT).size(), 1u);
  EXPECT_EQ(events_->Of(EVT_PROCESS_QUIT)[0].wparam, 1u);
  game_.UpdateGameRunningCount();
  EXPECT_TRUE(game_.game_running_);

  game_.StopGame(false);
  tick();
  std::vector<Event> seen = events_->Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].wparam, 0u);
  EXPECT_EQ(seen[1].lparam, 61);
  EXPECT_EQ(static_cast<int>(seen[1].payload["process_quit"]), 1);
  EXPECT_TRUE(StartResults().empty());
}

// The launcher pattern with samplegame: its first program starts the real game under another
// name and ends at once. The entry's other names keep the game counted until the real game ends,
// which then fires 514 with "process_quit" once.
TEST_F(LaunchE2E, LauncherHandingOverToTheRealGameStaysCounted) {
  qxtest::ManualClockScope clock;
  center().UnInitGame();
  ASSERT_TRUE(center().InitGame());
  const std::string launcher = launchtest::UniqueName("Launcher");
  const std::string real = launchtest::UniqueName("RealGame");
  std::filesystem::copy_file(qxtest::TestProgram("samplegame"), game_dir_ + "/" + launcher);
  sandbox_->env().Set("LD_LIBRARY_PATH", qxtest::TestBinDir() + "/../lib");
  record_.Process = W(launcher);
  record_.OtherRunningProcess = {W(real)};
  EXPECT_EQ(game_.doRun(L"--launch-as " + W(real)), 0u);
  std::vector<std::wstring> others = record_.OtherRunningProcess.wide();
  center().AddRunningProcess(game_.game_path_, record_.Process, 61, others, 0, true);
  ASSERT_TRUE(launchtest::WaitForCount(W(real), 1));
  ASSERT_TRUE(launchtest::WaitForCount(W(launcher), 0));
  auto tick = [&] {
    clock.Advance(1000);
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  };
  for (int i = 0; i < 12; ++i) tick();
  std::vector<Event> seen = events_->Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 1u);  // seen running once, never seen closed
  EXPECT_EQ(seen[0].wparam, 1u);
  EXPECT_TRUE(seen[0].payload.isNull());

  EXPECT_EQ(CommonUtils::StopProcess(W(real), L""), 1);
  for (int i = 0; i < 6; ++i) tick();
  seen = events_->Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].wparam, 0u);
  EXPECT_EQ(static_cast<int>(seen[1].payload["process_quit"]), 1);
  CommonUtils::StopProcess(W(launcher), L"");
}

// The service cannot write the game's folder: the game goes through a gamestarter started with
// the task's id, which asks for the task, starts the game and reports 0x107 (event 483 here, as
// no main client runs).
TEST_F(LaunchE2E, UnwritableGameFolderGoesThroughAStartedGameStarter) {
  RUN_UNPRIVILEGED();
  std::string report = sandbox_->Sub("game-report");
  ASSERT_EQ(chmod(game_dir_.c_str(), 0555), 0);
  unsigned __int64 r = game_.doRun(L"--report \"" + W(report) + L"\" \"two words\"");
  EXPECT_EQ(r, MakeStartResult(3, 0x8FD));
  std::vector<unsigned> queued = starter().QueuedTaskIds();
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_TRUE(Pump([&] { return !StartResults().empty(); }));
  const ProtoValue result = StartResults()[0].payload;
  EXPECT_EQ(static_cast<int>(result["ui32ProtocolNum"]), kGsStartResult);
  EXPECT_EQ(static_cast<unsigned>(result["taskId"]), queued[0]);
  EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), 0u) << result["strError"].bin();
  EXPECT_EQ(static_cast<unsigned>(result["ui32ProcessGameClientId"]), 61u);
  EXPECT_GT(static_cast<unsigned>(result["ui32ProcessId"]), 0u);
  EXPECT_TRUE(starter().QueuedTaskIds().empty());
  // The game got its arguments and runs in its folder.
  ASSERT_TRUE(Pump([&] { return access(report.c_str(), F_OK) == 0; }));
  std::string text = qxtest::ReadFile(report);
  EXPECT_NE(text.find("\ntwo words\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cwd=" + std::filesystem::canonical(game_dir_).string()), std::string::npos) << text;
  EXPECT_EQ(launchtest::LiveCount(W(exe_name_)), 1);
}

// The service cannot write the game's folder, but the game's game starter is missing or a folder:
// the game starts directly after all, with the lines that say why. Where the system does not
// separate rights (Windows major version 5) the folder is never checked.
TEST_F(LaunchE2E, RightsCheckFallsBackToADirectStart) {
  RUN_UNPRIVILEGED();
  gametest::LogCapture log;
  ASSERT_EQ(chmod(game_dir_.c_str(), 0555), 0);
  ASSERT_TRUE(std::filesystem::remove(gamestarter_));
  struct Row {
    const char* name;
    std::function<void()> arrange;
    const wchar_t* why;  // null: no rights check at all
  } rows[] = {
      {"missing game starter", [] {}, L"找不到提权的进程文件，以原方式启动进程 "},
      {"game starter is a folder", [&] { std::filesystem::create_directories(gamestarter_); },
       L"找不到提权的进程文件，它是文件夹 "},
      {"no separate rights", [&] { sandbox_->env().Set("QX_OS_MAJOR_VERSION", "5"); }, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log.Clear();
    row.arrange();
    EXPECT_EQ(game_.doRun(L"-x"), 0u);
    EXPECT_TRUE(launchtest::WaitForCount(W(exe_name_), 1));
    EXPECT_TRUE(starter().QueuedTaskIds().empty());
    EXPECT_EQ(log.HasPart(L"QXGameStarterAdapter", L"启动游戏发现权限不足 "), row.why != nullptr) << launchtest::N(log.Dump());
    gametest::LogLine line;
    if (row.why) {
      ASSERT_NE(log.Find(L"QXGameStarterAdapter", row.why, &line), nullptr) << launchtest::N(log.Dump());
      const std::wstring tail = L"\\GameStarter\\gamestarter";
      EXPECT_EQ(line.text.compare(line.text.size() - tail.size(), tail.size(), tail), 0) << launchtest::N(line.text);
    }
    CommonUtils::StopProcess(W(exe_name_), L"");
    EXPECT_TRUE(launchtest::WaitForCount(W(exe_name_), 0));
  }
  EXPECT_FALSE(CQXGameStarterAdapter::IsQxGameStarterAgentExist());
}

// The elevator setting starts the gamestarter; the elevator here only runs it, without the
// settings that say where the agent center lies, as an elevator that clears the environment
// would: the gamestarter finds the service's center through its command line.
TEST_F(LaunchE2E, ElevatorStartsTheGameStarterWithTheTask) {
  sandbox_->env().Set("QX_ELEVATOR", "/usr/bin/env -u QX_PLATFORM_ROOT -u QX_AGENT_DIR");
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  std::string report = sandbox_->Sub("elevated-report");
  EXPECT_EQ(game_.doRun(L"--report \"" + W(report) + L"\""), MakeStartResult(3, 0x8FD));
  std::vector<unsigned> queued = starter().QueuedTaskIds();
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_TRUE(Pump([&] { return !StartResults().empty(); }));
  const ProtoValue result = StartResults()[0].payload;
  EXPECT_EQ(static_cast<unsigned>(result["taskId"]), queued[0]);
  EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), 0u) << result["strError"].bin();
  ASSERT_TRUE(Pump([&] { return access(report.c_str(), F_OK) == 0; }));
  EXPECT_TRUE(starter().QueuedTaskIds().empty());
}

// The attack through the game list: a forced game starter named "..\..\evil.sh" would be the
// script beside the main client's folder, started (or handed to the elevator) with raised rights
// for the game. The start is refused before any program is chosen: no task, no script run.
TEST_F(LaunchE2E, ForcedGameStarterOutsideTheMainFolderIsRefused) {
  const std::string marker = sandbox_->Sub("evil-ran");
  const std::string script = sandbox_->Sub("evil.sh");
  qxtest::WriteFile(script, "#!/bin/sh\necho \"$@\" > '" + marker + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(qxtest::ReadFile(sandbox_->Sub("main/GameStarter/../../evil.sh")).substr(0, 9), "#!/bin/sh");
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  gametest::LogCapture log;
  for (const char* elevator : {"", "/usr/bin/env"}) {
    for (const wchar_t* name : {L"..\\..\\evil.sh", L"../../evil.sh"}) {
      SCOPED_TRACE(std::string("elevator \"") + elevator + "\", name " + launchtest::N(name));
      sandbox_->env().Set("QX_ELEVATOR", elevator);
      record_.ForceGameStarterName = name;
      log.Clear();
      EXPECT_EQ(game_.doRun(L"-x"), CGameInfo::kRunRefused);
      EXPECT_TRUE(log.HasPart(L"GameInfoMgr", L"doRun refused: ForceGameStarterName is not a plain name"))
          << launchtest::N(log.Dump());
      EXPECT_TRUE(starter().QueuedTaskIds().empty());
    }
  }
  EXPECT_EQ(access(marker.c_str(), F_OK), -1) << qxtest::ReadFile(marker);
  EXPECT_EQ(launchtest::LiveCount(W(exe_name_)), 0);
  // The game's own game starter still serves the same game.
  sandbox_->env().Unset("QX_ELEVATOR");
  record_.ForceGameStarterName = L"gamestarter";
  EXPECT_EQ(game_.doRun(L"-x"), MakeStartResult(3, 0x8FD));
  EXPECT_TRUE(Pump([&] { return !StartResults().empty(); }));
}

// With a gamestarter already running, the task is posted: nothing is queued, no id is used.
TEST_F(LaunchE2E, RunningGameStarterGetsThePostedTask) {
  StartGameStarter();
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  EXPECT_EQ(game_.doRun(L"-x"), MakeStartResult(3, 0x8FD));
  EXPECT_TRUE(starter().QueuedTaskIds().empty());
  ASSERT_TRUE(Pump([&] { return !StartResults().empty(); }));
  const ProtoValue result = StartResults()[0].payload;
  EXPECT_FALSE(result.has_member("taskId"));
  EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), 0u);
  EXPECT_TRUE(launchtest::WaitForCount(W(exe_name_), 1));
  EXPECT_FALSE(starter_child_->WaitForLine([](const std::string& l) { return l.find("\"started\"") != std::string::npos; })
                   .empty());
}

// Two launches close together, while no gamestarter runs, each start a gamestarter with their task;
// the second one finds the name taken and hands its task id to the one that runs, which asks for
// it: no task is left behind.
TEST_F(LaunchE2E, SecondGameStarterHandsItsTaskToTheRunningOne) {
  // A game starter that only ends, so that the task stays queued as while a gamestarter starts.
  std::filesystem::remove(gamestarter_);
  ASSERT_TRUE(launchtest::CopyChild(gamestarter_));
  sandbox_->env().Set("QX_LAUNCH_CHILD_EXIT", "0");
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  EXPECT_EQ(game_.doRun(L"-x"), MakeStartResult(3, 0x8FD));
  const std::vector<unsigned> queued = starter().QueuedTaskIds();
  ASSERT_EQ(queued.size(), 1u);
  sandbox_->env().Unset("QX_LAUNCH_CHILD_EXIT");
  std::filesystem::remove(gamestarter_);
  std::filesystem::create_symlink(qxtest::TestProgram("gamestarter"), gamestarter_);

  StartGameStarter();
  qxtest::ChildProcess second;
  ASSERT_TRUE(second.Start(gamestarter_, {"-t", std::to_string(queued[0]), "-f", "2"}));
  EXPECT_FALSE(second.WaitForLine([](const std::string& l) { return l.find("\"handed_over\"") != std::string::npos; })
                   .empty());
  EXPECT_EQ(second.Finish(), 0);
  ASSERT_TRUE(Pump([&] { return !StartResults().empty(); }));
  const ProtoValue result = StartResults()[0].payload;
  EXPECT_EQ(static_cast<unsigned>(result["taskId"]), queued[0]);
  EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), 0u) << result["strError"].bin();
  EXPECT_TRUE(starter().QueuedTaskIds().empty());
  EXPECT_TRUE(launchtest::WaitForCount(W(exe_name_), 1));
}

// The task's command line begins with the quoted program; a program path holding a quote (a
// folder name may) still leaves the game exactly its arguments.
TEST_F(LaunchE2E, GameStarterKeepsTheArgumentsOfAProgramPathWithAQuote) {
  StartGameStarter();
  const std::string dir = sandbox_->Sub("games/Ri\"ver");
  const std::string exe = dir + "/" + exe_name_;
  ASSERT_TRUE(launchtest::CopyChild(exe));
  const std::string report = sandbox_->Sub("quote-report");
  ProtoValue t(ProtoValue::objectValue);
  t["ui32ProtocolNum"] = kGsLaunchTask;
  t["strAppPath"] = W(exe);
  t["strCmd"] = L"\"" + W(exe) + L"\" --report \"" + W(report) + L"\" \"two words\"";
  t["strDir"] = W(dir);
  t["ui8HideWnd"] = 0;
  t["ui32ProcessGameClientId"] = 61u;
  t["ui32ProcessGameSubId"] = 0u;
  ASSERT_TRUE(starter().PutMsgToGameStarter(t));
  ASSERT_TRUE(Pump([&] { return !StartResults().empty(); }));
  EXPECT_EQ(static_cast<unsigned>(StartResults()[0].payload["ui32ErrorCode"]), 0u);
  ASSERT_TRUE(Pump([&] { return access(report.c_str(), F_OK) == 0; }));
  const std::string text = qxtest::ReadFile(report);
  EXPECT_EQ(text.substr(0, text.find("cwd=")), exe + "\n--report\n" + report + "\ntwo words\n");
}

// A running gamestarter that cannot take the task (here: stopped, its queue full) does not lose
// it: the task is queued and a game starter is started with its id, as when none runs.
TEST_F(LaunchE2E, ATaskThatCannotBePostedIsQueuedForANewGameStarter) {
  StartGameStarter();
  ASSERT_EQ(kill(static_cast<pid_t>(starter_child_->pid()), SIGSTOP), 0);
  // Filled with large posts, then with ever smaller ones, until not even a bare one fits.
  int posted = 0;
  for (size_t pad : {size_t{1} << 20, size_t{1} << 12, size_t{0}}) {
    ProtoValue filler(ProtoValue::objectValue);
    filler["ui32ProtocolNum"] = kGsHeartBeatAnswer;
    filler["strPad"] = std::wstring(pad, L'x');
    while (posted < 100000 && starter().PutMsgToGameStarter(filler)) ++posted;
  }
  ASSERT_LT(posted, 100000) << "the stopped game starter's queue never filled";
  // The game starter program the service starts now only ends.
  std::filesystem::remove(gamestarter_);
  ASSERT_TRUE(launchtest::CopyChild(gamestarter_));
  const std::string report = sandbox_->Sub("new-starter-report");
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", report);
  sandbox_->env().Set("QX_LAUNCH_CHILD_EXIT", "0");
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  EXPECT_EQ(game_.doRun(L"-x"), MakeStartResult(3, 0x8FD));
  EXPECT_EQ(starter().QueuedTaskIds().size(), 1u);
  EXPECT_TRUE(Pump([&] { return access(report.c_str(), F_OK) == 0; }));
  starter_child_->Kill(SIGKILL);
  starter_child_->Finish();
  starter_child_.reset();
}

// A gamestarter that cannot be started gives the error start result and leaves no task queued.
TEST_F(LaunchE2E, GameStarterThatCannotStartLeavesNoTask) {
  std::filesystem::remove(gamestarter_);
  qxtest::WriteFile(gamestarter_, "not a program");
  chmod(gamestarter_.c_str(), 0644);
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  unsigned __int64 r = game_.doRun(L"");
  EXPECT_EQ(StartResultType(r), 1u);
  EXPECT_EQ(StartResultCode(r), 1155u);
  EXPECT_TRUE(starter().QueuedTaskIds().empty());
  EXPECT_EQ(launchtest::LiveCount(W(exe_name_)), 0);
}

// Malformed tasks get a 0x107 error with the reason and the gamestarter keeps serving; tasks from
// any agent but the service's are refused.
TEST_F(LaunchE2E, GameStarterAnswersMalformedTasksAndRefusesStrangers) {
  StartGameStarter();
  const std::wstring exe = W(game_dir_ + "/" + exe_name_);
  auto task = [&]() {
    ProtoValue t(ProtoValue::objectValue);
    t["ui32ProtocolNum"] = kGsLaunchTask;
    t["strAppPath"] = exe;
    t["strCmd"] = L"\"" + exe + L"\" ";
    t["strDir"] = W(game_dir_);
    t["ui8HideWnd"] = 0;
    t["ui32ProcessGameClientId"] = 61u;
    t["ui32ProcessGameSubId"] = 0u;
    return t;
  };
  struct Row {
    const char* name;
    std::function<void(ProtoValue&)> change;
    unsigned code;
    const char* reason;
  } rows[] = {
      {"no program", [](ProtoValue& t) { t.removeMember("strAppPath"); }, 87, "strAppPath"},
      {"hide flag as text", [](ProtoValue& t) { t["ui8HideWnd"] = L"no"; }, 87, "ui8HideWnd"},
      {"missing program", [&](ProtoValue& t) { t["strAppPath"] = W(game_dir_ + "/none.exe"); }, 2, "does not exist"},
      {"a folder", [&](ProtoValue& t) { t["strAppPath"] = W(game_dir_); }, 5, "folder"},
      {"good", [](ProtoValue&) {}, 0, ""},
  };
  size_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProtoValue t = task();
    row.change(t);
    ASSERT_TRUE(starter().PutMsgToGameStarter(t));
    ASSERT_TRUE(Pump([&] { return StartResults().size() > n; }));
    const ProtoValue result = StartResults()[n++].payload;
    EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), row.code);
    EXPECT_NE(result["strError"].bin().find(row.reason), std::string::npos) << result["strError"].bin();
  }
  EXPECT_EQ(launchtest::LiveCount(W(exe_name_)), 1);

  // Another agent of the same user posts a task: refused, nothing started.
  CommonUtils::StopProcess(W(exe_name_), L"");
  launchtest::SupervisionEvents quiet;
  {
    struct Listener : CShareAgentListener {} listener;
    CShareAgent stranger(W(kQXAgentCenterName), "su_stranger_", &listener, L"x");
    ASSERT_EQ(stranger.status, 0);
    std::string json;
    ProtoValueJsonConvertor::ProtoValue2JsonStr(task(), json);
    CShareMsg msg(DM_QS2GS_JSON);
    msg.WriteStr(json);
    ASSERT_TRUE(stranger.PutMsg(stranger.FindAgent(kGameStarterAgentName), msg));
    ASSERT_FALSE(starter_child_->WaitForLine([](const std::string& l) { return l.find("\"refused\"") != std::string::npos; })
                     .empty());
  }
  EXPECT_EQ(launchtest::LiveCount(W(exe_name_)), 0);
  EXPECT_EQ(StartResults().size(), n);
}

// The raised-rights set-up: the service runs as an unprivileged user and the game starter as
// root. The service side is this binary run again, as uid 65534 and under the name "qxservice"
// beside a copy of gamestarter, since a root game starter serves another user's service only
// when that service is the qxservice program beside it. The game starter program the service
// starts itself only records its command line, as an elevator waiting for its prompt would: the
// test then starts the root game starter with that task id.
constexpr char kSharedRootVar[] = "QX_E2E_SHARED_ROOT";
constexpr char kModeVar[] = "QX_E2E_MODE";

enum class Across { kServed, kImposter, kPosted };

TEST(LaunchAcrossUsers, DISABLED_ServiceSide) {
  const char* shared = std::getenv(kSharedRootVar);
  const char* mode_text = std::getenv(kModeVar);
  ASSERT_NE(shared, nullptr) << "runs only as the service side of the LaunchAcrossUsers tests";
  ASSERT_NE(mode_text, nullptr);
  const Across mode = static_cast<Across>(std::atoi(mode_text));
  ASSERT_NE(geteuid(), 0u);
  const std::string root = shared;
  qxtest::EnvScope env;
  env.Set("QX_PLATFORM_ROOT", root);
  ASSERT_TRUE(CSingleton<CQXAgent>::Instance().Init(L"unprivileged service"));
  CQXGameStarterAdapter& adapter = CSingleton<CQXGameStarterAdapter>::Instance();
  adapter.Init();
  struct Leave {
    ~Leave() {
      CSingleton<CQXGameStarterAdapter>::Instance().UnInit();
      CSingleton<CQXAgent>::Instance().Reset();
    }
  } leave;
  launchtest::SupervisionEvents events;
  auto pump = [](const std::function<bool()>& done) { return winport::MessageLoop::ForCurrentThread().RunUntil(done, 30000); };
  auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  ASSERT_TRUE(qxtest::WriteFile(root + "/service-ready", "1"));

  const std::string game_dir = root + "/games/Hill";
  CGameListItemInfo record;
  record.Id = 71;
  record.Name = L"Hill";
  record.Process = W(qxtest::ReadFile(root + "/game-name"));
  record.ForceGameStarterName = L"gamestarter";
  CGameInfo game;
  game.game_client_id_ = 71;
  game.game_list_info_ = &record;
  game.game_path_ = W(game_dir);
  game.installed_ = true;

  if (mode == Across::kPosted) {
    // A root game starter runs, raised for a task of its own: a task posted to it is refused
    // with an error result, and a launch now goes to a game starter started for it.
    ASSERT_TRUE(pump([] { return CQXGameStarterAdapter::IsQxGameStarterAgentExist(); }));
    ProtoValue task(ProtoValue::objectValue);
    task["ui32ProtocolNum"] = kGsLaunchTask;
    task["strAppPath"] = W(game_dir + "/" + qxtest::ReadFile(root + "/game-name"));
    task["strCmd"] = L"\"" + task["strAppPath"].string() + L"\" ";
    task["strDir"] = W(game_dir);
    task["ui8HideWnd"] = 0;
    task["ui32ProcessGameClientId"] = 71u;
    task["ui32ProcessGameSubId"] = 0u;
    ASSERT_TRUE(adapter.PutMsgToGameStarter(task));
    ASSERT_TRUE(pump([&] { return !events.Of(EVT_GAME_START_RESULT).empty(); }));
    const ProtoValue result = events.Of(EVT_GAME_START_RESULT)[0].payload;
    EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), 740u);
    EXPECT_EQ(static_cast<unsigned>(result["ui32ProcessGameClientId"]), 71u);
    EXPECT_EQ(static_cast<unsigned>(result["ui32ProcessId"]), 0u);

    EXPECT_EQ(game.doRun(L""), MakeStartResult(3, 0x8FD));
    const std::vector<unsigned> queued = adapter.QueuedTaskIds();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(pump([&] { return exists(root + "/starter-report"); }));
    // A game starter of this user hands that task to the raised one: not taken.
    struct Listener : CShareAgentListener {} listener;
    CShareAgent second(W(kQXAgentCenterName), kGameStarterAgentName, &listener,
                       L"gamestarter 1 task " + std::to_wstring(queued[0]));
    EXPECT_EQ(second.status, SHARE_AGENT_DUPLICATE);
    ASSERT_TRUE(pump([&] { return exists(root + "/done"); }));
    EXPECT_EQ(adapter.QueuedTaskIds(), queued);
    EXPECT_EQ(events.Of(EVT_GAME_START_RESULT).size(), 1u);
    return;
  }
  // The folder is not writable for this user: the task is queued for a game starter started
  // with its id.
  EXPECT_EQ(game.doRun(L""), MakeStartResult(3, 0x8FD));
  EXPECT_EQ(adapter.QueuedTaskIds().size(), 1u);
  if (mode == Across::kImposter) {
    // The other side saw the refusal; no start result ever came.
    ASSERT_TRUE(pump([&] { return exists(root + "/done"); }));
    EXPECT_TRUE(events.Of(EVT_GAME_START_RESULT).empty());
    return;
  }
  ASSERT_TRUE(pump([&] { return !events.Of(EVT_GAME_START_RESULT).empty(); }));
  const ProtoValue result = events.Of(EVT_GAME_START_RESULT)[0].payload;
  EXPECT_EQ(static_cast<unsigned>(result["ui32ErrorCode"]), 0u) << result["strError"].bin();
  EXPECT_GT(static_cast<unsigned>(result["ui32ProcessId"]), 0u);
  EXPECT_TRUE(adapter.QueuedTaskIds().empty());
}

bool HasPart(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the service side as an unprivileged user from a copy of this binary named |service_name|
// beside a copy of gamestarter, then a root gamestarter with the task the service queued (with an
// id never queued for kPosted).
void RunAcrossUsers(const std::string& service_name, Across mode) {
  char tmpl[] = "/tmp/qxtest-users-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  const std::string game = launchtest::UniqueName("Hill");
  struct Cleanup {
    std::string path;
    std::string game;
    ~Cleanup() {
      CommonUtils::StopProcess(W(game), L"");  // whoever started it
      qxtest::RemoveTree(path);
    }
  } cleanup{base, game};
  const std::string root = base + "/root";
  const std::string bin = base + "/bin";
  for (const char* sub : {"/root/agents", "/root/logs", "/root/main/GameStarter", "/root/games/Hill", "/bin"}) {
    ASSERT_TRUE(qxtest::MakeDirs(base + sub));
  }
  std::filesystem::copy_file("/proc/self/exe", bin + "/" + service_name);
  std::filesystem::copy_file(qxtest::TestProgram("gamestarter"), bin + "/gamestarter");
  // The game's forced game starter, which the service starts: it records its command line.
  ASSERT_TRUE(launchtest::CopyChild(root + "/main/GameStarter/gamestarter"));
  ASSERT_TRUE(launchtest::CopyChild(root + "/games/Hill/" + game));
  ASSERT_TRUE(qxtest::WriteFile(root + "/game-name", game));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(entry.path().c_str(), qxtest::UnprivilegedUid(), qxtest::UnprivilegedGid()), 0);
  }
  ASSERT_EQ(chown(root.c_str(), qxtest::UnprivilegedUid(), qxtest::UnprivilegedGid()), 0);
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/games/Hill").c_str(), 0555), 0);

  qxtest::EnvScope env;
  env.Set("LD_LIBRARY_PATH", qxtest::TestBinDir() + "/../lib");
  env.Set(kSharedRootVar, root);
  env.Set(kModeVar, std::to_string(static_cast<int>(mode)));
  env.Set(kRunAsVar, std::to_string(qxtest::UnprivilegedUid()));
  env.Set("TMPDIR", "/tmp");
  env.Set("QX_LAUNCH_CHILD_REPORT", root + "/starter-report");
  env.Set("QX_LAUNCH_CHILD_EXIT", "0");
  qxtest::ChildProcess service;
  ASSERT_TRUE(service.Start(bin + "/" + service_name, {"--gtest_also_run_disabled_tests",
                                                 "--gtest_filter=LaunchAcrossUsers.DISABLED_ServiceSide"}));
  auto pump = [](const std::function<bool()>& done) { return winport::MessageLoop::ForCurrentThread().RunUntil(done, 30000); };
  auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  ASSERT_TRUE(pump([&] { return exists(root + "/service-ready"); }));
  std::string task_id = "4000000000";
  if (mode != Across::kPosted) {
    ASSERT_TRUE(pump([&] { return exists(root + "/starter-report"); }));
    const std::string report = qxtest::ReadFile(root + "/starter-report");
    const size_t at = report.find("\n-t\n");
    ASSERT_NE(at, std::string::npos) << report;
    task_id = report.substr(at + 4, report.find('\n', at + 4) - at - 4);
  }
  env.Unset(kRunAsVar);
  env.Unset("QX_LAUNCH_CHILD_REPORT");
  env.Unset("QX_LAUNCH_CHILD_EXIT");
  env.Set("QX_PLATFORM_ROOT", root);
  env.Set("QX_GAMESTARTER_IDLE_MS", "30000");
  qxtest::ChildProcess starter;
  ASSERT_TRUE(starter.Start(bin + "/gamestarter", {"-t", task_id, "-f", "2"}));
  std::string seen = starter.WaitForLine([](const std::string& l) {
    return HasPart(l, "\"started\"") || HasPart(l, "\"exit\"") || HasPart(l, "\"refused\"");
  }, 30000);
  pid_t game_pid = 0;
  switch (mode) {
    case Across::kServed: {
      ASSERT_TRUE(HasPart(seen, "\"started\"")) << seen;
      ProtoValue line;
      ProtoValueJsonConvertor::JsonStr2ProtoValue(seen, line);
      game_pid = static_cast<pid_t>(static_cast<unsigned>(line["result"]["ui32ProcessId"]));
      // Its one task served, the raised game starter leaves at once instead of waiting idle.
      const std::string exit = starter.WaitForLine([](const std::string& l) { return HasPart(l, "\"exit\""); }, 10000);
      EXPECT_TRUE(HasPart(exit, "\"done\"")) << exit;
      EXPECT_EQ(starter.Finish(10000), 0);
      break;
    }
    case Across::kImposter:
      EXPECT_TRUE(HasPart(seen, "\"refused\"")) << seen;
      EXPECT_TRUE(HasPart(seen, "is not " + bin + "/qxservice")) << seen;
      ASSERT_TRUE(qxtest::WriteFile(root + "/done", "1"));
      break;
    case Across::kPosted:
      EXPECT_TRUE(HasPart(seen, "\"refused\"") && HasPart(seen, "task not given")) << seen;
      EXPECT_FALSE(starter.WaitForLine([](const std::string& l) { return HasPart(l, "handed over by user"); }, 30000)
                       .empty());
      ASSERT_TRUE(qxtest::WriteFile(root + "/done", "1"));
      break;
  }
  if (game_pid > 0) {
    struct stat st;
    ASSERT_EQ(stat(("/proc/" + std::to_string(game_pid)).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);  // the game runs with the game starter's rights
    kill(game_pid, SIGKILL);
  }
  const int service_status = service.Finish(30000);
  std::string service_output;
  for (const std::string& l : service.Lines()) service_output += l + "\n";
  EXPECT_EQ(service_status, 0) << service_output;
  if (mode != Across::kServed) {
    // The service is gone: the game starter, still waiting for its task, leaves on its own.
    EXPECT_FALSE(starter.WaitForLine([](const std::string& l) { return HasPart(l, "service_gone"); }, 10000).empty());
    starter.Kill(SIGTERM);
    starter.Finish();
  }
  if (mode != Across::kServed) {
    for (const std::string& l : starter.Lines()) EXPECT_FALSE(HasPart(l, "\"started\"")) << l;
  }
  // A killed game takes a moment to end.
  EXPECT_TRUE(launchtest::WaitForCount(W(game), 0));
}

TEST(LaunchAcrossUsers, RootGameStarterServesAnUnprivilegedService) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the game starter runs as root, the service as uid 65534";
  RunAcrossUsers("qxservice", Across::kServed);
}

// Another user's agent named like the service, from any program but the qxservice beside the game
// starter, gets nothing started with root's rights.
TEST(LaunchAcrossUsers, RootGameStarterRefusesAnotherUsersImposter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the game starter runs as root, the service as uid 65534";
  RunAcrossUsers("imposter", Across::kImposter);
}

// Even the genuine service gets nothing started by a root game starter beyond the tasks it was
// started for: a posted task is refused with an error result, and so is a task id handed over by
// a game starter of the service's user.
TEST(LaunchAcrossUsers, RootGameStarterTakesOnlyItsGivenTasks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the game starter runs as root, the service as uid 65534";
  RunAcrossUsers("qxservice", Across::kPosted);
}

}  // namespace

int main(int argc, char** argv) {
  // A test run again for an unprivileged service drops root before anything else.
  if (const char* uid_text = std::getenv(kRunAsVar)) {
    uid_t uid = static_cast<uid_t>(std::strtoul(uid_text, nullptr, 10));
    unsetenv(kRunAsVar);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(qxtest::UnprivilegedGid(), qxtest::UnprivilegedGid(), qxtest::UnprivilegedGid()) != 0 || setresuid(uid, uid, uid) != 0)) {
      std::perror("dropping root");
      return 1;
    }
  }
  return qxtest::RunTestsInSandbox(argc, argv);
}
