// A generated server list of 5,000 games with 80 members each.
//   gamelist_whole_path: OnGameListRetrieveDone on the body plus ReadGameList of the resulting
//                        text, against jsoncpp's parse of the same body alone.
//   gamelist_older:      the older procedure on the list written as a file, against the
//                        ReadGameListEx route (CIniParser::Open plus ReadGameListEx).
//   gamelist_lookup:     GetGameListItemInfo for every game, against the reading of the list.
// Peak memory of the whole path is measured in a forked child (its peak resident size over its
// resident size before the path) and reported against the body size.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "BenchMain.h"
#include "Config/GameListReader.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "QXCommonLib/IniParser.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kGames = 5000;
const std::wstring kNoFile = L"/nonexistent-dir-for-bench/gamelist.ini";

// 80 members of a game, keys of the game list with values of their kind: s text, b flag,
// i integer, l text list, n integer list, p the "LowestPcConfig" triple.
const struct {
  const char* name;
  char kind;
} kMembers[] = {
    {"Id", 'i'}, {"GameId", 'i'}, {"Name", 's'}, {"Gate", 's'}, {"WorkDir", 's'}, {"Process", 's'},
    {"BinDir", 's'}, {"RealProcess", 's'}, {"OldUpdater", 's'}, {"UpdaterProcess", 's'}, {"RepairProcess", 's'},
    {"WndNameKey", 's'}, {"CheckRepairProgress", 'b'}, {"InstallUrl2", 's'}, {"OfficialUrl", 's'},
    {"NewsUrlList", 'l'}, {"NotInstalledNewsUrl", 'l'}, {"NewsUrl3", 'l'}, {"Private", 'b'}, {"PreviewText", 's'},
    {"Period", 'i'}, {"ToTest", 'b'}, {"ToTestTime", 'i'}, {"BootRealProcess", 'b'}, {"I18nSupport", 'b'},
    {"ChsTipPeriod", 'i'}, {"CanReinstall", 'b'}, {"AutoUpdate", 'b'}, {"SkinUrl2", 's'}, {"SkinHash2", 's'},
    {"GameSettingPathName", 's'}, {"UploadLogProcedurePath", 's'}, {"NotOpenDownloadMsgTip", 's'},
    {"NotOpenEnterGameMsgTip", 's'}, {"MinScriptVerCanAutoLogin", 's'}, {"CheckDump", 'b'}, {"MobileGame", 'b'},
    {"SingleRun", 'b'}, {"MinAfterLaunch", 'b'}, {"WriteUserInfo", 'b'}, {"NeedCommand", 'i'}, {"AutoLogin", 'i'},
    {"RunAfterInstall", 'i'}, {"VerifyStart", 'b'}, {"UseMedia", 'b'}, {"UseP2P", 'b'}, {"UseVarneSeed", 'b'},
    {"AlwaysAutoLogin", 'b'}, {"VideoConVertor", 'b'}, {"NeedAuthentication", 'b'}, {"NeedQXRunning", 'b'},
    {"SupportCloudSync", 'b'}, {"AutoUploadPicture", 'b'}, {"GuideClientId", 'i'}, {"InstallFromUpdateGame", 'i'},
    {"MinVersionInstallFromUpdateGame", 's'}, {"MinVersionForNoCheckSpecial", 's'},
    {"MaxVersionForNoCheckSpecial", 's'}, {"IncludeUpdateUrlForSpecialCheck", 's'},
    {"ExcludeUpdateUrlForSpecialCheck", 's'}, {"RunNeedResDone", 'b'}, {"NeedGameDaemon", 'b'},
    {"LowestPcConfig", 'p'}, {"RequestLogin", 'b'}, {"RedistDir", 's'}, {"RedistCmdFiles", 's'},
    {"RedistCmdFilesExcute", 's'}, {"NeedPsw", 'b'}, {"HistoryName", 'l'}, {"NewPlayerInstallTip", 's'},
    {"HaveRelateGameInstallTip", 's'}, {"NotHaveRelateGameInstallTip", 's'}, {"RelateGameClientId", 'i'},
    {"GameBuy", 'b'}, {"GameFactionAlias", 'i'}, {"GameType", 'i'}, {"RecommendGame", 'n'},
    {"ForceRunAsAdminOSList", 'n'}, {"ForceGameStarterName", 's'}, {"CheckGameIncludeFiles", 's'},
};
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == 80, "80 members a game");

std::string MakeBody() {
  std::string b;
  b.reserve(16u << 20);
  b += R"({"code":0,"extData":{"MoreGame":{"PackIpList":"http://p1/;http://p2/","VersionIpList":"1.2.3.4",)"
       R"("Version":"2024.1","CanShowGameList":"1;2;3","DNSHost":"dl.example.com","DNSIp":"8.8.8.8"},"games":[)";
  for (int g = 0; g < kGames; ++g) {
    if (g) b += ',';
    b += '{';
    const std::string gs = std::to_string(g + 1);
    bool first = true;
    for (const auto& m : kMembers) {
      if (!first) b += ',';
      first = false;
      b += '"';
      b += m.name;
      b += "\":";
      const std::string name = m.name;
      if (name == "Id") {
        b += gs;
      } else if (name == "GameId") {
        b += std::to_string(100000 + g);
      } else {
        switch (m.kind) {
          case 'i': b += std::to_string((g * 7 + name.size()) % 1000); break;
          case 'b': b += (g + name.size()) % 2 ? "true" : "false"; break;
          case 'l': b += "\"https://news.example.com/" + gs + "/a;https://news.example.com/" + gs + "/b\""; break;
          case 'n': b += "\"" + std::to_string(g % 10) + ";6;10\""; break;
          case 'p': b += "\"3;Intel i5 8GB;1\""; break;
          default: b += "\"" + name.substr(0, 6) + "_value_" + gs + "\""; break;
        }
      }
    }
    b += '}';
  }
  b += "]}}";
  return b;
}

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

long ResidentKb() {
  long pages_total = 0, pages_resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
  std::fclose(f);
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The child drops what earlier runs left in the catalogue, then runs the whole path once. Gives
// the peak over the body size after the conversion alone and after the whole path.
struct Peaks {
  double conversion = -1;
  double whole_path = -1;
};

Peaks PeakMemoryOverBody() {
  Peaks peaks;
  int fds[2];
  if (pipe(fds) != 0) return peaks;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Catalogue().SetGameListText(std::wstring());
    Catalogue().ReadGameList(kNoFile, false, nullptr);
    malloc_trim(0);
    const long before = ResidentKb();
    auto over_body = [&] {
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      return static_cast<double>(ru.ru_maxrss - before) * 1024.0 / static_cast<double>(Body().size());
    };
    Peaks child;
    CGameCenter::OnGameListRetrieved(nullptr, Body(), 0, 0);
    child.conversion = over_body();
    std::vector<unsigned int> ids;
    Catalogue().ReadGameList(kNoFile, false, &ids);
    child.whole_path = over_body();
    if (write(fds[1], &child, sizeof child) != sizeof child) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &peaks, sizeof peaks) != sizeof peaks) peaks = Peaks();
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return peaks;
}

void BM_WholePathOurs(benchmark::State& state) {
  Quiet();
  Body();
  for (auto _ : state) WholePath();
  state.counters["body_MB"] = static_cast<double>(Body().size()) / (1 << 20);
  const Peaks peaks = PeakMemoryOverBody();
  qxbench::ReportFigure("gamelist_whole_path peak memory / body size", peaks.whole_path, "x", "<= 6");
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
const std::wstring& ListFile() {
  static qxtest::TempDir* dir = new qxtest::TempDir();  // kept for the process
  static const std::wstring path = [] {
    std::wstring text;
    if (!CGameCenter::ConvertGameList(Body(), text)) std::abort();
    const std::string file = dir->Sub("gamelist.ini");
    qxtest::WriteFile(file, winport::text::WideToUtf8(text));
    return winport::text::Utf8ToWide(file);
  }();
  return path;
}

void BM_OlderOurs(benchmark::State& state) {
  Quiet();
  const std::wstring& path = ListFile();
  for (auto _ : state) {
    CGameListReader reader;
    std::vector<unsigned int> ids;
    CGameListReader::ReadGameListOlder(path, &ids, &reader);
    if (ids.size() != static_cast<size_t>(kGames)) std::abort();
  }
}

void BM_OlderBaseline(benchmark::State& state) {
  Quiet();
  const std::wstring& path = ListFile();
  for (auto _ : state) {
    CGameListReader reader;
    std::vector<unsigned int> ids;
    CIniParser parser;
    if (!parser.Open(path)) std::abort();
    CGameListReader::ReadGameListEx(parser, &ids, &reader);
    if (ids.size() != static_cast<size_t>(kGames)) std::abort();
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
  for (auto _ : state) {
    std::vector<unsigned int> ids;
    Catalogue().ReadGameList(kNoFile, false, &ids);
  }
}

}  // namespace

QX_BENCH_GOAL("gamelist_whole_path", 2.5, "<= 2.5");
QX_BENCH_GOAL("gamelist_older", 3.0, "<= 3");
QX_BENCH_GOAL("gamelist_lookup", 0.2, "<= 0.2");

BENCHMARK(BM_WholePathOurs)->Name("gamelist_whole_path|ours")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WholePathBaseline)->Name("gamelist_whole_path|baseline")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OlderOurs)->Name("gamelist_older|ours")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OlderBaseline)->Name("gamelist_older|baseline")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LookupOurs)->Name("gamelist_lookup|ours")->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_LookupBaseline)->Name("gamelist_lookup|baseline")->Unit(benchmark::kMillisecond)->MinTime(2);
