// The service's agent endpoint against bare agent messaging, in the same run:
//   game_sendmsg_roundtrip  a logged-in game's SendMsg to the service, through the endpoint's and
//                           the adapter's filters (unclaimed: event 652) and back, vs a SendMsg
//                           round trip between two bare agents
//   put_all_games_100       PutMsgToAllGames to 100 game agents until all arrived, vs the bare
//                           way of the same work: list the agents, find each game and PutMsg
//                           to it, until all arrived
// The receiving side runs on its own thread in every case.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

QX_BENCH_GOAL("game_sendmsg_roundtrip", 1.3, "<= 1.3");
QX_BENCH_GOAL("put_all_games_100", 1.5, "<= 1.5");
QX_BENCH_INTERLEAVE();

namespace {

constexpr int kGames = 100;
constexpr unsigned int kGameMsg = 0x8100;

std::wstring Center() { return CodeConversion::utf82t(kQXAgentCenterName); }

// Runs |body| on a thread of its own that pumps its loop until the object goes.
class LoopThread {
 public:
  explicit LoopThread(std::function<void()> setup, std::function<void()> teardown = nullptr)
      : teardown_(std::move(teardown)) {
    thread_ = std::thread([this, setup] {
      setup();
      ready_.store(true);
      auto& loop = winport::MessageLoop::ForCurrentThread();
      while (!stop_.load()) loop.RunOnce(20);
      if (teardown_) teardown_();
    });
    while (!ready_.load()) std::this_thread::yield();
  }
  ~LoopThread() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::function<void()> teardown_;
  std::atomic<bool> ready_{false}, stop_{false};
  std::thread thread_;
};

class Silent : public CShareAgentListener {
 public:
  std::atomic<long> posts{0};
  void OnShareAgentMsg(CShareMsg*, void*, CShareMsg*) override { posts.fetch_add(1, std::memory_order_release); }
};

CShareMsg GameMsg() {
  CShareMsg msg(kGameMsg);
  msg.WriteUint(7);
  msg.WriteStr(std::string(64, 'x'));
  return msg;
}

void GameRoundTripOurs(benchmark::State& state) {
  qxtest::Sandbox sandbox;
  LoopThread service(
      [] {
        CSingleton<CQXAgent>::Instance().Init(L"bench");
        CSingleton<CQXAgentAdapter>::Instance().Init();
      },
      [] {
        CSingleton<CQXAgentAdapter>::Instance().UnInit();
        CSingleton<CQXAgentAdapter>::Instance().Reset();
        CSingleton<CQXAgent>::Instance().Reset();
      });
  Silent listener;
  CShareAgent game(Center(), "su_rkgame_1_name_", &listener, L"");
  void* to = game.FindAgent(kQXServiceAgentName);
  CShareMsg login(0x8001);
  for (unsigned int v : {10u, 1u, 100u, 5u}) login.WriteUint(v);
  login.WriteStr("bench");
  if (!to || !game.SendMsg(to, login, nullptr)) {
    state.SkipWithError("no service");
    return;
  }
  CShareMsg msg = GameMsg();
  CShareMsg reply;
  for (auto _ : state) {
    if (!game.SendMsg(to, msg, &reply)) {
      state.SkipWithError("SendMsg failed");
      break;
    }
  }
}

void GameRoundTripBaseline(benchmark::State& state) {
  qxtest::Sandbox sandbox;
  Silent rx_listener;
  std::unique_ptr<CShareAgent> rx;
  LoopThread service([&] { rx = std::make_unique<CShareAgent>(Center(), "bench_rx", &rx_listener, L""); },
                     [&] { rx.reset(); });
  Silent listener;
  CShareAgent game(Center(), "su_rkgame_1_name_", &listener, L"");
  void* to = game.FindAgent("bench_rx");
  CShareMsg msg = GameMsg();
  CShareMsg reply;
  for (auto _ : state) {
    if (!to || !game.SendMsg(to, msg, &reply)) {
      state.SkipWithError("SendMsg failed");
      break;
    }
  }
}

// 100 game agents on a thread of their own.
struct Games {
  Silent listener;
  std::vector<std::unique_ptr<CShareAgent>> agents;
  std::unique_ptr<LoopThread> thread;
  Games() {
    thread = std::make_unique<LoopThread>(
        [this] {
          for (int i = 0; i < kGames; ++i) {
            agents.push_back(std::make_unique<CShareAgent>(Center(), "su_rkgame_" + std::to_string(1000 + i) + "_name_",
                                                           &listener, L""));
          }
        },
        [this] { agents.clear(); });
  }
  ~Games() { thread.reset(); }
};

void WaitFor(const Silent& listener, long target) {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  while (listener.posts.load(std::memory_order_acquire) < target) loop.RunOnce(0);
}

void PutAllGamesOurs(benchmark::State& state) {
  qxtest::Sandbox sandbox;
  Games games;
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  agent.Init(L"bench");
  ProtoValue value;
  value.append(7);
  value.append(std::string(64, 'x'));
  long target = 0;
  for (auto _ : state) {
    if (!CSingleton<CQXAgentAdapter>::Instance().PutMsgToAllGames(kGameMsg, value, false)) {
      state.SkipWithError("nothing posted");
      break;
    }
    target += kGames;
    WaitFor(games.listener, target);
  }
  agent.Reset();
}

// The bare way to post to every game: list the agents, keep the game names, find each and post.
void PutAllGamesBaseline(benchmark::State& state) {
  qxtest::Sandbox sandbox;
  Games games;
  Silent listener;
  CShareAgent tx(Center(), kQXServiceAgentName, &listener, L"");
  CShareMsg msg = GameMsg();
  long target = 0;
  for (auto _ : state) {
    std::list<std::string> names;
    tx.GetAllAgentName(names);
    for (const std::string& name : names) {
      if (name.rfind("su_rkgame_", 0) != 0) continue;
      void* id = tx.FindAgent(name);
      if (!id || !tx.PutMsg(id, msg)) state.SkipWithError("post failed");
    }
    target += kGames;
    WaitFor(games.listener, target);
  }
}

}  // namespace

BENCHMARK(GameRoundTripOurs)->Name("game_sendmsg_roundtrip|ours")->UseRealTime()->Repetitions(5);
BENCHMARK(GameRoundTripBaseline)->Name("game_sendmsg_roundtrip|baseline")->UseRealTime()->Repetitions(5);
BENCHMARK(PutAllGamesOurs)->Name("put_all_games_100|ours")->UseRealTime()->Repetitions(5);
BENCHMARK(PutAllGamesBaseline)->Name("put_all_games_100|baseline")->UseRealTime()->Repetitions(5);
