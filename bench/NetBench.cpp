// 200 sequential loopback GETs through CHttpCommand (network thread, completion on this thread's
// loop) against a plain curl easy-handle loop over the same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "BenchMain.h"
#include "QXCommonLib/HttpCommand.h"
#include "testsupport/HttpServer.h"
#include "winport/MessageLoop.h"

namespace {

const int kGets = 200;

QX_BENCH_GOAL("http_200_loopback_gets", 1.5, "<= 1.5");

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
    benchmark::DoNotOptimize(d.bytes);
  }
}

size_t Sink(char*, size_t size, size_t count, void* user) {
  *static_cast<size_t*>(user) += size * count;
  return size * count;
}

void Baseline(benchmark::State& state) {
  const std::string url = Server().Url("/list");
  CURL* e = curl_easy_init();
  size_t bytes = 0;
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Sink);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    for (int i = 0; i < kGets; ++i) {
      curl_easy_setopt(e, CURLOPT_URL, url.c_str());
      curl_easy_perform(e);
    }
    benchmark::DoNotOptimize(bytes);
  }
  curl_easy_cleanup(e);
}

BENCHMARK(Ours)->Name("http_200_loopback_gets|ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Baseline)->Name("http_200_loopback_gets|baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
