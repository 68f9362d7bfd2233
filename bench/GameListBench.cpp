// A generated server list of 5,000 games with 80 members each.
//   gamelist_whole_path: OnGameListRetrieveDone on the body plus ReadGameList of the resulting
//                        text, against jsoncpp's parse of the same body alone.
//   gamelist_older:      the older procedure on the list written as a file (from an empty profile
//                        cache), against a bare parse of the same file into hash maps and a
//                        look-up of every member of every game (bench/support/BareIni.h).
//   gamelist_lookup:     GetGameListItemInfo for every game, against a plain std::unordered_map
//                        of the same ids.
// Peak memory of the whole path is measured in a fresh process (its peak resident size over its
// resident size before the path), reported against the body size and marked over its goal.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BareIni.h"
#include "BaseCore/Logger.h"
#include "BenchMain.h"
#include "PeakMemory.h"
#include "Config/GameListReader.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "QXCommonLib/IniParser.h"
#include "frame/Singleton.h"
#include "testsupport/ScalePlatform.h"
#include "testsupport/TempDir.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kGames = 5000;
const std::wstring kNoFile = L"/nonexistent-dir-for-bench/gamelist.ini";

// The game list benchmark's records: 80 members a game (testsupport/ScalePlatform.h).
std::string MakeBody() { return qxtest::ScalePlatform::LargeGameListJson(kGames); }

const std::string& Body() {
  static const std::string body = MakeBody();
  return body;
}

void Quiet() {
  CSingleton<FileLogger>::Instance().SetEnabled(false);
  CSingleton<TraceLogger>::Instance().SetEnabled(false);
}

GameLocalInfoMgr& Catalogue() { return CSingleton<GameLocalInfoMgr>::Instance(); }

// OnGameListRetrieveDone on the body, then ReadGameList of the text it handed over.
void WholePath() {
  CGameCenter::OnGameListRetrieved(nullptr, Body(), 0, 0);
  std::vector<unsigned int> ids;
  Catalogue().ReadGameList(kNoFile, false, &ids);
  if (ids.size() != static_cast<size_t>(kGames)) std::abort();
}

// Peak memory is measured in a process of its own, started afresh from this program with
// kPeakChildVariable set: a forked child would share its parent's heap pages (memory reused
// from them adds nothing to its resident size) and start with its parent's peak.
const char kPeakChildVariable[] = "QX_BENCH_GAMELIST_PEAK_CHILD";

struct Peaks {
  double conversion = -1;
  double whole_path = -1;
};

// In the measuring process: builds the body, gives the memory that took back, then runs the
// whole path once. Peak resident size (VmHWM) over the resident size before the path, against
// the body size: after the conversion alone and after the whole path.
Peaks MeasureInThisProcess() {
  Quiet();
  Body();
  malloc_trim(0);
  Peaks peaks;
  const long before = qxbench::StatusKb("VmRSS");
  if (before < 0 || !qxbench::ResetPeakResident()) return peaks;
  auto over_body = [&] {
    const long peak = qxbench::StatusKb("VmHWM");
    return peak < 0 ? -1.0 : static_cast<double>(peak - before) * 1024.0 / static_cast<double>(Body().size());
  };
  CGameCenter::OnGameListRetrieved(nullptr, Body(), 0, 0);
  peaks.conversion = over_body();
  std::vector<unsigned int> ids;
  Catalogue().ReadGameList(kNoFile, false, &ids);
  peaks.whole_path = ids.size() == static_cast<size_t>(kGames) ? over_body() : -1.0;
  return peaks;
}

// Runs before main when this program was started as the measuring process: prints the two
// figures and ends.
const bool g_peak_child = [] {
  if (!std::getenv(kPeakChildVariable)) return false;
  const Peaks peaks = MeasureInThisProcess();
  std::printf("%.6f %.6f\n", peaks.conversion, peaks.whole_path);
  std::fflush(stdout);
  _exit(0);
}();

Peaks PeakMemoryOverBody() {
  Peaks peaks;
  const std::string line = qxbench::RunMeasuringChild(kPeakChildVariable);
  if (std::sscanf(line.c_str(), "%lf %lf", &peaks.conversion, &peaks.whole_path) != 2) peaks = Peaks();
  return peaks;
}

void BM_WholePathOurs(benchmark::State& state) {
  Quiet();
  Body();
  for (auto _ : state) WholePath();
  state.counters["body_MB"] = static_cast<double>(Body().size()) / (1 << 20);
  const Peaks peaks = PeakMemoryOverBody();
  qxbench::ReportFigure("gamelist_whole_path peak memory / body size", peaks.whole_path, "x", "<= 6", 6.0);
  qxbench::ReportFigure("gamelist_conversion peak memory / body size", peaks.conversion, "x", "");
}

void BM_WholePathBaseline(benchmark::State& state) {
  const std::string& body = Body();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) std::abort();
    benchmark::DoNotOptimize(root);
  }
}

// The list as a file, written once.
struct ListFileInfo {
  std::wstring path;
  std::string native;
};
const ListFileInfo& ListFile() {
  static qxtest::TempDir* dir = new qxtest::TempDir();  // kept for the process
  static const ListFileInfo info = [] {
    std::wstring text;
    if (!CGameCenter::ConvertGameList(Body(), text)) std::abort();
    const std::string file = dir->Sub("gamelist.ini");
    qxtest::WriteFile(file, winport::text::WideToUtf8(text));
    return ListFileInfo{winport::text::Utf8ToWide(file), file};
  }();
  return info;
}

void BM_OlderOurs(benchmark::State& state) {
  Quiet();
  const std::wstring& path = ListFile().path;
  for (auto _ : state) {
    winport::profile::ClearCache();
    CGameListReader reader;
    std::vector<unsigned int> ids;
    CGameListReader::ReadGameListOlder(path, &ids, &reader);
    if (ids.size() != static_cast<size_t>(kGames)) std::abort();
  }
}

void BM_OlderBaseline(benchmark::State& state) {
  const std::string& native = ListFile().native;
  std::vector<std::wstring> members;
  for (const std::string& name : qxtest::ScalePlatform::FullRecordMembers()) {
    members.push_back(winport::text::Utf8ToWide(name));
  }
  for (auto _ : state) {
    const qxbench::BareIni ini = qxbench::ParseBareIni(qxbench::ReadBareFile(native));
    size_t games = 0, found = 0;
    for (const auto& [name, section] : ini) {
      if (section.find(L"Id") == section.end()) continue;
      ++games;
      for (const std::wstring& member : members) found += section.count(member);
    }
    if (games != static_cast<size_t>(kGames)) std::abort();
    benchmark::DoNotOptimize(found);
  }
}

void BM_LookupOurs(benchmark::State& state) {
  Quiet();
  WholePath();
  std::vector<unsigned int> ids;
  Catalogue().GeAllGameClientId(ids);
  for (auto _ : state) {
    for (unsigned int id : ids) benchmark::DoNotOptimize(Catalogue().GetGameListItemInfo(id));
  }
}

void BM_LookupBaseline(benchmark::State& state) {
  Quiet();
  WholePath();
  std::vector<unsigned int> ids;
  Catalogue().GeAllGameClientId(ids);
  std::unordered_map<unsigned int, CGameListItemInfo*> map;
  for (unsigned int id : ids) map.emplace(id, Catalogue().GetGameListItemInfo(id));
  for (auto _ : state) {
    for (unsigned int id : ids) benchmark::DoNotOptimize(map.find(id)->second);
  }
}

}  // namespace

QX_BENCH_GOAL("gamelist_whole_path", 2.5, "<= 2.5");
QX_BENCH_GOAL("gamelist_older", 3.0, "<= 3");
// Within a small factor of a bare hash map: an out-of-line call through the catalogue singleton.
QX_BENCH_GOAL("gamelist_lookup", 3.0, "<= 3");

BENCHMARK(BM_WholePathOurs)->Name("gamelist_whole_path|ours")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WholePathBaseline)->Name("gamelist_whole_path|baseline")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OlderOurs)->Name("gamelist_older|ours")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OlderBaseline)->Name("gamelist_older|baseline")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LookupOurs)->Name("gamelist_lookup|ours")->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_LookupBaseline)->Name("gamelist_lookup|baseline")->Unit(benchmark::kMillisecond)->MinTime(2);
