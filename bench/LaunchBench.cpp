// The game center's fast supervision pass over 50 watched games, each running one process and
// counting two other names, against one bare walk of /proc that reads every executable link;
// and the game starter adapter's RunProcess of a small program against a bare posix_spawn.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BareProcWalk.h"
#include "BenchMain.h"
#include "GameCenter/GameCenter.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

extern char** environ;

QX_BENCH_GOAL("Supervision fast pass, 50 games x 3 names", 1.3, "<= 1.3");
QX_BENCH_GOAL("RunProcess small program", 1.5, "<= 1.5");
QX_BENCH_INTERLEAVE();

namespace {

using winport::text::Utf8ToWide;

// 50 games, each with one running process (a copy of sleep under the game's name) and two other
// names that do not run; half are matched in their directory.
struct WatchedGames {
  qxtest::TempDir dir;
  std::vector<PROCESS_INFORMATION> children;
  WatchedGames() {
    CGameCenter& center = CSingleton<CGameCenter>::Instance();
    const std::string tag = std::to_string(getpid());
    for (unsigned i = 0; i < 50; ++i) {
      const std::string sub = dir.Sub("Game" + std::to_string(i));
      qxtest::MakeDirs(sub);
      const std::string name = "G" + tag + "_" + std::to_string(i) + ".exe";
      std::filesystem::copy_file("/bin/sleep", sub + "/" + name);
      chmod((sub + "/" + name).c_str(), 0755);
      PROCESS_INFORMATION pi{};
      if (winport::proc::Spawn(Utf8ToWide(sub + "/" + name), {L"600"}, L"", &pi) == 0) children.push_back(pi);
      std::vector<std::wstring> others = {Utf8ToWide("O" + tag + "_" + std::to_string(i) + "a.exe"),
                                          Utf8ToWide("O" + tag + "_" + std::to_string(i) + "b.exe")};
      center.AddRunningProcess(Utf8ToWide(sub), Utf8ToWide(name), 5000 + i, others, 1, i % 2 == 1);
    }
  }
  ~WatchedGames() {
    for (auto& pi : children) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 10000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

WatchedGames& Watched() {
  static WatchedGames games;  // its children end when the binary exits
  return games;
}

void SupervisionOurs(benchmark::State& state) {
  Watched();
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  for (auto _ : state) {
    winport::proc::InvalidateSharedSnapshot();  // a new tick walks /proc again
    center.CheckProcess(true);
  }
  state.counters["watched"] = static_cast<double>(center.RunningProcesses().size());
}

void SupervisionBaseline(benchmark::State& state) {
  Watched();
  for (auto _ : state) benchmark::DoNotOptimize(qxbench::BareProcWalk());
}

// A small program that ends at once, in a folder of its own.
struct SmallProgram {
  qxtest::TempDir dir;
  std::string path;
  SmallProgram() {
    path = dir.Sub("tool");
    std::filesystem::copy_file("/bin/true", path);
    chmod(path.c_str(), 0755);
  }
};

SmallProgram& Program() {
  static SmallProgram program;
  return program;
}

void RunProcessOurs(benchmark::State& state) {
  const std::wstring app = Utf8ToWide(Program().path);
  CQXGameStarterAdapter& starter = CSingleton<CQXGameStarterAdapter>::Instance();
  RunProcessParam param;
  param.app_path = app.c_str();
  param.command_line = L"-q";
  for (auto _ : state) {
    if (starter.RunProcess(param) != 0) state.SkipWithError("RunProcess failed");
  }
}

void RunProcessBaseline(benchmark::State& state) {
  const std::string& path = Program().path;
  const char* argv[] = {path.c_str(), "-q", nullptr};
  std::vector<pid_t> started;
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("posix_spawn failed");
    }
    started.push_back(pid);
    if (started.size() == 64) {  // reaping is not the start's cost: outside the timing
      state.PauseTiming();
      for (pid_t p : started) waitpid(p, nullptr, 0);
      started.clear();
      state.ResumeTiming();
    }
  }
  for (pid_t p : started) waitpid(p, nullptr, 0);
}

BENCHMARK(SupervisionOurs)->Name("Supervision fast pass, 50 games x 3 names|ours")->Repetitions(5);
BENCHMARK(SupervisionBaseline)->Name("Supervision fast pass, 50 games x 3 names|baseline")->Repetitions(5);
BENCHMARK(RunProcessOurs)->Name("RunProcess small program|ours")->Repetitions(5);
BENCHMARK(RunProcessBaseline)->Name("RunProcess small program|baseline")->Repetitions(5);

}  // namespace
