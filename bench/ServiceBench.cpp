// qxservice's start against the same library calls in one plain process (ServiceHost.cpp):
//   service_start_200  from spawning qxservice until it tells the main client it has handled the
//                      first game list of 200 games (every install state derived), vs spawning
//                      the plain host until it printed "done" at the same point
// and, as a figure, the service's peak resident memory for a list of 5,000 games beside the
// list's size. Both sides run real processes in one sandbox with the game server on loopback.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BaseCore/CodeConversion.h"
#include "BenchMain.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HttpServer.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

QX_BENCH_GOAL("service_start_200", 1.3, "<= 1.3");
QX_BENCH_INTERLEAVE();

namespace {

// A platform with |games| games in the server list; every tenth is installed where the settings
// file remembers it and has an update list on the server.
struct BenchPlatform {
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

// The main client's agent: it only waits for the service's start-finish message (0x101).
class StartWatcher : public CShareAgentListener {
 public:
  StartWatcher() {
    agent_ = std::make_unique<CShareAgent>(CodeConversion::utf82t(kQXAgentCenterName), kQXMainAgentName, this, L"");
  }
  void OnShareAgentMsg(CShareMsg* msg, void*, CShareMsg*) override {
    std::string text;
    ProtoValue value;
    if (msg->msg_no == DM_QS2I_JSON && qxwire::ReadJson(msg, text, value) == qxwire::JsonRead::kOk &&
        static_cast<unsigned int>(value["ui32ProtocolNum"]) == 0x101) {
      started = true;
    }
  }
  bool ok() const { return agent_->status == 0; }
  bool started = false;

 private:
  std::unique_ptr<CShareAgent> agent_;
};

std::string Program(const std::string& name) { return qxtest::TestBinDir() + "/" + name; }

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

// The service's peak resident memory (VmHWM) once its 5,000-game list is handled.
void BM_ServiceMemory(benchmark::State& state) {
  BenchPlatform platform(5000);
  StartWatcher watcher;
  for (auto _ : state) {
    qxtest::ChildProcess service;
    if (!StartService(service, watcher)) return state.SkipWithError("the service did not start");
    const std::string status = qxtest::ReadFile("/proc/" + std::to_string(service.pid()) + "/status");
    const size_t at = status.find("VmHWM:");
    const double kib = at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6);
    StopService(service);
    qxbench::ReportFigure("service peak RSS, 5000-game list", kib / 1024.0, "MiB", "reported");
    qxbench::ReportFigure("  the 5000-game list itself", platform.list_bytes / 1048576.0, "MiB", "reported");
  }
}

BENCHMARK(BM_ServiceStart)->Name("service_start_200|ours")->Iterations(3)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHost)->Name("service_start_200|baseline")->Iterations(3)->Repetitions(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceMemory)->Name("service_memory_5000")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
