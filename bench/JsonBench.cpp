// JsonStr2ProtoValue of a 5 MB document against jsoncpp's parse of the same text alone.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "QXCommonLib/JsonConvertor.h"

namespace {

QX_BENCH_GOAL("json_parse_5mb", 1.5, "<= 1.5");

// A game list as the server sends it, grown to about 5 MB.
const std::string& Document() {
  static const std::string doc = [] {
    std::string d = "{\"code\":0,\"extData\":{\"Debug\":{\"MiddleNet\":0},\"games\":[";
    for (int i = 0; d.size() < 5 * 1024 * 1024; ++i) {
      if (i) d += ",";
      d += "{\"Id\":" + std::to_string(i) + ",\"GameId\":" + std::to_string(100000 + i) +
           ",\"Name\":\"\\u6e38\\u620f game " + std::to_string(i) +
           "\",\"Private\":true,\"Index\":" + std::to_string(i) +
           ",\"ExeName\":\"game.exe\",\"Size\":123456789,\"Tags\":[\"rpg\",\"online\",\"new\"],"
           "\"Ratio\":1.5,\"Url\":\"http://update.example/game/" + std::to_string(i) + "/list.txt\"}";
    }
    d += "]}}";
    return d;
  }();
  return doc;
}

bool ParseOurs(const std::string& doc) {
  ProtoValue v;
  return ProtoValueJsonConvertor::JsonStr2ProtoValue(doc, v);
}

bool ParseBaseline(const std::string& doc) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value root;
  std::string errors;
  return reader->parse(doc.data(), doc.data() + doc.size(), &root, &errors);
}

// Each measurement runs in a child forked from this process, which never parses: every one
// starts from the same heap, whatever ran before it, so the order of the runs cannot move the
// ratio (the allocator's state after a parse, its free lists and the thresholds it adapts, would
// otherwise carry over into the next run of the other side). The child parses once to warm its
// heap and caches, then times a second parse.
double TimedParseInChild(bool (*parse)(const std::string&)) {
  const std::string& doc = Document();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    double seconds = -1;
    if (parse(doc)) {
      auto start = std::chrono::steady_clock::now();
      bool ok = parse(doc);
      auto end = std::chrono::steady_clock::now();
      if (ok) seconds = std::chrono::duration<double>(end - start).count();
    }
    ssize_t n = write(fds[1], &seconds, sizeof seconds);
    _exit(n == static_cast<ssize_t>(sizeof seconds) ? 0 : 1);
  }
  close(fds[1]);
  double seconds = -1;
  if (read(fds[0], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds)) seconds = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void Measure(benchmark::State& state, bool (*parse)(const std::string&)) {
  for (auto _ : state) {
    double seconds = TimedParseInChild(parse);
    if (seconds < 0) {
      state.SkipWithError("the parse failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

void Ours(benchmark::State& state) { Measure(state, ParseOurs); }
void Baseline(benchmark::State& state) { Measure(state, ParseBaseline); }

// The median of several repetitions of each side, so that a moment of load on the machine does
// not decide the ratio.
BENCHMARK(Ours)->Name("json_parse_5mb|ours")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(Baseline)->Name("json_parse_5mb|baseline")->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
