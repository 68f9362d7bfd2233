// The game center's process supervision with real child processes, ticked by the supervision
// timer on the manual clock: events 514 (count changed), 529 (repair tool ended), 515 (run
// status watch), and the launcher pattern.
#include <gtest/gtest.h>

#include "GameCenter/GameCenter.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "GameInfoTestSupport.h"
#include "LaunchTestSupport.h"
#include "frame/Singleton.h"
#include "testsupport/TestClock.h"
#include "testsupport/WindowsImage.h"
#include "winport/MessageLoop.h"

namespace {

using launchtest::Children;
using launchtest::Event;
using launchtest::SupervisionEvents;
using launchtest::W;

CGameCenter& Center() { return CSingleton<CGameCenter>::Instance(); }

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Center().InitGame()); }
  void TearDown() override { Center().UnInitGame(); }

  // One second of the supervision timer.
  void Tick() {
    clock_.Advance(1000);
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  }
  // A copy of the child program under a unique name in the sandbox; its file name.
  std::wstring Program(std::string* path) {
    std::string name = launchtest::UniqueName("Game");
    *path = dir_.Sub(name);
    EXPECT_TRUE(launchtest::CopyChild(*path));
    return W(name);
  }
  bool Watched(unsigned id) const {
    for (const auto& e : Center().RunningProcesses()) {
      if (e.game_client_id == id) return true;
    }
    return false;
  }

  qxtest::ManualClockScope clock_;
  qxtest::TempDir dir_;
  Children children_;
  SupervisionEvents events_;
};

TEST_F(SupervisionTest, AGameSeenRunningLateIsFoundBySlowPassThenCheckedEverySecond) {
  std::string exe;
  std::wstring name = Program(&exe);
  std::vector<std::wstring> none;
  Center().AddRunningProcess(W(dir_.path()), name, 9101, none, 0, true);
  Tick();
  Tick();
  ASSERT_EQ(children_.Start(exe), 0u);
  ASSERT_TRUE(launchtest::WaitForCount(name, 1));
  // The next slow pass comes at most five seconds after the registration.
  for (int i = 0; i < 4 && events_.Of(EVT_PROCESS_QUIT).empty(); ++i) Tick();
  std::vector<Event> seen = events_.Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wparam, 1u);
  EXPECT_EQ(seen[0].lparam, 9101);
  EXPECT_TRUE(seen[0].payload.isNull());

  // From now on the fast pass, every second, sees the end.
  children_.End(0);
  Tick();
  seen = events_.Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].wparam, 0u);
  EXPECT_EQ(static_cast<int>(seen[1].payload["process_quit"]), 1);
  EXPECT_FALSE(Watched(9101));
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(events_.Of(EVT_PROCESS_QUIT).size(), 2u);
}

TEST_F(SupervisionTest, CountsGoingDownFireOnceAPassAndTheLastEndsTheWatch) {
  std::string exe;
  std::wstring name = Program(&exe);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(children_.Start(exe), 0u);
  ASSERT_TRUE(launchtest::WaitForCount(name, 3));
  std::vector<std::wstring> none;
  Center().AddRunningProcess(W(dir_.path()), name, 9102, none, 3, true);
  Tick();
  EXPECT_TRUE(events_.Of(EVT_PROCESS_QUIT).empty());

  children_.End(0);  // one of three ends
  Tick();
  std::vector<Event> seen = events_.Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wparam, 2u);
  EXPECT_EQ(static_cast<int>(seen[0].payload["process_quit"]), 1);
  ASSERT_TRUE(Watched(9102));
  EXPECT_EQ(Center().RunningProcesses().back().count, 2);

  children_.End(1);  // the other two end within one second
  children_.End(2);
  Tick();
  seen = events_.Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].wparam, 0u);
  EXPECT_EQ(seen[1].lparam, 9102);
  EXPECT_EQ(static_cast<int>(seen[1].payload["process_quit"]), 1);
  EXPECT_FALSE(Watched(9102));
}

TEST_F(SupervisionTest, RegisteringAWatchedGameAgainOnlyChangesItsCount) {
  std::vector<std::wstring> first = {L"a.exe"};
  std::vector<std::wstring> second = {L"b.exe", L"c.exe"};
  Center().AddRunningProcess(L"C:\\one", L"one.exe", 9103, first, 0, true);
  Center().AddRunningProcess(L"C:\\two", L"two.exe", 9103, second, 4, false);
  int found = 0;
  for (const auto& e : Center().RunningProcesses()) {
    if (e.game_client_id != 9103) continue;
    ++found;
    EXPECT_EQ(e.process_dir, L"C:\\one");
    EXPECT_EQ(e.process_name, L"one.exe");
    EXPECT_EQ(e.other_names, first);
    EXPECT_TRUE(e.match_dir);
    EXPECT_EQ(e.count, 4);
  }
  EXPECT_EQ(found, 1);
  // Nothing of it runs: the fast pass reports the drop and ends the watch.
  Center().CheckProcess(true);
  ASSERT_EQ(events_.Of(EVT_PROCESS_QUIT).size(), 1u);
  EXPECT_FALSE(Watched(9103));
}

TEST_F(SupervisionTest, RepairToolFires529OncePerEnd) {
  std::string exe;
  std::wstring name = Program(&exe);
  PROCESS_INFORMATION pi;
  ASSERT_EQ(children_.Start(exe, {}, &pi), 0u);
  ASSERT_TRUE(launchtest::WaitForCount(name, 1));
  Center().AddRunningRepairProcess(name, 9104, 1);
  children_.End(0);
  Tick();
  Center().CheckRepairProcess(true);
  Center().CheckRepairProcess(true);  // count 0 now: the fast pass leaves it alone
  ASSERT_EQ(events_.Of(EVT_REPAIR_PROCESS_QUIT).size(), 1u);
  EXPECT_EQ(events_.Of(EVT_REPAIR_PROCESS_QUIT)[0].lparam, 9104);

  ASSERT_EQ(children_.Start(exe), 0u);  // started again: the slow pass sees it, silently
  ASSERT_TRUE(launchtest::WaitForCount(name, 1));
  Tick();
  Center().CheckRepairProcess(false);
  EXPECT_EQ(events_.Of(EVT_REPAIR_PROCESS_QUIT).size(), 1u);
  children_.End(1);
  Tick();
  Center().CheckRepairProcess(true);
  EXPECT_EQ(events_.Of(EVT_REPAIR_PROCESS_QUIT).size(), 2u);
  int entries = 0;
  for (const auto& e : Center().RepairProcesses()) entries += e.game_client_id == 9104;
  EXPECT_EQ(entries, 1);  // repair entries stay
}

TEST_F(SupervisionTest, RunStatusWatchEndsAfterFiveSeconds) {
  Center().StartGameRunStatusCheck(9105);
  clock_.Advance(4000);
  Center().CheckGameRunStatus();
  EXPECT_TRUE(events_.Of(EVT_GAME_RUN_STATUS).empty());
  Center().StartGameRunStatusCheck(9105);  // a restart begins the five seconds again
  clock_.Advance(4000);
  Center().CheckGameRunStatus();
  EXPECT_TRUE(events_.Of(EVT_GAME_RUN_STATUS).empty());
  clock_.Advance(2000);
  Center().CheckGameRunStatus();
  Center().CheckGameRunStatus();
  ASSERT_EQ(events_.Of(EVT_GAME_RUN_STATUS).size(), 1u);
  EXPECT_EQ(events_.Of(EVT_GAME_RUN_STATUS)[0].lparam, 9105);
  EXPECT_TRUE(events_.Of(EVT_GAME_RUN_STATUS)[0].payload.isNull());
  EXPECT_TRUE(Center().RunStatusWatches().empty());
}

TEST(SupervisionClock, RunStatusWatchSurvivesTheTickCountWrap) {
  qxtest::ManualClockScope clock(0xFFFFFFFFull - 1000);
  SupervisionEvents events;
  Center().StartGameRunStatusCheck(9106);
  clock.Advance(4000);  // the 32-bit tick count wrapped meanwhile
  Center().CheckGameRunStatus();
  EXPECT_TRUE(events.Of(EVT_GAME_RUN_STATUS).empty());
  clock.Advance(1001);
  Center().CheckGameRunStatus();
  EXPECT_EQ(events.Of(EVT_GAME_RUN_STATUS).size(), 1u);
}

TEST_F(SupervisionTest, ProcessCountNeedsADirectoryAndAName) {
  std::string exe;
  std::wstring other = Program(&exe);
  ASSERT_EQ(children_.Start(exe), 0u);
  ASSERT_TRUE(launchtest::WaitForCount(other, 1));
  gametest::LogCapture log;
  std::vector<std::wstring> others = {other};
  EXPECT_EQ(Center().GetProcessCount(W(dir_.path()), L"", 9107, others, false), 0);
  EXPECT_TRUE(log.HasPart(L"GameCenter", L"GetProcessCount 参数错误 processdir len:"));
  EXPECT_EQ(Center().GetProcessCount(W(dir_.path()), L"nothing.exe", 9107, others, false), 1);
  EXPECT_EQ(Center().GetProcessCount(W(dir_.path()), other, 9107, others, true), 2);
  EXPECT_EQ(Center().GetProcessCount(L"C:\\elsewhere", other, 9107, others, true), 1);
}

// No process of a start that failed will ask for the game's run-game tokens: they go at once.
TEST_F(SupervisionTest, AFailedStartDropsTheTokensOfItsGame) {
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  RunGameTokenOwner failing, other;
  failing.game_client_id = 9110;
  other.game_client_id = 9111;
  adapter.AddRunGameTokenInfo(L"tok-9110", RUN_GAME_TOKEN_ACCOUNT, ProtoValue(), failing);
  adapter.AddRunGameTokenInfo(L"tok-9111", RUN_GAME_TOKEN_ACCOUNT, ProtoValue(), other);
  const std::wstring missing = W(dir_.Sub("missing.exe"));
  RunProcessParam param;
  param.app_path = missing.c_str();
  param.game_client_id = 9110;
  EXPECT_EQ(Center().StartProcess(9110, param), MakeStartResult(kStartResultErrorType, kStartResultNoProgram));
  EXPECT_EQ(adapter.GetRunGameTokenInfo(L"tok-9110"), nullptr);
  EXPECT_NE(adapter.GetRunGameTokenInfo(L"tok-9111"), nullptr) << "another game's token stays";
  adapter.Reset();
}

// A launcher that starts the real game under another name and exits: the entry's other names keep
// the game counted until the real game ends, which then fires one 514 with "process_quit".
TEST_F(SupervisionTest, LauncherThatHandsOverToTheRealGameStaysCounted) {
  std::string launcher;
  std::wstring launcher_name = Program(&launcher);
  std::string real_name = launchtest::UniqueName("RealGame");
  std::string real = dir_.Sub(real_name);
  std::vector<std::wstring> others = {W(real_name)};
  ASSERT_EQ(children_.Start(launcher, {L"--launch", W(real)}), 0u);
  Center().AddRunningProcess(W(dir_.path()), launcher_name, 9108, others, 1, true);
  ASSERT_TRUE(launchtest::WaitForCount(W(real_name), 1));
  ASSERT_TRUE(launchtest::WaitForCount(launcher_name, 0));
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_TRUE(events_.Of(EVT_PROCESS_QUIT).empty());
  ASSERT_TRUE(Watched(9108));

  EXPECT_EQ(CommonUtils::StopProcess(W(real_name), L""), 1);
  for (int i = 0; i < 6; ++i) Tick();
  std::vector<Event> seen = events_.Of(EVT_PROCESS_QUIT);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wparam, 0u);
  EXPECT_EQ(static_cast<int>(seen[0].payload["process_quit"]), 1);
  EXPECT_FALSE(Watched(9108));
}

// A Windows game runs as its runner's process; it is watched under its own name and folder.
TEST_F(SupervisionTest, AWindowsGameThroughTheRunnerIsWatchedUnderItsOwnName) {
  const std::string runner = dir_.Sub("bin/" + launchtest::UniqueName("runner"));
  ASSERT_TRUE(launchtest::CopyChild(runner));
  const std::string name = launchtest::UniqueName("WinGame");
  const std::string game = dir_.Sub("Games/" + name);
  ASSERT_TRUE(qxtest::WriteFile(game, qxtest::MinimalWindowsImage()));
  qxtest::EnvScope env;
  env.Set("QX_WINDOWS_RUNNER", runner);
  std::vector<std::wstring> none;
  Center().AddRunningProcess(W(dir_.Sub("Games")), W(name), 9109, none, 0, true);
  ASSERT_EQ(children_.Start(game), 0u);
  for (int i = 0; i < 6 && events_.Of(EVT_PROCESS_QUIT).empty(); ++i) Tick();
  ASSERT_EQ(events_.Of(EVT_PROCESS_QUIT).size(), 1u);
  EXPECT_EQ(events_.Of(EVT_PROCESS_QUIT)[0].wparam, 1u);
  EXPECT_EQ(Center().StopProcess(W(dir_.Sub("Games")), W(name), true), 1);
  Tick();
  ASSERT_EQ(events_.Of(EVT_PROCESS_QUIT).size(), 2u);
  EXPECT_EQ(events_.Of(EVT_PROCESS_QUIT)[1].wparam, 0u);
  EXPECT_FALSE(Watched(9109));
}

}  // namespace
