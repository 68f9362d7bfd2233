// JsonStr2ProtoValue of a 5 MB document against jsoncpp's parse of the same text alone.
#include <benchmark/benchmark.h>
#include <json/json.h>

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

void Ours(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    ProtoValue v;
    bool ok = ProtoValueJsonConvertor::JsonStr2ProtoValue(doc, v);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void Baseline(benchmark::State& state) {
  const std::string& doc = Document();
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    std::string errors;
    bool ok = reader->parse(doc.data(), doc.data() + doc.size(), &root, &errors);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// The median of several repetitions of each side, so that a moment of load on the machine does
// not decide the ratio. The repetitions are not interleaved: each side is measured on the heap its
// own previous run left (run interleaved, ours follows the baseline's heap and is slower).
BENCHMARK(Ours)->Name("json_parse_5mb|ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(Baseline)->Name("json_parse_5mb|baseline")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
