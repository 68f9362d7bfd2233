// qxservice's start, from spawning it until it tells the main client it has handled the first game
// list (every install state derived):
//   service_start_200         200 games, vs the bare way of the same work (BareInstallScan.cpp)
//   service_over_library_200  the same start vs the same library calls in one plain process
//                             (ServiceHost.cpp): what the service adds over the library
//   service_start_5000        5,000 full records (testsupport/ScalePlatform.h: games found at
//                             several search places, decoys), vs the bare way
// and as figures: the cost per game of a start with 1,000 and with 16,000 games (records of the
// install members only) and its growth, the longest answer to a host command while a list of
// 50,000 games is derived, and the service's peak memory per game of 5,000 above an idle
// service's. Every side runs real processes in one sandbox with the game server on loopback.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "BenchMain.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HttpServer.h"
#include "testsupport/ScalePlatform.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

QX_BENCH_GOAL("service_start_200", 3.0, "<= 3");
QX_BENCH_GOAL("service_over_library_200", 1.3, "<= 1.3");
QX_BENCH_GOAL("service_start_5000", 3.0, "<= 3");
QX_BENCH_INTERLEAVE();

namespace {

// A platform with |games| games in the server list; every tenth is installed where the settings
// file remembers it and has an update list on the server.
struct BenchPlatform {
  // The scale platform of |games| games; |full| records or those of the install members only.
  BenchPlatform(int games, bool full) {
    const std::string list = qxtest::ScalePlatform::GameListJson(games, full);
    list_bytes = list.size();
    qxtest::ScalePlatform::LayOut(sandbox.root(), games, server.Url("/update/"));
    qxtest::HttpServer::Script answer;
    answer.body = list;
    answer.content_type = "application/json";
    server.Set("/gamelist", answer);
    sandbox.env().Set("QX_GAME_INFO_URL", server.Url("/gamelist"));
  }
  explicit BenchPlatform(int games) {
    std::string list = "{\"extData\": {\"games\": [";
    std::string settings;
    for (int id = 1; id <= games; ++id) {
      const std::string n = std::to_string(id);
      if (id > 1) list += ",";
      list += "{\"Id\": " + n + ", \"GameId\": " + std::to_string(50000 + id) + ", \"Name\": \"Bench Game " + n +
              "\", \"Process\": \"qxbench" + n + ".exe\", \"OldUpdater\": \"qxbench" + n + "up.exe\"}";
      if (id % 10 == 0) {
        const std::string dir = sandbox.Sub("drives/d:/Games/G" + n);
        qxtest::WriteFile(dir + "/qxbench" + n + ".exe", "x");
        qxtest::WriteFile(dir + "/update.ini",
                          "[Setting]\r\nVersion=1.0.0\r\nUpdateURL=" + server.Url("/update/" + n) + "\r\n");
        settings += "[" + n + "]\r\nInstallPath=D:\\Games\\G" + n + "\r\n";
        qxtest::HttpServer::Script update;
        update.body = "1.0.0 main -url:p/1.0.0\n1.1.0 main -url:p/1.1.0\n";
        server.Set("/update/" + n, update);
      }
    }
    list += "]}}";
    list_bytes = list.size();
    qxtest::WriteFile(sandbox.Sub("GameSettings.ini"), settings);
    qxtest::HttpServer::Script answer;
    answer.body = list;
    answer.content_type = "application/json";
    server.Set("/gamelist", answer);
    sandbox.env().Set("QX_GAME_INFO_URL", server.Url("/gamelist"));
  }

  qxtest::Sandbox sandbox;
  qxtest::HttpServer server;
  size_t list_bytes = 0;
};

// The main client's agent: it only waits for the service's start-finish message (QXMAIN_QS_START_FINISH).
class StartWatcher : public CShareAgentListener {
 public:
  StartWatcher() {
    agent_ = std::make_unique<CShareAgent>(CodeConversion::utf82t(kQXAgentCenterName), kQXMainAgentName, this, L"");
  }
  void OnShareAgentMsg(CShareMsg* msg, void*, CShareMsg*) override {
    std::string text;
    ProtoValue value;
    if (msg->msg_no == DM_QS2I_JSON && qxwire::ReadJson(msg, text, value) == qxwire::JsonRead::kOk &&
        static_cast<unsigned int>(value["ui32ProtocolNum"]) == QXMAIN_QS_START_FINISH) {
      started = true;
    }
    if (msg->msg_no == DM_QS2I_JSON && static_cast<unsigned int>(value["ui32ProtocolNum"]) == QS_HOST_ANSWER) {
      answers.push_back(value);
    }
  }
  bool ok() const { return agent_->status == 0; }
  // Posts a host command to the service; false when it is not there.
  bool Command(const std::string& cmd, int seq) {
    void* service = agent_->FindAgent(kQXServiceAgentName);
    if (!service) return false;
    ProtoValue json;
    json["ui32ProtocolNum"] = QXMAIN_HOST_MSG;
    json["cmd"] = cmd;
    json["seq"] = seq;
    CShareMsg msg(DM_I2QS_JSON);
    return qxwire::AppendJson(json, &msg) && agent_->PutMsg(service, msg);
  }
  bool started = false;
  std::vector<ProtoValue> answers;

 private:
  std::unique_ptr<CShareAgent> agent_;
};

std::string Program(const std::string& name) { return qxtest::TestProgram(name); }

// Starts the service and pumps until it reports its start; false when it did not in time.
bool StartService(qxtest::ChildProcess& service, StartWatcher& watcher) {
  watcher.started = false;
  if (!service.Start(Program("qxservice"), {"--foreground"})) return false;
  return winport::MessageLoop::ForCurrentThread().RunUntil([&] { return watcher.started; }, 60000);
}

void StopService(qxtest::ChildProcess& service) {
  service.Kill(SIGTERM);
  service.Finish(20000);
}

void BM_ServiceStart(benchmark::State& state) {
  BenchPlatform platform(200);
  StartWatcher watcher;
  if (!watcher.ok()) return state.SkipWithError("cannot register the main client's agent");
  for (auto _ : state) {
    qxtest::ChildProcess service;
    if (!StartService(service, watcher)) return state.SkipWithError("the service did not start");
    state.PauseTiming();
    StopService(service);
    state.ResumeTiming();
  }
}

void BM_PlainHost(benchmark::State& state) {
  BenchPlatform platform(200);
  for (auto _ : state) {
    qxtest::ChildProcess host;
    if (!host.Start(Program("bench_service_host"), {})) return state.SkipWithError("cannot start the host");
    const std::string done = host.WaitForLine([](const std::string& l) { return l.rfind("done", 0) == 0; }, 60000);
    state.PauseTiming();
    const int code = host.Finish(20000);
    state.ResumeTiming();
    if (done.empty() || code != 0) return state.SkipWithError("the host failed");
  }
}

// The resident memory (KiB) of a service started on the platform of this process's sandbox, read
// from its /proc status once it has handled its list: the peak so far (VmHWM) and what it holds
// then (VmRSS). Both count every page of the process (heap, stacks, the pages of its libraries
// that were touched), so only a difference between two services means something. -1 when the
// service did not start.
struct Resident {
  double peak_kib = -1;
  double held_kib = -1;
};

double StatusKib(const std::string& status, const char* field) {
  const size_t at = status.find(field);
  return at == std::string::npos ? -1 : std::atof(status.c_str() + at + std::char_traits<char>::length(field));
}

Resident ResidentOnceStarted(StartWatcher& watcher) {
  Resident r;
  qxtest::ChildProcess service;
  if (!StartService(service, watcher)) return r;
  const std::string status = qxtest::ReadFile("/proc/" + std::to_string(service.pid()) + "/status");
  r.peak_kib = StatusKib(status, "VmHWM:");
  r.held_kib = StatusKib(status, "VmRSS:");
  StopService(service);
  return r;
}

// The service's peak resident memory once its 5,000-game list (full records) is handled, and per
// game above an idle service's (one with an empty list, the same sandbox otherwise): the peak
// takes in whatever the start held at once (the answer, the list text, the records, the game
// instances, the reading's own buffers). The memory still held at that moment is shown beside
// it, so that what the start only passes through is told apart from what stays.
void BM_ServiceMemory(benchmark::State& state) {
  constexpr int kGames = 5000;
  for (auto _ : state) {
    Resident idle;
    {
      BenchPlatform platform(0, true);
      StartWatcher watcher;
      idle = ResidentOnceStarted(watcher);
    }
    BenchPlatform platform(kGames, true);
    StartWatcher watcher;
    const Resident full = ResidentOnceStarted(watcher);
    auto per_game = [](double kib, double idle_kib) { return kib > 0 && idle_kib > 0 ? (kib - idle_kib) / kGames : -1; };
    qxbench::ReportFigure("service peak RSS, 5000-game list", full.peak_kib / 1024.0, "MiB", "reported");
    qxbench::ReportFigure("  the 5000-game list itself", platform.list_bytes / 1048576.0, "MiB", "reported");
    qxbench::ReportFigure("  per game above an idle service", per_game(full.peak_kib, idle.peak_kib), "KiB", "<= 3", 3);
    qxbench::ReportFigure("  of which still held once started", per_game(full.held_kib, idle.held_kib), "KiB",
                          "reported");
  }
}

// The bare way of the start's work on the platform of this process's sandbox (BareInstallScan.cpp).
bool RunBare() {
  qxtest::ChildProcess bare;
  if (!bare.Start(Program("bench_install_bare"), {})) return false;
  const std::string done = bare.WaitForLine([](const std::string& l) { return l.rfind("done", 0) == 0; }, 60000);
  return bare.Finish(20000) == 0 && !done.empty();
}

void BM_BareStart(benchmark::State& state) {
  BenchPlatform platform(200);
  for (auto _ : state) {
    if (!RunBare()) return state.SkipWithError("the bare scan failed");
  }
}

void BM_ServiceStartScale(benchmark::State& state) {
  BenchPlatform platform(5000, true);
  StartWatcher watcher;
  if (!watcher.ok()) return state.SkipWithError("cannot register the main client's agent");
  for (auto _ : state) {
    qxtest::ChildProcess service;
    if (!StartService(service, watcher)) return state.SkipWithError("the service did not start");
    state.PauseTiming();
    StopService(service);
    // The start found what the platform holds: "first game list handled in N ms: G games, I installed".
    const std::string log = qxtest::ReadFile(platform.sandbox.Sub("logs/qxservice.log"));
    const size_t at = log.rfind("games, ");
    const int installed = at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 7);
    if (installed != qxtest::ScalePlatform::InstalledCount(5000)) {
      return state.SkipWithError(("the service found " + std::to_string(installed) + " games installed").c_str());
    }
    state.ResumeTiming();
  }
}

void BM_BareStartScale(benchmark::State& state) {
  BenchPlatform platform(5000, true);
  for (auto _ : state) {
    if (!RunBare()) return state.SkipWithError("the bare scan failed");
  }
}

// Milliseconds from the service's spawn to its start-finish message; -1 when it did not come.
double StartMs(StartWatcher& watcher) {
  qxtest::ChildProcess service;
  const auto begin = std::chrono::steady_clock::now();
  if (!StartService(service, watcher)) return -1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  StopService(service);
  return ms;
}

// The start's cost per game with 1,000 and with 16,000 games (the better of two starts each).
void BM_PerGameCost(benchmark::State& state) {
  for (auto _ : state) {
    double per_game[2] = {-1, -1};
    const int sizes[2] = {1000, 16000};
    for (int i = 0; i < 2; ++i) {
      BenchPlatform platform(sizes[i], false);
      StartWatcher watcher;
      double best = -1;
      for (int run = 0; run < 2; ++run) {
        const double ms = StartMs(watcher);
        if (ms > 0 && (best < 0 || ms < best)) best = ms;
      }
      per_game[i] = best < 0 ? -1 : best / sizes[i];
    }
    qxbench::ReportFigure("service start per game, 1000 games", per_game[0], "ms", "reported");
    qxbench::ReportFigure("service start per game, 16000 games", per_game[1], "ms", "reported");
    const double growth = per_game[0] > 0 && per_game[1] > 0 ? per_game[1] / per_game[0] : -1;
    qxbench::ReportFigure("  growth per game, 16000 over 1000", growth, "x", "<= 1.3", 1.3);
  }
}

// The longest wait for the answer to a host command ("games", its first page) sent while the
// service derives a list of 50,000 games: commands sent after the first answer that said it
// derives, until the start is finished. Those sent earlier are reported apart.
void BM_CommandLatency(benchmark::State& state) {
  BenchPlatform platform(50000, false);
  StartWatcher watcher;
  for (auto _ : state) {
    qxtest::ChildProcess service;
    watcher.started = false;
    if (!service.Start(Program("qxservice"), {"--foreground"})) return state.SkipWithError("no service");
    auto& loop = winport::MessageLoop::ForCurrentThread();
    double longest = -1;
    double before = -1;  // the longest wait of a command sent before the derivation was seen
    bool deriving = false;
    int seq = 0;
    int during = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!watcher.started && std::chrono::steady_clock::now() < bound) {
      watcher.answers.clear();
      const auto sent = std::chrono::steady_clock::now();
      if (!watcher.Command("games", ++seq)) {
        loop.RunUntil([] { return false; }, 20);
        continue;
      }
      loop.RunUntil([&] { return !watcher.answers.empty(); }, 30000);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
      const bool says_deriving = !watcher.answers.empty() && watcher.answers.back()["deriving"].integer() == 1;
      if (says_deriving && deriving) {
        ++during;
        longest = std::max(longest, ms);
      } else {
        before = std::max(before, ms);
      }
      deriving = deriving || says_deriving;
    }
    StopService(service);
    if (during == 0) longest = -1;
    qxbench::ReportFigure("host command answer while deriving 50000 games (longest)", longest, "ms", "<= 100", 100);
    // Before the service says it derives: its own start and the list's conversion.
    qxbench::ReportFigure("  longest answer before the derivation (start, list conversion)", before, "ms",
                          "reported");
  }
}


BENCHMARK(BM_ServiceStart)->Name("service_start_200|ours")->Iterations(3)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStart)->Name("service_start_200|baseline")->Iterations(3)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceStart)->Name("service_over_library_200|ours")->Iterations(3)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHost)->Name("service_over_library_200|baseline")->Iterations(3)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceStartScale)->Name("service_start_5000|ours")->Iterations(1)->Repetitions(3)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStartScale)->Name("service_start_5000|baseline")->Iterations(1)->Repetitions(3)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerGameCost)->Name("service_per_game_cost")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandLatency)->Name("service_command_latency_50000")->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceMemory)->Name("service_memory_5000")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
