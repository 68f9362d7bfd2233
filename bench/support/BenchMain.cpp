/*
 * Runs the registered benchmarks and prints a table that sets each "ours" time against its
 * "baseline" time, with the ratio and the goal. Goals and the interleaving switch are set through
 * functions that return bool, so they can initialise namespace-scope variables before main starts.
 * During the run a reporter gathers times by group, while benchmarks may add single figures
 * through ReportFigure. After the run main joins times and goals by group name, which must
 * therefore be the same text in both places.
 */
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace qxbench {
namespace {

// A max_ratio of 0 means that there is no limit.
struct Goal {
  double max_ratio = 0;
  std::string text;
};
// A negative value is printed as not measured; a max_value of 0 or less sets no limit.
struct Figure {
  std::string name;
  double value;
  std::string unit;
  std::string goal;
  double max_value;
};

// The shared state sits in function-local statics because SetGoal may run during the static
// initialisation of another source file, whose order relative to this one is not fixed. Each
// object is built on first use.
std::map<std::string, Goal>& Goals() {
  static std::map<std::string, Goal> goals;
  return goals;
}
// The groups in the order their goals were set.
std::vector<std::string>& GoalOrder() {
  // Kept beside the map, which would sort the groups by name.
  static std::vector<std::string> order;
  return order;
}
std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}
bool& Interleave() {
  static bool interleave = false;
  return interleave;
}
std::mutex& FigureMutex() {
  static std::mutex mu;
  return mu;
}

// Collects the real time per iteration of each "<group>|<side>" run.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A failed side keeps the time 0, and main then leaves out the whole row.
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark (it follows the single runs).
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      size_t bar = name.find('|');
      if (bar == std::string::npos) continue;
      std::string group = name.substr(0, bar);
      std::string side = name.substr(bar + 1);
      // Cuts off what the library appends: "update_list_parse|ours/repeats:5_median" gives the
      // group "update_list_parse" and the side "ours".
      side = side.substr(0, side.find('/'));
      // The adjusted time is in the run's own unit, so 12.5 in a millisecond benchmark becomes
      // 12.5e6 ns. Sides with different units can thus be compared.
      double ns = run.GetAdjustedRealTime() * Multiplier(run.time_unit);
      if (side == "ours") times[group].first = ns;
      if (side == "baseline") times[group].second = ns;
      if (std::find(order.begin(), order.end(), group) == order.end()) order.push_back(group);
    }
  }
  static double Multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
  std::map<std::string, std::pair<double, double>> times;
  std::vector<std::string> order;
};

std::string Human(double ns) {
  char buf[64];
  if (ns >= 1e9) std::snprintf(buf, sizeof buf, "%.3f s", ns / 1e9);
  else if (ns >= 1e6) std::snprintf(buf, sizeof buf, "%.3f ms", ns / 1e6);
  else if (ns >= 1e3) std::snprintf(buf, sizeof buf, "%.3f us", ns / 1e3);
  else std::snprintf(buf, sizeof buf, "%.1f ns", ns);
  return buf;
}

}  // namespace

bool SetGoal(const std::string& group, double max_ratio, const std::string& text) {
  // Setting a group's goal again replaces it but keeps its place in the table.
  if (!Goals().count(group)) GoalOrder().push_back(group);
  Goals()[group] = Goal{max_ratio, text};
  return true;
}

bool InterleaveRepetitions() {
  Interleave() = true;
  return true;
}

void ReportFigure(const std::string& name, double value, const std::string& unit, const std::string& goal,
                  double max_value) {
  std::lock_guard<std::mutex> lock(FigureMutex());
  // The library may call a benchmark function several times. A repeated name updates only the
  // value, so the figure keeps one row with its first unit, goal and limit.
  for (auto& f : Figures()) {
    if (f.name == name) {
      f.value = value;
      return;
    }
  }
  Figures().push_back(Figure{name, value, unit, goal, max_value});
}

}  // namespace qxbench

int main(int argc, char** argv) {
  bool table_only = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // Handled here and left out of the arguments passed to the library.
    if (std::strcmp(argv[i], "--qx-table-only") == 0) {
      table_only = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  static char interleave_flag[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  // Compares just the 38 characters of the flag's name, so a value given on the command line, true
  // or false, takes precedence over the switch.
  for (char* a : args) given = given || std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
  if (qxbench::Interleave() && !given) args.push_back(interleave_flag);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  qxbench::Collector collector;
  if (table_only) {
    benchmark::RunSpecifiedBenchmarks(&collector);
  } else {
    // Both the usual console output and the table.
    struct Both : benchmark::ConsoleReporter {
      qxbench::Collector* c;
      void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Passes the same runs on to the collector, which the table needs in either mode.
        c->ReportRuns(runs);
      }
    } both;
    both.c = &collector;
    benchmark::RunSpecifiedBenchmarks(&both);
    std::printf("\n%-58s %14s %14s %8s %s\n", "benchmark", "ours", "baseline", "ratio", "goal");
  }
  std::vector<std::string> groups;
  // Groups with a goal come first, in the order the goals were set, provided they ran; the rest
  // follow in the order they reported.
  for (const std::string& group : qxbench::GoalOrder()) {
    if (std::find(collector.order.begin(), collector.order.end(), group) != collector.order.end()) {
      groups.push_back(group);
    }
  }
  for (const std::string& group : collector.order) {
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  for (const std::string& group : groups) {
    auto [ours, base] = collector.times[group];
    // Drops groups with only one side measured, which also keeps the division from having a zero
    // divisor.
    if (ours <= 0 || base <= 0) continue;
    double ratio = ours / base;
    // Looks before using operator[], which would add an empty goal for an unknown group.
    auto goal = qxbench::Goals().count(group) ? qxbench::Goals()[group] : qxbench::Goal{};
    bool over = goal.max_ratio > 0 && ratio > goal.max_ratio;
    std::printf("%-58s %14s %14s %8.3f %s%s\n", group.c_str(), qxbench::Human(ours).c_str(),
                qxbench::Human(base).c_str(), ratio, goal.text.c_str(), over ? "  (over goal)" : "");
  }
  for (const auto& f : qxbench::Figures()) {
    const char* mark = f.value < 0 ? "  (not measured)" : f.max_value > 0 && f.value > f.max_value ? "  (over goal)" : "";
    std::printf("%-58s %14.3f %14s %8s %s%s\n", f.name.c_str(), f.value, f.unit.c_str(), "", f.goal.c_str(), mark);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  // Exceeding a goal only marks the row; the exit status stays 0.
  return 0;
}
