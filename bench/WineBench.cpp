// The game center's supervision tick over 20 watched Windows games running through the real Wine
// (half of them matched in their folder) against one bare walk of /proc over the same processes
// (the games, the prefix's server and Wine's own programs among the machine's others). It
// needs Wine, the Windows test programs and the prepared prefix of ./dev test --wine; without them
// it says so on one line and measures nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BareProcWalk.h"
#include "BenchMain.h"
#include "GameCenter/GameCenter.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "testsupport/WinePrefix.h"
#include "winport/MessageLoop.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

QX_BENCH_GOAL("Supervision tick, 20 Wine games", 1.5, "<= 1.5");

namespace {

constexpr int kGames = 20;

// The running games, started at the first run and ended when the program exits.
struct WineGames {
  std::string missing;  // why nothing runs; empty when the games run
  std::unique_ptr<qxtest::WinePrefix> prefix;
  qxtest::TempDir dir;
  qxtest::EnvScope env;
  std::vector<PROCESS_INFORMATION> started;

  WineGames() {
    missing = qxtest::WineMissing();
    if (!missing.empty()) return;
    prefix = std::make_unique<qxtest::WinePrefix>();
    if (!prefix->ok()) {
      missing = "the Wine prefix could not be copied";
      return;
    }
    prefix->Use(env);
    const std::string game = qxtest::ReadFile(qxtest::WineProgramsDir() + "/qxwin_game.exe");
    for (int i = 0; i < kGames; ++i) {
      const std::string name = "qxbench" + std::to_string(getpid()) + "_" + std::to_string(i) + ".exe";
      const std::string folder = dir.Sub("Game" + std::to_string(i));
      PROCESS_INFORMATION pi{};
      if (!qxtest::WriteFile(folder + "/" + name, game) ||
          winport::proc::Spawn(winport::text::Utf8ToWide(folder + "/" + name), {}, L"", &pi) != 0) {
        missing = "a game could not be started";
        return;
      }
      started.push_back(pi);
      std::vector<std::wstring> none;
      CSingleton<CGameCenter>::Instance().AddRunningProcess(winport::text::Utf8ToWide(folder),
                                                             winport::text::Utf8ToWide(name), 6000 + i, none, 0,
                                                             i % 2 == 1);
    }
    // Every game is seen running (a slow pass counts games not seen yet) before anything is
    // measured; from then on the fast pass of every tick counts them.
    CGameCenter& center = CSingleton<CGameCenter>::Instance();
    auto all_seen = [&center] {
      winport::proc::InvalidateSharedSnapshot();
      center.CheckProcess(false);
      for (const auto& entry : center.RunningProcesses()) {
        if (entry.count != 1) return false;
      }
      return center.RunningProcesses().size() == kGames;
    };
    if (!winport::MessageLoop::ForCurrentThread().RunUntil(all_seen, 60000)) {
      missing = "the games were not all seen running";
    }
  }
  ~WineGames() {
    for (auto& pi : started) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 10000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    prefix.reset();  // ends the prefix's server and Wine's own processes
  }
};

WineGames& Games() {
  static WineGames games;  // its games and the prefix end when the binary exits
  return games;
}

bool Skipped(benchmark::State& state) {
  const std::string& missing = Games().missing;
  if (missing.empty()) return false;
  static bool said = false;
  if (!said) {
    std::printf("%-58s skipped: %s (./dev test --wine installs and prepares Wine)\n", "Supervision tick, 20 Wine games",
                missing.c_str());
    std::fflush(stdout);
    said = true;
  }
  state.SkipWithError(missing.c_str());
  return true;
}

void Ours(benchmark::State& state) {
  if (Skipped(state)) return;
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  for (auto _ : state) {
    winport::proc::InvalidateSharedSnapshot();  // a new tick walks /proc anew
    center.CheckProcess(true);
  }
}

void Baseline(benchmark::State& state) {
  if (Skipped(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(qxbench::BareProcWalk());
}

BENCHMARK(Ours)->Name("Supervision tick, 20 Wine games|ours")->Repetitions(5);
BENCHMARK(Baseline)->Name("Supervision tick, 20 Wine games|baseline")->Repetitions(5);
QX_BENCH_INTERLEAVE();

}  // namespace
