// Building and deep-copying a game-record-shaped ProtoValue (an object of 80 members, mixed
// integers and wide texts) against a Json::Value of the same shape.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "BenchMain.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kMembers = 80;

// The four vectors run in parallel: index i describes one member in each of them. The builders
// take ints at even i and a text at odd i, so half of each value vector is filled but not read.
struct Shape {
  std::vector<std::string> keys;
  std::vector<std::wstring> wide;  // the text members as ours holds them
  std::vector<std::string> utf8;   // the same texts as the baseline holds them
  std::vector<int> ints;
};

const Shape& RecordShape() {
  // Built once, on the first call, so the string building and the UTF-8 conversion stay out of the
  // timed loops.
  static const Shape shape = [] {
    static const char* kWords[] = {"Id", "GameId", "Name", "InstallPath", "Version", "ExeName", "RealProcess",
                                   "HistoryName", "OldUpdater", "RedistDir", "Size", "Flag", "Url", "Icon",
                                   "Gray", "Type"};
    Shape s;
    for (int i = 0; i < kMembers; ++i) {
      // The words repeat every 16 members, and the index keeps the keys distinct: i = 0 gives
      // "Id0", i = 16 gives "Id16". A repeated key would overwrite a member and leave fewer than
      // 80.
      s.keys.push_back(std::string(kWords[i % 16]) + std::to_string(i));
      std::wstring text = L"C:\\Games\\\u6e38\u620f" + std::to_wstring(i) + L"\\bin\\game_client.exe";
      s.wide.push_back(text);
      s.utf8.push_back(winport::text::WideToUtf8(text));
      s.ints.push_back(i * 1000 + 7);
    }
    return s;
  }();
  return shape;
}

// Even members become integers and odd ones wide texts, 40 of each. BuildBaseline must keep the
// same split, or the two sides no longer do comparable work.
ProtoValue BuildOurs(const Shape& s) {
  ProtoValue v;
  for (int i = 0; i < kMembers; ++i) {
    if (i % 2 == 0) v[s.keys[i]] = s.ints[i];
    else v[s.keys[i]] = s.wide[i];
  }
  return v;
}

Json::Value BuildBaseline(const Shape& s) {
  Json::Value v(Json::objectValue);
  for (int i = 0; i < kMembers; ++i) {
    if (i % 2 == 0) v[s.keys[i]] = s.ints[i];
    else v[s.keys[i]] = s.utf8[i];
  }
  return v;
}

void BuildOursBench(benchmark::State& state) {
  const Shape& s = RecordShape();
  for (auto _ : state) {
    // The object is destroyed at the end of each pass, so its teardown is timed along with the
    // build.
    ProtoValue v = BuildOurs(s);
    benchmark::DoNotOptimize(v);
  }
}

void BuildBaselineBench(benchmark::State& state) {
  const Shape& s = RecordShape();
  for (auto _ : state) {
    Json::Value v = BuildBaseline(s);
    benchmark::DoNotOptimize(v);
  }
}

void CopyOursBench(benchmark::State& state) {
  // Built ahead of the loop, so a pass times one copy and the destruction of that copy.
  const ProtoValue original = BuildOurs(RecordShape());
  for (auto _ : state) {
    ProtoValue copy(original);
    benchmark::DoNotOptimize(copy);
  }
}

void CopyBaselineBench(benchmark::State& state) {
  const Json::Value original = BuildBaseline(RecordShape());
  for (auto _ : state) {
    Json::Value copy(original);
    benchmark::DoNotOptimize(copy);
  }
}

// Reading every member back by name, as the units that consume a payload do.
void LookupOursBench(benchmark::State& state) {
  const Shape& s = RecordShape();
  const ProtoValue v = BuildOurs(s);
  for (auto _ : state) {
    int64_t sum = 0;
    // The step of 2 visits just the integer members. Each pass sums 0 * 1000 + 7 up to 78 * 1000 +
    // 7, which is 1,560,280.
    for (int i = 0; i < kMembers; i += 2) sum += v[s.keys[i]].integer();
    benchmark::DoNotOptimize(sum);
  }
}

void LookupBaselineBench(benchmark::State& state) {
  const Shape& s = RecordShape();
  const Json::Value v = BuildBaseline(s);
  for (auto _ : state) {
    int64_t sum = 0;
    // The step must stay even here: asInt64 throws on a text member.
    for (int i = 0; i < kMembers; i += 2) sum += v[s.keys[i]].asInt64();
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

// Both sides of a pair share the name before the bar, and the goals below repeat it, so a rename
// has to change all three.
BENCHMARK(BuildOursBench)->Name("protovalue_build_80_members|ours");
BENCHMARK(BuildBaselineBench)->Name("protovalue_build_80_members|baseline");
BENCHMARK(CopyOursBench)->Name("protovalue_deep_copy_80_members|ours");
BENCHMARK(CopyBaselineBench)->Name("protovalue_deep_copy_80_members|baseline");
BENCHMARK(LookupOursBench)->Name("protovalue_lookup_40_members|ours");
BENCHMARK(LookupBaselineBench)->Name("protovalue_lookup_40_members|baseline");
QX_BENCH_GOAL("protovalue_build_80_members", 1.0, "<= 1.0");
QX_BENCH_GOAL("protovalue_deep_copy_80_members", 1.0, "<= 1.0");
QX_BENCH_GOAL("protovalue_lookup_40_members", 1.0, "<= 1.0");
