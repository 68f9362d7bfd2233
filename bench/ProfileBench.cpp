// Reading every key of a large game list through GetPrivateProfileStringW (the older reading
// procedure of the game list) against a bare parse of the same file into hash maps plus a look-up
// of the same keys (bench/support/BareIni.h). Ours starts from an empty profile cache, so it
// includes its one parse of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "BareIni.h"
#include "BenchMain.h"
#include "testsupport/TempDir.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kSections = 5000;
constexpr int kKeys = 80;

struct GameList {
  qxtest::TempDir dir;
  std::string native;
  std::wstring file;
  std::vector<std::pair<std::wstring, std::wstring>> keys;

  GameList() {
    std::string path = dir.Sub("gamelist.ini");
    std::string text;
    text.reserve(static_cast<size_t>(kSections) * kKeys * 40);
    for (int s = 0; s < kSections; ++s) {
      text += "[" + std::to_string(1000 + s) + "]\r\n";
      for (int k = 0; k < kKeys; ++k) {
        text += "Key" + std::to_string(k) + "=value " + std::to_string(s) + "." + std::to_string(k) + ";x;y\r\n";
        keys.emplace_back(std::to_wstring(1000 + s), L"Key" + std::to_wstring(k));
      }
    }
    qxtest::WriteFile(path, text);
    // The list was written by another component long before it is read: a time stamp out of the
    // window in which a version has to be confirmed by its contents.
    struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), old, 0);
    native = path;
    file = winport::text::Utf8ToWide(path);
  }
};

GameList& List() {
  static GameList* list = new GameList;
  return *list;
}

void ReadAllProfile(benchmark::State& state) {
  GameList& list = List();
  std::vector<wchar_t> buf(2048);
  for (auto _ : state) {
    winport::profile::ClearCache();
    size_t total = 0;
    for (const auto& [section, key] : list.keys) {
      total += GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buf.data(), 2048, list.file.c_str());
    }
    benchmark::DoNotOptimize(total);
  }
}

void ReadAllBare(benchmark::State& state) {
  GameList& list = List();
  std::vector<wchar_t> buf(2048);
  for (auto _ : state) {
    const qxbench::BareIni ini = qxbench::ParseBareIni(qxbench::ReadBareFile(list.native));
    size_t total = 0;
    for (const auto& [section, key] : list.keys) {
      auto s = ini.find(section);
      if (s == ini.end()) continue;
      auto k = s->second.find(key);
      if (k == s->second.end()) continue;
      size_t n = std::min(k->second.size(), buf.size() - 1);  // copied out as the profile call does
      std::wmemcpy(buf.data(), k->second.data(), n);
      buf[n] = 0;
      total += n;
    }
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

BENCHMARK(ReadAllProfile)->Name("ProfileReadAllKeys|ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAllBare)->Name("ProfileReadAllKeys|baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
QX_BENCH_GOAL("ProfileReadAllKeys", 2.0, "<= 2.0");
