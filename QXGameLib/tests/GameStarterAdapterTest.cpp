// The game starter adapter: the start decision of RunProcess (direct, through the shell or the
// common library, through the game starter) and the channel's handlers against an in-process
// agent that plays the game starter.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Config/AppConfig.h"
#include "LaunchTestSupport.h"
#include "QXAgent/AgentWire.h"
#include "QXCommonLib/JsonConvertor.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "agent/AgentTestSupport.h"

namespace {

using agenttest::PeerAgent;
using agenttest::PumpIdle;
using agenttest::PumpUntil;
using launchtest::W;

CQXGameStarterAdapter& Starter() { return CSingleton<CQXGameStarterAdapter>::Instance(); }

class GameStarterTest : public agenttest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    Starter().Init();
    CSingleton<CAppConfig>::Instance().RunGameStarter = false;
  }
  void TearDown() override {
    CSingleton<CAppConfig>::Instance().RunGameStarter = false;
    // The queue lives as long as the process: what a test left queued is retrieved here (with no
    // game starter to post it to), so the next test starts with none.
    ProtoValue left(ProtoValue::objectValue);
    left["tasks"] = ProtoValue(ProtoValue::arrayValue);
    for (unsigned id : Starter().QueuedTaskIds()) left["tasks"].append(id);
    ProtoValue unused;
    Starter().OnRetrieveTasks(left, unused);
    AgentFixture::TearDown();
  }
  // Whether no test ran before this one in the process: task ids count from 1000 per process.
  static bool FirstTestOfTheProcess() {
    const auto* unit = ::testing::UnitTest::GetInstance();
    return unit->successful_test_count() + unit->failed_test_count() + unit->skipped_test_count() == 0;
  }
  // A copy of the child program under |name| in the sandbox's game folder.
  std::string Program(const std::string& name) {
    std::string path = sandbox_->Sub("game/" + name);
    EXPECT_TRUE(launchtest::CopyChild(path));
    return path;
  }
  // Pumps until |path| exists (the child wrote its report).
  bool WaitForFile(const std::string& path) {
    return PumpUntil([&] { return access(path.c_str(), F_OK) == 0; });
  }
  // A game starter program that starts and ends at once, leaving its task queued.
  std::string QuietStarter() {
    std::string path = sandbox_->Sub("main/GameStarter/quiet");
    EXPECT_TRUE(launchtest::CopyChild(path));
    sandbox_->env().Set("QX_LAUNCH_CHILD_EXIT", "0");
    return path;
  }
  // Queues |n| launch tasks (the game starter started for them ends at once); the queued ids.
  std::vector<unsigned> QueueTasks(int n) {
    std::string starter = QuietStarter();
    CSingleton<CAppConfig>::Instance().RunGameStarter = true;
    std::wstring app = W(Program(launchtest::UniqueName("Queued")));
    std::wstring starter_w = W(starter);
    RunProcessParam param;
    param.app_path = app.c_str();
    param.game_starter_path = starter_w.c_str();
    param.game_starter_dir = L"";
    for (int i = 0; i < n; ++i) EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
    return Starter().QueuedTaskIds();
  }
  // Sends one game starter message to the service and returns the reply's JSON text.
  std::string SendAsStarter(PeerAgent& peer, const std::string& json) {
    CShareMsg msg(DM_GS2QS_JSON);
    msg.WriteStr(json);
    CShareMsg reply;
    EXPECT_NE(peer.agent->SendMsg(peer.agent->FindAgent(kQXServiceAgentName), msg, &reply), 0);
    std::string text;
    reply.ReadStrAssign(text);
    return text;
  }
};

TEST_F(GameStarterTest, MissingProgramsAndFoldersAreRefused) {
  qxtest::MakeDirs(sandbox_->Sub("game/Folder.exe"));
  struct Row {
    const char* name;
    const wchar_t* path;
  };
  std::wstring folder = W(sandbox_->Sub("game/Folder.exe"));
  std::wstring missing = W(sandbox_->Sub("game/Missing.exe"));
  const Row rows[] = {{"null", nullptr}, {"missing", missing.c_str()}, {"folder", folder.c_str()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunProcessParam param;
    param.app_path = row.path;
    param.command_line = L"-x";
    EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(1, 2));
  }
  EXPECT_EQ(LinesWith(L"GameStarter RunProcess Error. AppPath=" + folder + L" is Dir, Cmd=-x").size(), 1u);
}

// ".exe" (exactly) goes through the shell with the request's own command line; anything else
// through the common library with the composed line, whose program comes first.
TEST_F(GameStarterTest, DirectStartsGiveTheProgramItsArguments) {
  struct Row {
    const char* name;
    const char* expect_first_arg;
  };
  for (const Row& row : {Row{"Direct.exe", "--report"}, Row{"Capital.EXE", "--report"}, Row{"plain", "--report"}}) {
    SCOPED_TRACE(row.name);
    std::string exe = Program(launchtest::UniqueName(row.name));
    std::string report = sandbox_->Sub(std::string("report-") + row.name);
    std::wstring cmd = L"--report \"" + W(report) + L"\" \"a b\" --exit 0";
    std::wstring work = W(sandbox_->Sub("game"));
    RunProcessParam param;
    param.app_path = W(exe).c_str();
    std::wstring app = W(exe);
    param.app_path = app.c_str();
    param.command_line = cmd.c_str();
    param.work_dir = work.c_str();
    EXPECT_EQ(Starter().RunProcess(param), 0u);
    ASSERT_TRUE(WaitForFile(report));
    std::vector<std::string> lines = qxtest::SplitLines(qxtest::ReadFile(report));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], row.expect_first_arg);
    EXPECT_EQ(lines[3], "a b");
  }
  // A start that fails reports the Windows error as the code.
  std::string text = sandbox_->Sub("game/notes.exe");
  qxtest::WriteFile(text, "not a program");
  std::wstring app = W(text);
  RunProcessParam param;
  param.app_path = app.c_str();
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(1, 1155));
  EXPECT_EQ(LinesWith(L"ShellExecuteW HINSTANCE ret = 1155").size(), 1u);
  // The same file ending in capitals is no ".exe": the common library refuses it, with no shell line.
  std::string capitals = sandbox_->Sub("game/NOTES.EXE");
  qxtest::WriteFile(capitals, "not a program");
  app = W(capitals);
  param.app_path = app.c_str();
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(1, ERROR_ACCESS_DENIED));
  EXPECT_EQ(LinesWith(L"ShellExecuteW HINSTANCE ret").size(), 1u);
}

// Raised rights asked for, without a game starter program: the start fails with the shell's last
// error and no task stays queued.
TEST_F(GameStarterTest, RunAsAdminWithoutAGameStarterFailsAndQueuesNothing) {
  std::wstring app = W(Program(launchtest::UniqueName("Admin")));
  RunProcessParam param;
  param.app_path = app.c_str();
  param.game_starter_path = L"";
  param.game_starter_dir = L"";
  param.run_as_admin = true;
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(1, 2));
  EXPECT_TRUE(Starter().QueuedTaskIds().empty());
  EXPECT_EQ(LinesWith(L"ShellExecuteW HINSTANCE ret = 2").size(), 1u);
}

// The test switch sends a start the rights check would allow through the game starter, which is
// started with the task's id; the task waits in the queue with consecutive ids.
TEST_F(GameStarterTest, RunGameStarterSwitchQueuesTasksForAStartedGameStarter) {
  std::string starter = QuietStarter();
  std::string report = sandbox_->Sub("starter-report");
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", report);
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  std::wstring app = W(Program(launchtest::UniqueName("Switch")));
  std::wstring starter_w = W(starter);
  std::wstring main_dir = W(sandbox_->Sub("main"));
  RunProcessParam param;
  param.app_path = app.c_str();
  param.command_line = L"-q 1";
  param.work_dir = L"C:\\work";
  param.game_starter_path = starter_w.c_str();
  param.game_starter_dir = main_dir.c_str();
  param.hide_window = true;
  param.game_client_id = 77;
  param.sub_id = 1;
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  std::vector<unsigned> ids = Starter().QueuedTaskIds();
  ASSERT_EQ(ids.size(), 2u);
  if (FirstTestOfTheProcess()) {
    EXPECT_EQ(ids[0], 1000u);  // the process's first task
  }
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(LinesWith(L"test_app.ini配置了RunGameStarter").size(), 2u);
  ASSERT_TRUE(WaitForFile(report));
  std::vector<std::string> lines = qxtest::SplitLines(qxtest::ReadFile(report));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "-t");
  EXPECT_TRUE(lines[2] == std::to_string(ids[0]) || lines[2] == std::to_string(ids[1]));
  EXPECT_EQ(lines[3], "-f");

  // The game starter asks for the first: it gets the task with its keys, and the task leaves.
  PeerAgent peer(kGameStarterAgentName);
  EXPECT_EQ(SendAsStarter(peer, "{\"ui32ProtocolNum\":259,\"tasks\":[" + std::to_string(ids[0]) + "]}"), "null");
  ASSERT_TRUE(PumpUntil([&] { return !peer.Received(DM_QS2GS_JSON).empty(); }));
  std::vector<ProtoValue> tasks = peer.ReceivedJson(DM_QS2GS_JSON);
  ASSERT_EQ(tasks.size(), 1u);
  const ProtoValue& task = tasks[0];
  EXPECT_EQ(static_cast<int>(task["ui32ProtocolNum"]), kGsLaunchTask);
  EXPECT_EQ(task["strAppPath"].string(), app);
  EXPECT_EQ(task["strCmd"].string(), L"\"" + app + L"\" -q 1");
  EXPECT_EQ(task["strDir"].string(), L"C:\\work");
  EXPECT_EQ(static_cast<int>(task["ui8HideWnd"]), 1);
  EXPECT_EQ(static_cast<unsigned>(task["ui32ProcessGameClientId"]), 77u);
  EXPECT_EQ(static_cast<unsigned>(task["ui32ProcessGameSubId"]), 1u);
  EXPECT_EQ(static_cast<unsigned>(task["taskId"]), ids[0]);
  EXPECT_EQ(Starter().QueuedTaskIds(), std::vector<unsigned>{ids[1]});
}

// The elevator setting starts the game starter: the elevator gets its native path, then the
// parameters.
TEST_F(GameStarterTest, ElevatorStartsTheGameStarter) {
  std::string starter = QuietStarter();
  std::string elevator = sandbox_->Sub("bin/elevator");
  ASSERT_TRUE(launchtest::CopyChild(elevator));
  std::string report = sandbox_->Sub("elevator-report");
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", report);
  sandbox_->env().Set("QX_ELEVATOR", elevator);
  std::wstring app = W(Program(launchtest::UniqueName("Elevated")));
  std::wstring starter_w = W(starter);
  RunProcessParam param;
  param.app_path = app.c_str();
  param.game_starter_path = starter_w.c_str();
  param.game_starter_dir = L"";
  param.run_as_admin = true;
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  ASSERT_TRUE(WaitForFile(report));
  std::vector<std::string> lines = qxtest::SplitLines(qxtest::ReadFile(report));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], elevator);
  EXPECT_EQ(lines[1], starter);
  EXPECT_EQ(lines[2], "--agent-dir");  // the elevated program finds this user's center
  EXPECT_EQ(lines[3], sandbox_->Sub("agents"));
  EXPECT_EQ(lines[4], "-t");
  EXPECT_EQ(lines[5], std::to_string(Starter().QueuedTaskIds().back()));
  EXPECT_EQ(lines[6], "-f");
  EXPECT_EQ(lines[7], "2");
}

// An elevator starts whatever it is handed and fails later, out of the service's sight: a game
// starter that cannot be started fails the launch at once with its start error, the elevator is
// not run, and no task stays queued.
TEST_F(GameStarterTest, ElevatorIsNotRunForAGameStarterThatCannotStart) {
  std::string elevator = sandbox_->Sub("bin/elevator");
  ASSERT_TRUE(launchtest::CopyChild(elevator));
  std::string report = sandbox_->Sub("elevator-report");
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", report);
  sandbox_->env().Set("QX_LAUNCH_CHILD_EXIT", "0");
  sandbox_->env().Set("QX_ELEVATOR", elevator);
  qxtest::MakeDirs(sandbox_->Sub("main/GameStarter/folder"));
  qxtest::WriteFile(sandbox_->Sub("main/GameStarter/text"), "not a program");
  std::wstring app = W(Program(launchtest::UniqueName("Elevated")));
  struct Row {
    const char* name;
    std::string starter;
    unsigned int code;
  } rows[] = {
      {"missing", sandbox_->Sub("main/GameStarter/none"), ERROR_FILE_NOT_FOUND},
      {"missing folder", sandbox_->Sub("main/none/gamestarter"), ERROR_PATH_NOT_FOUND},
      {"a folder", sandbox_->Sub("main/GameStarter/folder"), ERROR_ACCESS_DENIED},
      {"not executable", sandbox_->Sub("main/GameStarter/text"), ERROR_ACCESS_DENIED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring starter = W(row.starter);
    RunProcessParam param;
    param.app_path = app.c_str();
    param.game_starter_path = starter.c_str();
    param.game_starter_dir = L"";
    param.run_as_admin = true;
    EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(1, row.code));
    EXPECT_TRUE(Starter().QueuedTaskIds().empty());
    EXPECT_EQ(LinesWith(L"ShellExecuteW HINSTANCE ret = " + std::to_wstring(row.code)).size(), 1u);
    lines_.clear();
  }
  // A game starter that can start is handed to the elevator.
  std::string good = sandbox_->Sub("main/GameStarter/quiet");
  ASSERT_TRUE(launchtest::CopyChild(good));
  std::wstring starter = W(good);
  RunProcessParam param;
  param.app_path = app.c_str();
  param.game_starter_path = starter.c_str();
  param.game_starter_dir = L"";
  param.run_as_admin = true;
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  ASSERT_TRUE(WaitForFile(report));
  EXPECT_EQ(qxtest::SplitLines(qxtest::ReadFile(report)).at(1), good);
}

// With the game starter's agent running the task is posted as it is: no id is used, no game
// starter program is started, and the task carries no "taskId".
TEST_F(GameStarterTest, ARunningGameStarterGetsTheTaskWithoutAnId) {
  std::string starter = QuietStarter();
  std::string report = sandbox_->Sub("starter-report");
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", report);
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  std::wstring app = W(Program(launchtest::UniqueName("Posted")));
  std::wstring starter_w = W(starter);
  RunProcessParam param;
  param.app_path = app.c_str();
  param.game_starter_path = starter_w.c_str();
  param.game_starter_dir = L"";
  // The id the next queued task gets, learnt from one queued (and taken out) before.
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", sandbox_->Sub("first-starter-report"));
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  ASSERT_EQ(Starter().QueuedTaskIds().size(), 1u);
  const unsigned next_id = Starter().QueuedTaskIds()[0] + 1;
  ASSERT_TRUE(WaitForFile(sandbox_->Sub("first-starter-report")));
  ProtoValue taken(ProtoValue::objectValue);
  taken["tasks"] = ProtoValue(ProtoValue::arrayValue);
  taken["tasks"].append(next_id - 1);
  ProtoValue unused;
  Starter().OnRetrieveTasks(taken, unused);
  sandbox_->env().Set("QX_LAUNCH_CHILD_REPORT", report);
  auto peer = std::make_unique<PeerAgent>(kGameStarterAgentName);
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  ASSERT_TRUE(PumpUntil([&] { return !peer->Received(DM_QS2GS_JSON).empty(); }));
  std::vector<ProtoValue> tasks = peer->ReceivedJson(DM_QS2GS_JSON);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(static_cast<int>(tasks[0]["ui32ProtocolNum"]), kGsLaunchTask);
  EXPECT_FALSE(tasks[0].has_member("taskId"));
  EXPECT_TRUE(Starter().QueuedTaskIds().empty());
  PumpIdle();
  EXPECT_NE(access(report.c_str(), F_OK), 0);  // no game starter program was started
  // Once it is gone, the next task is queued under the id the posted one did not use.
  peer.reset();
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  EXPECT_EQ(Starter().QueuedTaskIds(), std::vector<unsigned>{next_id});
  EXPECT_TRUE(WaitForFile(report));
}

TEST_F(GameStarterTest, HeartBeatIsAnsweredBySeparateMessage) {
  PeerAgent peer(kGameStarterAgentName);
  EXPECT_EQ(SendAsStarter(peer, "{\"ui32ProtocolNum\":257}"), "null");
  ASSERT_TRUE(PumpUntil([&] { return !peer.Received(DM_QS2GS_JSON).empty(); }));
  std::vector<ProtoValue> got = peer.ReceivedJson(DM_QS2GS_JSON);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(static_cast<int>(got[0]["ui32ProtocolNum"]), kGsHeartBeatAnswer);
  EXPECT_TRUE(EventsOf(EVT_AGENT_MSG_RECEIVED).empty());
  EXPECT_TRUE(LinesWith(L"PutMsgToQXGameStarterAgent >>> 0x102").empty());
  // With no game starter to post the answer to, the heartbeat is not handled.
  peer.agent.reset();
  ProtoValue beat(ProtoValue::objectValue);
  beat["ui32ProtocolNum"] = kGsHeartBeat;
  ProtoValue answer;
  EXPECT_FALSE(Starter().OnHeartBeat(beat, answer));
  EXPECT_TRUE(answer.isNull());
}

// Only the agent the transport knows as the game starter is served; other senders, unknown
// protocols, bad JSON and start results while the main client runs reach the host as 652.
TEST_F(GameStarterTest, UnclaimedMessagesReachTheHost) {
  PeerAgent other("su_not_the_starter_");
  SendAsStarter(other, "{\"ui32ProtocolNum\":257}");
  PeerAgent peer(kGameStarterAgentName);
  SendAsStarter(peer, "{\"ui32ProtocolNum\":999}");
  SendAsStarter(peer, "{\"tasks\":[1]}");
  SendAsStarter(peer, "not json");
  PeerAgent main_client(kQXMainAgentName);
  SendAsStarter(peer, "{\"ui32ProtocolNum\":263,\"ui32ErrorCode\":0}");
  PumpIdle();
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 5u);
  EXPECT_TRUE(EventsOf(EVT_GAME_START_RESULT).empty());
  EXPECT_TRUE(peer.Received(DM_QS2GS_JSON).empty());
  EXPECT_TRUE(other.Received(DM_QS2GS_JSON).empty());

  // A message without a text is claimed with its error line.
  CShareMsg bare(DM_GS2QS_JSON);
  bare.WriteUint(7);
  CShareMsg reply;
  peer.agent->SendMsg(peer.agent->FindAgent(kQXServiceAgentName), bare, &reply);
  EXPECT_EQ(LinesWith(L"QXGameStarterAdapter Read Msg Error!").size(), 1u);
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 5u);
}

// Only the game starter's own agent may ask for tasks or report a start: another agent of the user
// that sends the same messages takes no task and fires no event; each is logged and dropped.
TEST_F(GameStarterTest, AStrangerCannotSpeakForTheGameStarter) {
  const std::vector<unsigned> ids = QueueTasks(1);
  ASSERT_EQ(ids.size(), 1u);
  PeerAgent stranger(agenttest::GameAgentName(4242));
  SendAsStarter(stranger, "{\"ui32ProtocolNum\":259,\"tasks\":[" + std::to_string(ids[0]) + "]}");
  SendAsStarter(stranger, "{\"ui32ProtocolNum\":263,\"ui32ErrorCode\":0,\"ui32ProcessGameClientId\":7}");
  PumpIdle();
  EXPECT_EQ(Starter().QueuedTaskIds(), ids) << "the task stays for the game starter";
  EXPECT_TRUE(EventsOf(EVT_GAME_START_RESULT).empty());
  EXPECT_TRUE(stranger.Received(DM_QS2GS_JSON).empty());
  EXPECT_EQ(LinesWith(L"not the game starter").size(), 2u);
  EXPECT_FALSE(AnyLineContains(L"RecvQXGameStarterAgentMsg")) << "a stranger's message is not taken in";

  // The game starter itself gets the task and reports.
  PeerAgent peer(kGameStarterAgentName);
  SendAsStarter(peer, "{\"ui32ProtocolNum\":259,\"tasks\":[" + std::to_string(ids[0]) + "]}");
  SendAsStarter(peer, "{\"ui32ProtocolNum\":263,\"ui32ErrorCode\":0,\"ui32ProcessGameClientId\":7}");
  PumpIdle();
  EXPECT_TRUE(Starter().QueuedTaskIds().empty());
  EXPECT_EQ(peer.ReceivedJson(DM_QS2GS_JSON).size(), 1u);
  EXPECT_EQ(EventsOf(EVT_GAME_START_RESULT).size(), 1u);
}

TEST_F(GameStarterTest, StartResultWithoutMainClientFires483) {
  PeerAgent peer(kGameStarterAgentName);
  SendAsStarter(peer, "{\"ui32ProtocolNum\":263,\"ui32ErrorCode\":0,\"taskId\":1000}");
  ASSERT_EQ(EventsOf(EVT_GAME_START_RESULT).size(), 1u);
  const auto e = EventsOf(EVT_GAME_START_RESULT)[0];
  EXPECT_EQ(e.wparam, 0u);
  EXPECT_EQ(e.lparam, 0);
  EXPECT_EQ(static_cast<unsigned>(e.payload["taskId"]), 1000u);
  EXPECT_EQ(LinesWith(L"启动游戏结果通知延迟处理").size(), 1u);
  EXPECT_TRUE(EventsOf(EVT_AGENT_MSG_RECEIVED).empty());
}

// A listed id that is not queued ends the retrieval there: later ids stay queued.
TEST_F(GameStarterTest, RetrievalStopsAtAnUnknownId) {
  std::vector<unsigned> ids = QueueTasks(3);
  ASSERT_EQ(ids.size(), 3u);
  PeerAgent peer(kGameStarterAgentName);
  std::string list = std::to_string(ids[0]) + ",4000000000," + std::to_string(ids[2]);
  SendAsStarter(peer, "{\"ui32ProtocolNum\":259,\"tasks\":[" + list + "]}");
  PumpIdle();
  EXPECT_EQ(peer.ReceivedJson(DM_QS2GS_JSON).size(), 1u);
  EXPECT_EQ(Starter().QueuedTaskIds(), (std::vector<unsigned>{ids[1], ids[2]}));
  EXPECT_EQ(LinesWith(L"Cann't find Task. TaskId = 4000000000").size(), 1u);
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 1u);  // the stopped retrieval is not claimed

  // A retrieved task leaves the queue even when it could not be posted.
  peer.agent.reset();
  ProtoValue ask(ProtoValue::objectValue);
  ProtoValue list2(ProtoValue::arrayValue);
  list2.append(ids[1]);
  ask["tasks"] = list2;
  ProtoValue none;
  EXPECT_TRUE(Starter().OnRetrieveTasks(ask, none));
  EXPECT_EQ(Starter().QueuedTaskIds(), std::vector<unsigned>{ids[2]});
}

// Command lines carry a game's run-game token: no log line of a launch shows it.
TEST_F(GameStarterTest, LaunchLogsNeverShowARunGameToken) {
  const std::wstring token = L"tok-5a9e1c77d3";
  ProtoValue info(ProtoValue::objectValue);
  info["strAccount"] = L"someone";
  adapter().AddRunGameTokenInfo(token, RUN_GAME_TOKEN_ACCOUNT, info);
  std::string starter = QuietStarter();
  CSingleton<CAppConfig>::Instance().RunGameStarter = true;
  std::wstring app = W(Program(launchtest::UniqueName("Token")));
  std::wstring cmd = L"-token " + token;
  std::wstring starter_w = W(starter);
  RunProcessParam param;
  param.app_path = app.c_str();
  param.command_line = cmd.c_str();
  param.game_starter_path = starter_w.c_str();
  param.game_starter_dir = L"";
  PeerAgent peer(kGameStarterAgentName);  // running: the task is posted and traced
  EXPECT_EQ(Starter().RunProcess(param), MakeStartResult(3, 0x8FD));
  std::wstring folder = W(sandbox_->Sub("game"));
  param.app_path = folder.c_str();
  Starter().RunProcess(param);
  PumpIdle();
  EXPECT_FALSE(LinesWith(L"PutMsgToQXGameStarterAgent msg:").empty());
  EXPECT_FALSE(AnyLineContains(token));
  ASSERT_EQ(peer.ReceivedJson(DM_QS2GS_JSON).size(), 1u);
  // The game still gets it.
  EXPECT_EQ(peer.ReceivedJson(DM_QS2GS_JSON)[0]["strCmd"].string(), L"\"" + app + L"\" " + cmd);
}

TEST_F(GameStarterTest, InitAfterUnInitLeavesTheChannelClosed) {
  EXPECT_EQ(Starter().HandlerCount(), 3u);
  Starter().UnInit();
  EXPECT_EQ(Starter().HandlerCount(), 0u);
  EXPECT_TRUE(Starter().Init());
  EXPECT_EQ(Starter().HandlerCount(), 0u);
  PeerAgent peer(kGameStarterAgentName);
  SendAsStarter(peer, "{\"ui32ProtocolNum\":257}");
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 1u);
  EXPECT_TRUE(peer.Received(DM_QS2GS_JSON).empty());
}

}  // namespace
