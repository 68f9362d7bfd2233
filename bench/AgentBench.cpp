// The service's agent endpoint against bare Unix-domain sockets and against bare agent messaging,
// in the same run:
//   game_sendmsg_roundtrip      a logged-in game's SendMsg to the service, through the endpoint's
//                               and the adapter's filters (unclaimed: event 652) and back, vs a
//                               blocking write/read ping-pong of a message of the same size
//   game_sendmsg_over_agents    the same, vs a SendMsg round trip between two bare agents: what
//                               the endpoint and the adapter add over the transport
//   put_all_games_100           PutMsgToAllGames to 100 game agents until all arrived, vs one
//                               write of the message on each of 100 connected sockets until a
//                               reading thread has them all
//   put_all_games_100_over_agents  the same, vs the bare agent way of the same work: list the
//                               agents, find each game and PutMsg to it, until all arrived
// The receiving side runs on its own thread in every case.
#include <benchmark/benchmark.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BareSocket.h"
#include "BenchMain.h"
#include "BaseCore/CodeConversion.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/Protocol.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

QX_BENCH_GOAL("game_sendmsg_roundtrip", 2.0, "<= 2.0");
QX_BENCH_GOAL("game_sendmsg_over_agents", 1.3, "<= 1.3");
QX_BENCH_GOAL("put_all_games_100", 3.0, "<= 3");
QX_BENCH_GOAL("put_all_games_100_over_agents", 1.5, "<= 1.5");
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
  CShareAgent game(Center(), kGameAgentNamePrefix + std::string("1") + kGameAgentNameSuffix, &listener, L"");
  void* to = game.FindAgent(kQXServiceAgentName);
  CShareMsg login(DM_G2I_LOGIN);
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
  CShareAgent game(Center(), kGameAgentNamePrefix + std::string("1") + kGameAgentNameSuffix, &listener, L"");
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
            agents.push_back(std::make_unique<CShareAgent>(
                Center(), kGameAgentNamePrefix + std::to_string(1000 + i) + kGameAgentNameSuffix, &listener, L""));
          }
        },
        [this] { agents.clear(); });
  }
  ~Games() { thread.reset(); }
};

// Waits the way the bare side does: a thread that only spins here would keep the receiving
// thread from running whenever the two share a core.
void WaitFor(const Silent& listener, long target) {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  while (listener.posts.load(std::memory_order_acquire) < target) {
    if (!loop.RunOnce(0)) std::this_thread::yield();
  }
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
      if (name.rfind(kGameAgentNamePrefix, 0) != 0) continue;
      void* id = tx.FindAgent(name);
      if (!id || !tx.PutMsg(id, msg)) state.SkipWithError("post failed");
    }
    target += kGames;
    WaitFor(games.listener, target);
  }
}

// The frame of GameMsg on the wire: the frame and value headers around its two values.
constexpr size_t kGameFrameBytes = 96;

void GameRoundTripBare(benchmark::State& state) {
  qxbench::BareEcho echo(kGameFrameBytes);
  for (auto _ : state) {
    if (!echo.RoundTrip()) {
      state.SkipWithError("socket failed");
      break;
    }
  }
}

// 100 connected socket pairs; a thread of its own reads the far ends (epoll) and counts messages.
class BareFanOut {
 public:
  BareFanOut() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < kGames; ++i) {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
      near_.push_back(sv[0]);
      far_.push_back(sv[1]);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = sv[1];
      epoll_ctl(epoll_, EPOLL_CTL_ADD, sv[1], &ev);
    }
    reader_ = std::thread([this] {
      epoll_event events[64];
      char buf[kGameFrameBytes];
      while (!stop_.load()) {
        const int n = epoll_wait(epoll_, events, 64, 20);
        for (int i = 0; i < n; ++i) {
          if (qxbench::ReadAll(events[i].data.fd, buf, kGameFrameBytes)) posts.fetch_add(1, std::memory_order_release);
        }
      }
    });
  }
  ~BareFanOut() {
    stop_.store(true);
    reader_.join();
    for (int fd : near_) close(fd);
    for (int fd : far_) close(fd);
    close(epoll_);
  }
  bool PostToAll(const char* message) {
    for (int fd : near_) {
      if (!qxbench::WriteAll(fd, message, kGameFrameBytes)) return false;
    }
    return true;
  }
  std::atomic<long> posts{0};

 private:
  int epoll_ = -1;
  std::vector<int> near_, far_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

void PutAllGamesBare(benchmark::State& state) {
  BareFanOut fan_out;
  char message[kGameFrameBytes] = {};
  long target = 0;
  for (auto _ : state) {
    if (!fan_out.PostToAll(message)) state.SkipWithError("write failed");
    target += kGames;
    while (fan_out.posts.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
}

}  // namespace

BENCHMARK(GameRoundTripOurs)->Name("game_sendmsg_roundtrip|ours")->UseRealTime()->Repetitions(5);
BENCHMARK(GameRoundTripBare)->Name("game_sendmsg_roundtrip|baseline")->UseRealTime()->Repetitions(5);
BENCHMARK(GameRoundTripOurs)->Name("game_sendmsg_over_agents|ours")->UseRealTime()->Repetitions(5);
BENCHMARK(GameRoundTripBaseline)->Name("game_sendmsg_over_agents|baseline")->UseRealTime()->Repetitions(5);
BENCHMARK(PutAllGamesOurs)->Name("put_all_games_100|ours")->UseRealTime()->Repetitions(5);
BENCHMARK(PutAllGamesBare)->Name("put_all_games_100|baseline")->UseRealTime()->Repetitions(5);
BENCHMARK(PutAllGamesOurs)->Name("put_all_games_100_over_agents|ours")->UseRealTime()->Repetitions(5);
BENCHMARK(PutAllGamesBaseline)->Name("put_all_games_100_over_agents|baseline")->UseRealTime()->Repetitions(5);
