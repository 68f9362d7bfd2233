// The update side.
//   update_list_parse: an update list of 10,000 versions with three sections each, read for one
//                      type, against a bare tokenizer that splits the same text at white space
//                      with a table scan and does nothing else.
// and as figures, a list of 16 MB (60,000 versions) read once: its parse rate, and its peak memory
// over its size, measured in a fresh process (bench/support/PeakMemory.h).
//   initinfo_1000:     InitInfo (without a version request) for 1,000 games whose saved paths are
//                      valid, against the bare check of the same folders: the game's executable
//                      there (stat) and a version in its "update.ini" (the file read and searched)
//   initinfo_over_checkgamepath_1000: the same InitInfo calls against CheckGamePath on those
//                      paths alone: what the rest of InitInfo adds over the directory check
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BaseCore/Logger.h"
#include "BareIni.h"
#include "BenchMain.h"
#include "PeakMemory.h"
#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "Updater/UpdateInfo.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kVersions = 10000;
constexpr int kBigListVersions = 60000;  // about 16 MB
constexpr int kGames = 1000;

std::string MakeList(int versions = kVersions) {
  std::string text;
  const std::string sha1(40, 'a');
  for (int i = 0; i < versions; ++i) {
    const std::string v = std::to_string(1 + i / 60000) + "." + std::to_string(i / 1000 % 60) + "." +
                          std::to_string(i % 1000);
    const std::string base = "http://127.0.0.1/patches/game/" + v;
    text += v + " -size:1048576 -format:1 main -url:" + base + "/main.dat -sha1:" + sha1 +
            " -usize:2097152 mini -url:" + base + "/mini.dat -size:524288 hd -url:" + base + "/hd.dat -size:9\n";
  }
  return text;
}

// The records of one parse are about 9 MB of small blocks, all freed at the end of an iteration.
// Whether glibc then gives that memory back to the kernel (so that the next iteration faults it
// in again, page by page) depends on its trim threshold, which rises with the largest block freed
// so far: after the 16 MB list it is above 9 MB, before it below. Left alone, the row depended on
// whether the 16 MB list happened to be measured first in the interleaved order (2.6 or 6 in runs
// of one binary). Freeing one 16 MB block before either side is measured puts the allocator in
// the state that list leaves, for ours and the baseline alike.
void SettleAllocator() {
  std::string block(16u << 20, 'x');
  benchmark::DoNotOptimize(block.data());
}

const std::string& List() {
  static const std::string* text = [] {
    SettleAllocator();
    return new std::string(MakeList());
  }();
  return *text;
}

// One flag per possible byte value, so a lookup with an unsigned char needs no range check.
struct SpaceTable {
  bool space[256] = {};
  SpaceTable() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  }
};

// Splits at white space into the pieces of the text.
std::vector<std::string_view> BareTokenize(const std::string& text) {
  static const SpaceTable table;
  std::vector<std::string_view> tokens;
  // Bytes are read as unsigned because they index the table; where char is signed, a byte from
  // 0x80 up would give a negative index. The returned views point into the caller's text and are
  // valid only as long as it is.
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* p = begin;
  const unsigned char* end = p + text.size();
  while (p < end) {
    while (p < end && table.space[*p]) ++p;
    const unsigned char* start = p;
    while (p < end && !table.space[*p]) ++p;
    // The text may end in white space, as the generated list does with its newline. The second
    // scan then finds nothing, and this test keeps an empty token out.
    if (p > start) tokens.emplace_back(text.data() + (start - begin), static_cast<size_t>(p - start));
  }
  return tokens;
}

void BM_ParseList(benchmark::State& state) {
  const std::string& text = List();
  // Equals the first version in the list. The parse is expected to take only the newer ones, hence
  // the check for kVersions - 1 = 9999 entries.
  const UpdateVersion current = UpdateVersion::Make(1, 0, 0);
  for (auto _ : state) {
    CUpdateInfo info;
    if (!info.ParseUpdateList("main", text, current, UpdateVersion(), true) || info.taken().size() != kVersions - 1) {
      state.SkipWithError("the list did not parse");
    }
    benchmark::DoNotOptimize(info.taken());
  }
}

const char kPeakChildVariable[] = "QX_BENCH_UPDATELIST_PEAK_CHILD";

// In the measuring process: the 16 MB list made and the memory that took given back, then one
// parse; its peak resident size over the resident size before it, against the list's size.
const bool g_peak_child = [] {
  if (!std::getenv(kPeakChildVariable)) return false;
  CSingleton<FileLogger>::Instance().SetEnabled(false);
  double ratio = -1;
  {
    const std::string text = MakeList(kBigListVersions);
    malloc_trim(0);
    const long before = qxbench::StatusKb("VmRSS");
    if (before >= 0 && qxbench::ResetPeakResident()) {
      CUpdateInfo info;
      if (info.ParseUpdateList("main", text, UpdateVersion::Make(1, 0, 0), UpdateVersion(), true)) {
        const long peak = qxbench::StatusKb("VmHWM");
        ratio = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(text.size());
      }
    }
  }
  std::printf("%.6f\n", ratio);
  std::fflush(stdout);
  _exit(0);
}();

// One parse of the 16 MB list: its rate, and its peak memory in a fresh process.
void BM_BigList(benchmark::State& state) {
  const std::string text = MakeList(kBigListVersions);
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    CUpdateInfo info;
    const bool parsed = info.ParseUpdateList("main", text, UpdateVersion::Make(1, 0, 0), UpdateVersion(), true);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double rate = parsed && s > 0 ? static_cast<double>(text.size()) / 1048576.0 / s : -1;
    qxbench::ReportFigure("update list of " + std::to_string(text.size() >> 20) + " MB: parse time", rate > 0 ? s * 1000 : -1,
                          "ms", "<= " + std::to_string(static_cast<int>(text.size() / 1048576.0 / 50 * 1000)) +
                                    " (>= 50 MB/s)",
                          text.size() / 1048576.0 / 50 * 1000);
    double ratio = -1;
    const std::string line = qxbench::RunMeasuringChild(kPeakChildVariable);
    if (std::sscanf(line.c_str(), "%lf", &ratio) != 1) ratio = -1;
    qxbench::ReportFigure("  its peak memory / list size", ratio, "x", "<= 4", 4);
  }
}

void BM_BareTokenize(benchmark::State& state) {
  const std::string& text = List();
  for (auto _ : state) benchmark::DoNotOptimize(BareTokenize(text));
}

struct Machine {
  qxtest::Sandbox sandbox;
  std::deque<CGameListItemInfo> records;
  std::vector<CGameInfo*> games;
  std::vector<std::wstring> paths;
  std::vector<std::string> native_dirs;
  Machine() {
    CSingleton<FileLogger>::Instance().SetEnabled(false);
    for (int i = 0; i < kGames; ++i) {
      const unsigned id = 2000 + static_cast<unsigned>(i);
      const std::string dir = sandbox.Sub("games/g" + std::to_string(i));
      qxtest::WriteFile(dir + "/game.exe", "x");
      qxtest::WriteFile(dir + "/update.ini", "[Setting]\r\nVersion=1.2.3\r\nUpdateURL=http://127.0.0.1/list\r\n");
      records.emplace_back();
      CGameListItemInfo& record = records.back();
      record.Id = id;
      record.Name = L"Bench";
      record.Process = L"game.exe";
      auto* info = new CGameInfo();
      info->game_client_id_ = id;
      info->game_list_info_ = &record;
      CSingleton<CGameInfoMgr>::Instance().AddGameInfo(info);
      games.push_back(info);
      paths.push_back(winport::text::Utf8ToWide(dir));
      native_dirs.push_back(dir);
      CSingleton<CGameSettings>::Instance().SaveGameInstallPath(id, paths.back());
    }
    // The first initialisation of a game writes its resource state; measure the steady state.
    for (CGameInfo* game : games) game->InitInfo(false, 0);
  }
};

// Both benchmarks share this one machine, so they work on the same games and paths, and the ids
// are registered only once. It is never destroyed, so the sandbox object lives as long as the
// process.
Machine& TheMachine() {
  static Machine* machine = new Machine();
  return *machine;
}

void BM_InitInfo(benchmark::State& state) {
  // Fetched before the loop, so that building the machine is not timed.
  Machine& m = TheMachine();
  for (auto _ : state) {
    for (CGameInfo* game : m.games) {
      if (game->InitInfo(false, 0) != 0) state.SkipWithError("a game was not found installed");
    }
  }
}

void BM_BareGameCheck(benchmark::State& state) {
  Machine& m = TheMachine();
  for (auto _ : state) {
    for (const std::string& dir : m.native_dirs) {
      struct stat st;
      if (stat((dir + "/game.exe").c_str(), &st) != 0) state.SkipWithError("a folder was rejected");
      const std::string ini = qxbench::ReadBareFile(dir + "/update.ini");
      if (ini.find("Version=") == std::string::npos || ini.find("UpdateURL=") == std::string::npos) {
        state.SkipWithError("a folder was rejected");
      }
    }
  }
}

void BM_CheckGamePath(benchmark::State& state) {
  Machine& m = TheMachine();
  // One iteration covers all 1,000 games, as in BM_InitInfo, so the two times can be divided
  // directly.
  for (auto _ : state) {
    for (size_t i = 0; i < m.games.size(); ++i) {
      if (!m.games[i]->CheckGamePath(m.paths[i])) state.SkipWithError("a path was rejected");
    }
  }
}

}  // namespace

QX_BENCH_INTERLEAVE();
QX_BENCH_GOAL("update_list_parse", 3.0, "<= 3");
BENCHMARK(BM_ParseList)->Name("update_list_parse|ours")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareTokenize)->Name("update_list_parse|baseline")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BigList)->Name("update_list_16mb")->Iterations(1)->Unit(benchmark::kMillisecond);
QX_BENCH_GOAL("initinfo_1000", 3.0, "<= 3");
BENCHMARK(BM_InitInfo)->Name("initinfo_1000|ours")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareGameCheck)->Name("initinfo_1000|baseline")->Unit(benchmark::kMillisecond)->Repetitions(5);
QX_BENCH_GOAL("initinfo_over_checkgamepath_1000", 1.5, "<= 1.5");
BENCHMARK(BM_InitInfo)->Name("initinfo_over_checkgamepath_1000|ours")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CheckGamePath)->Name("initinfo_over_checkgamepath_1000|baseline")->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
