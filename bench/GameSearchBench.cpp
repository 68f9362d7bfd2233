// The install search on a machine with many folders: a sandbox with two fixed drives of 2,000
// top-level folders each and a game that only the last search place (every drive's root) finds,
// against a bare walk that lists the same folders and tests the same files.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BaseCore/Logger.h"
#include "BenchMain.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kFoldersPerDrive = 2000;

struct Machine {
  qxtest::Sandbox sandbox;
  CGameListItemInfo record;
  CGameInfo* game = nullptr;
  std::string found_dir;

  Machine() {
    for (const char* drive : {"c:", "d:"}) {
      for (int i = 0; i < kFoldersPerDrive; ++i) {
        qxtest::MakeDirs(sandbox.Sub(std::string("drives/") + drive + "/folder" + std::to_string(i)));
      }
    }
    found_dir = sandbox.Sub("drives/d:/zz-game");
    qxtest::WriteFile(found_dir + "/game.exe", "x");
    qxtest::WriteFile(found_dir + "/oldupd.exe", "x");
    qxtest::WriteFile(found_dir + "/update.ini", "[Setting]\r\nVersion=1.2.3\r\nUpdateURL=http://u/list\r\n");
    record.Id = 41;
    record.Name = L"Bench";
    record.Process = L"game.exe";
    record.OldUpdater = L"oldupd.exe";
    record.UpdaterProcess = L"upd.exe";
    auto* info = new CGameInfo();
    info->game_client_id_ = 41;
    info->game_list_info_ = &record;
    CSingleton<CGameInfoMgr>::Instance().AddGameInfo(info);
    game = info;
    CSingleton<FileLogger>::Instance().SetEnabled(false);
  }
};

Machine& TheMachine() {
  static Machine* machine = new Machine();
  return *machine;
}

// Whether |dir| holds |name| ignoring case, as the game data written on Windows needs: the exact
// name first, then one listing of the folder.
bool HasFileIgnoringCase(const std::string& dir, const char* name) {
  struct stat st;
  if (stat((dir + "/" + name).c_str(), &st) == 0) return true;
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Lists every drive's root and tests "<folder>/oldupd.exe" until one exists; with |ignore_case|
// the test matches names as the Windows file system does.
std::string BareWalk(const std::string& drives_dir, bool ignore_case) {
  for (const char* drive : {"c:", "d:"}) {
    const std::string root = drives_dir + "/" + drive;
    DIR* d = opendir(root.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string dir = root + "/" + name;
      struct stat st;
      if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      const bool has = ignore_case ? HasFileIgnoringCase(dir, "oldupd.exe")
                                   : stat((dir + "/oldupd.exe").c_str(), &st) == 0;
      if (has) {
        closedir(d);
        return dir;
      }
    }
    closedir(d);
  }
  return std::string();
}

void BM_SearchLegalPath(benchmark::State& state) {
  Machine& m = TheMachine();
  int row = 0;
  for (auto _ : state) {
    const std::wstring path = m.game->SearchLegalPath(&row);
    benchmark::DoNotOptimize(path);
  }
  if (row != 13) state.SkipWithError("the game was not found by the last search place");
}

void BM_BareWalk(benchmark::State& state, bool ignore_case) {
  Machine& m = TheMachine();
  std::string found;
  for (auto _ : state) {
    found = BareWalk(m.sandbox.Sub("drives"), ignore_case);
    benchmark::DoNotOptimize(found);
  }
  if (found != m.found_dir) state.SkipWithError("the walk did not find the game");
}

}  // namespace

// The walk tests each file as the search must: ignoring case.
QX_BENCH_GOAL("install_search_two_drives", 3.0, "<= 3");
BENCHMARK(BM_SearchLegalPath)->Name("install_search_two_drives|ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareWalk, nocase, true)->Name("install_search_two_drives|baseline")->Unit(benchmark::kMillisecond);
// For comparison: a walk that tests exact names only (wrong for data written on Windows).
QX_BENCH_GOAL("install_search_vs_exact_names", 0, "for information");
BENCHMARK(BM_SearchLegalPath)->Name("install_search_vs_exact_names|ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareWalk, exact, false)
    ->Name("install_search_vs_exact_names|baseline")
    ->Unit(benchmark::kMillisecond);
