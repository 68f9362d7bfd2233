// Agent messaging against a bare Unix-domain socket carrying the same payload, in the same run:
//   sendmsg_roundtrip  SendMsg and its reply vs a blocking write/read ping-pong
//   putmsg_throughput  a batch of PutMsg until all arrived vs blocking one-way writes of the batch
// The receiving side runs on its own thread in both cases.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "BareSocket.h"
#include "BenchMain.h"
#include "PeerLink/ShareAgent.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

QX_BENCH_GOAL("sendmsg_roundtrip", 2.0, "<= 2.0");
QX_BENCH_GOAL("putmsg_throughput", 2.0, "<= 2.0 (throughput >= half)");
QX_BENCH_INTERLEAVE();

namespace {

constexpr size_t kPayload = 200;
constexpr int kBatch = 1000;
// Round trips made before each measured run: the receiving thread awake, the caches filled.
constexpr int kWarmUpRoundTrips = 2000;

CShareMsg Payload() {
  CShareMsg msg(0x9601);
  msg.WriteStr(std::string(kPayload - 8, 'x'));  // a value header of 8 bytes, then the text
  return msg;
}

class Counter : public CShareAgentListener {
 public:
  std::atomic<long> posts{0};
  void OnShareAgentMsg(CShareMsg* msg, void*, CShareMsg* reply) override {
    if (msg->msg_no == 1) {
      reply->SetBody(msg->Body());
      return;
    }
    posts.fetch_add(1, std::memory_order_release);
  }
};

// A receiving agent on its own thread, and a sending agent on the benchmark's thread.
struct AgentPair {
  qxtest::Sandbox sandbox;
  Counter counter;
  std::atomic<bool> ready{false}, stop{false};
  std::thread rx;
  std::unique_ptr<CShareAgent> tx;
  void* to = nullptr;

  AgentPair() {
    rx = std::thread([this] {
      CShareAgent agent(L"bench", "bench-rx", &counter, L"");
      ready.store(true);
      auto& loop = winport::MessageLoop::ForCurrentThread();
      while (!stop.load()) loop.RunOnce(20);
    });
    while (!ready.load()) std::this_thread::yield();
    tx = std::make_unique<CShareAgent>(L"bench", "bench-tx", nullptr, L"");
    to = tx->FindAgent("bench-rx");
  }
  ~AgentPair() {
    tx.reset();
    stop.store(true);
    rx.join();
  }
};

using qxbench::WriteAll;

void SendRoundTripOurs(benchmark::State& state) {
  AgentPair pair;
  if (!pair.to) {
    state.SkipWithError("no receiver");
    return;
  }
  CShareMsg msg = Payload();
  msg.msg_no = 1;
  CShareMsg reply;
  for (int i = 0; i < kWarmUpRoundTrips; ++i) pair.tx->SendMsg(pair.to, msg, &reply);
  for (auto _ : state) {
    if (!pair.tx->SendMsg(pair.to, msg, &reply)) {
      state.SkipWithError("SendMsg failed");
      break;
    }
  }
}

void SendRoundTripBaseline(benchmark::State& state) {
  qxbench::BareEcho echo(kPayload);
  for (int i = 0; i < kWarmUpRoundTrips; ++i) echo.RoundTrip();
  for (auto _ : state) {
    if (!echo.RoundTrip()) {
      state.SkipWithError("socket failed");
      break;
    }
  }
}

void PutThroughputOurs(benchmark::State& state) {
  AgentPair pair;
  CShareMsg msg = Payload();
  auto& loop = winport::MessageLoop::ForCurrentThread();
  long target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      while (!pair.tx->PutMsg(pair.to, msg)) loop.RunOnce(1);  // queue full: let it drain
    }
    target += kBatch;
    // Waits the way the baseline does: a thread that only spins here would keep a receiver that
    // shares its core from running.
    while (pair.counter.posts.load(std::memory_order_acquire) < target) {
      if (!loop.RunOnce(0)) std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void PutThroughputBaseline(benchmark::State& state) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  std::atomic<long> bytes{0};
  std::thread sink([fd = sv[1], &bytes] {
    char buf[65536];
    for (;;) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) break;
      bytes.fetch_add(r, std::memory_order_release);
    }
  });
  char buf[kPayload] = {};
  long target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) WriteAll(sv[0], buf, kPayload);
    target += kBatch * static_cast<long>(kPayload);
    while (bytes.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  shutdown(sv[0], SHUT_RDWR);
  sink.join();
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

// The median of several repetitions of each side, run interleaved (QX_BENCH_INTERLEAVE above):
// how soon a sleeping thread wakes on a loaded machine makes single runs of either side vary by
// several times. The round trips run a fixed, large count after a fixed warm-up, so that each
// repetition measures the same work.
BENCHMARK(SendRoundTripOurs)->Name("sendmsg_roundtrip|ours")->UseRealTime()->Repetitions(15)->Iterations(20000)
    ->ReportAggregatesOnly(true);
BENCHMARK(SendRoundTripBaseline)->Name("sendmsg_roundtrip|baseline")->UseRealTime()->Repetitions(15)
    ->Iterations(20000)->ReportAggregatesOnly(true);
BENCHMARK(PutThroughputOurs)->Name("putmsg_throughput|ours")->UseRealTime()->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(PutThroughputBaseline)->Name("putmsg_throughput|baseline")->UseRealTime()->Repetitions(9)
    ->ReportAggregatesOnly(true);
