// 200 sequential loopback GETs through CHttpCommand: each request is handed to the network
// thread and its completion comes back on this thread's loop.
//   http_200_loopback_gets:            against the bare way of doing the same work: a thread of
//                                      its own runs each GET with one curl easy handle and hands
//                                      the body back through a condition variable.
//   http_200_loopback_gets_one_thread: against a plain curl easy-handle loop on this thread, for
//                                      information: the price of the two thread hops a request
//                                      makes.
// Both sides meet the same server, which closes a connection after five requests, so both
// reconnect equally often.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "BenchMain.h"
#include "QXCommonLib/HttpCommand.h"
#include "testsupport/HttpServer.h"
#include "winport/MessageLoop.h"

namespace {

const int kGets = 200;

QX_BENCH_INTERLEAVE();
QX_BENCH_GOAL("http_200_loopback_gets", 1.5, "<= 1.5");
QX_BENCH_GOAL("http_200_loopback_gets_one_thread", 0, "for information");

qxtest::HttpServer& Server() {
  static qxtest::HttpServer* server = [] {
    auto* s = new qxtest::HttpServer();
    qxtest::HttpServer::Script script;
    script.body = std::string(1024, 'x');
    s->Set("/list", script);
    return s;
  }();
  return *server;
}

struct Done {
  int calls = 0;
  size_t bytes = 0;
};

void OnDone(void* context, const std::string& body, int, int) {
  auto* d = static_cast<Done*>(context);
  ++d->calls;
  d->bytes += body.size();
}

void Ours(benchmark::State& state) {
  const std::string url = Server().Url("/list");
  winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
  CHttpCommand cmd;
  for (auto _ : state) {
    Done d;
    for (int i = 0; i < kGets; ++i) {
      cmd.HttpGet(url, OnDone, &d, true);
      loop.RunUntil([&] { return d.calls > i; }, 20000);
    }
    if (d.bytes != static_cast<size_t>(kGets) * 1024) state.SkipWithError("a GET failed");
  }
}

size_t Sink(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One GET at a time on a thread of its own, with one easy handle that keeps its connection.
class BareNetThread {
 public:
  BareNetThread() : thread_([this] { Run(); }) {}
  ~BareNetThread() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  std::string Get(const std::string& url) {
    std::unique_lock<std::mutex> lock(mu_);
    url_ = url;
    asked_ = true;
    answered_ = false;
    cv_.notify_all();
    cv_.wait(lock, [&] { return answered_; });
    return std::move(body_);
  }

 private:
  void Run() {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Sink);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return asked_ || stop_; });
      if (stop_) break;
      asked_ = false;
      const std::string url = url_;
      lock.unlock();
      std::string body;
      curl_easy_setopt(e, CURLOPT_URL, url.c_str());
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
      curl_easy_perform(e);
      lock.lock();
      body_ = std::move(body);
      answered_ = true;
      cv_.notify_all();
    }
    curl_easy_cleanup(e);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::string url_, body_;
  bool asked_ = false, answered_ = false, stop_ = false;
  std::thread thread_;
};

void Baseline(benchmark::State& state) {
  const std::string url = Server().Url("/list");
  BareNetThread net;
  for (auto _ : state) {
    size_t bytes = 0;
    for (int i = 0; i < kGets; ++i) bytes += net.Get(url).size();
    if (bytes != static_cast<size_t>(kGets) * 1024) state.SkipWithError("a GET failed");
  }
}

void OneThread(benchmark::State& state) {
  const std::string url = Server().Url("/list");
  CURL* e = curl_easy_init();
  std::string body;
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Sink);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    body.clear();
    for (int i = 0; i < kGets; ++i) {
      curl_easy_setopt(e, CURLOPT_URL, url.c_str());
      curl_easy_perform(e);
    }
    if (body.size() != static_cast<size_t>(kGets) * 1024) state.SkipWithError("a GET failed");
  }
  curl_easy_cleanup(e);
}

// The median of several repetitions of each side, run interleaved, so that a spell of load on
// the machine falls on both sides.
BENCHMARK(Ours)->Name("http_200_loopback_gets|ours")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(Baseline)->Name("http_200_loopback_gets|baseline")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(Ours)->Name("http_200_loopback_gets_one_thread|ours")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(OneThread)->Name("http_200_loopback_gets_one_thread|baseline")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
