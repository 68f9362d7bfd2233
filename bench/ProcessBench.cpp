// GameRunningCount for the 50 watched games of one supervision tick against one bare walk of /proc
// that reads every executable link (the least any count of running processes must do).
#include <benchmark/benchmark.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BareProcWalk.h"
#include "BenchMain.h"
#include "QXCommonLib/CommonUtils.h"
#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

QX_BENCH_GOAL("GameRunningCount 50 names, one tick", 1.5, "<= 1.5");

namespace {

struct Games {
  qxtest::TempDir dir;
  std::vector<std::wstring> names;
  std::vector<std::wstring> dirs;
  Games() {
    for (int i = 0; i < 50; ++i) {
      std::string sub = dir.Sub("Game" + std::to_string(i));
      qxtest::MakeDirs(sub);
      names.push_back(L"Game" + std::to_wstring(i) + L".exe");
      // Half are matched in their directory, half by name anywhere (launchers, other names).
      dirs.push_back(i % 2 ? winport::text::Utf8ToWide(sub) : std::wstring());
    }
  }
};

Games& games() {
  static Games* g = new Games();
  return *g;
}

void Ours(benchmark::State& state) {
  Games& g = games();
  for (auto _ : state) {
    winport::proc::InvalidateSharedSnapshot();  // a new tick
    int total = 0;
    for (size_t i = 0; i < g.names.size(); ++i) total += CommonUtils::GameRunningCount(g.names[i], g.dirs[i]);
    benchmark::DoNotOptimize(total);
  }
}

void Baseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qxbench::BareProcWalk());
}

BENCHMARK(Ours)->Name("GameRunningCount 50 names, one tick|ours");
BENCHMARK(Baseline)->Name("GameRunningCount 50 names, one tick|baseline");

}  // namespace
