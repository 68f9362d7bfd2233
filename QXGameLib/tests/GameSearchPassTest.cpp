// One search pass over many games: each shared source is read once, every answer is the one a
// search of its own gives, and what changes on disk is seen by the next pass, not by this one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "GameInfoTestSupport.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameSearchStrategy/GameSearchStrategyTesting.h"
#include "winport/ShellLink.h"

namespace {

using gametest::W;
namespace gss = GameSearchStrategy;

constexpr int kGames = 30;

class GameSearchPassTest : public testing::Test {
 protected:
  void SetUp() override {
    gss::ResetForTesting();
    // Every second game has a desktop shortcut, every third a folder of the disks' "games".
    for (int n = 1; n <= kGames; ++n) {
      if (n % 2 == 0) {
        const std::string target = sandbox_.Sub("apps/A" + std::to_string(n) + "/g" + std::to_string(n) + ".exe");
        qxtest::WriteFile(target, "x");
        winport::shelllink::LinkData link;
        link.target = W(target);
        std::filesystem::create_directories(sandbox_.Sub("folders/desktop"));
        ASSERT_TRUE(winport::shelllink::Save(W(sandbox_.Sub("folders/desktop/g" + std::to_string(n) + ".lnk")), link));
      }
      if (n % 3 == 0) {
        const std::string folder = "drives/c:/games/G" + std::to_string(n);
        qxtest::WriteFile(sandbox_.Sub(folder + "/G" + std::to_string(n) + ".EXE"), "x");
      }
    }
  }
  void TearDown() override { gss::ResetForTesting(); }

  // What the strategies answer for game |n|: desktop shortcut, disk folder, running process.
  static std::vector<std::wstring> Answers(int n) {
    const std::wstring exe = L"g" + std::to_wstring(n) + L".exe";
    return {gss::GetDesktopGamePath(exe), gss::GetSpecialLocation(L"games", exe), gss::GetProcessGamePath(exe)};
  }

  qxtest::Sandbox sandbox_;
  gametest::LogCapture log_;
};

TEST_F(GameSearchPassTest, OnePassReadsEachSourceOnceAndAnswersAsSingleSearchesDo) {
  std::vector<std::vector<std::wstring>> alone;
  for (int n = 1; n <= kGames; ++n) alone.push_back(Answers(n));
  int found = 0;
  for (const auto& answers : alone) found += !answers[0].empty() + !answers[1].empty();
  ASSERT_EQ(found, kGames / 2 + kGames / 3);  // the disk's names differ in case: found all the same

  gss::SearchPass pass;
  gss::SearchPass::Use use(pass);
  for (int n = 1; n <= kGames; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Answers(n), alone[n - 1]);
  }
  EXPECT_EQ(pass.reads().process_walks, 1);
  EXPECT_EQ(pass.reads().shortcut_folders, 1);
  EXPECT_EQ(pass.reads().disk_folders, 1);
}

TEST_F(GameSearchPassTest, AChangeOnDiskIsSeenByTheNextPass) {
  const std::wstring exe = L"g31.exe";
  {
    gss::SearchPass pass;
    gss::SearchPass::Use use(pass);
    EXPECT_EQ(gss::GetSpecialLocation(L"games", exe), L"");
    qxtest::WriteFile(sandbox_.Sub("drives/c:/games/G31/g31.exe"), "x");
    EXPECT_EQ(gss::GetSpecialLocation(L"games", exe), L"");  // what the pass read stays
  }
  gss::SearchPass next;
  gss::SearchPass::Use use(next);
  EXPECT_NE(gss::GetSpecialLocation(L"games", exe), L"");
  // Read on another thread first, as a derivation does: the searches then only look up.
  gss::SearchPass read_ahead;
  std::thread([&] { read_ahead.ReadSources(L"瓦恩网络", {L"games"}); }).join();
  gss::SearchPass::Use use_read_ahead(read_ahead);
  EXPECT_NE(gss::GetSpecialLocation(L"games", exe), L"");
  EXPECT_TRUE(gss::GetDesktopGamePath(L"g2.exe").find(L"A2") != std::wstring::npos);
  EXPECT_EQ(read_ahead.reads().disk_folders, 1);
  EXPECT_EQ(read_ahead.reads().shortcut_folders, 4);  // start menu, desktop, quick launch, pinned
  EXPECT_EQ(read_ahead.reads().process_walks, 1);
}

}  // namespace
