// Benchmarks compare our code with a baseline measured in the same run.
//
// Name the pair "<group>|ours" and "<group>|baseline" (benchmark's ->Name()). The main of every
// bench binary prints one table row per group: both times, ours / baseline, and the goal set with
// QX_BENCH_GOAL, in the order the goals were set (so the table keeps its order when the runs are
// interleaved). A row over its goal ends with "(over goal)". A benchmark run with ->Repetitions(n) is represented by the median of its
// repetitions, so that a noisy moment does not decide the ratio. Extra figures (peak memory,
// throughputs) are added with qxbench::ReportFigure.
#pragma once

#include <string>

namespace qxbench {

// Registers the goal text shown for a group ("<= 2.0"). |max_ratio| > 0 marks rows over it.
bool SetGoal(const std::string& group, double max_ratio, const std::string& text);
// A row of its own: a measured figure and its goal, printed after the ratios. |max_value| > 0
// marks the row when the figure is over it, as a ratio over its goal is marked; a negative figure
// (it could not be measured) is marked too.
void ReportFigure(const std::string& name, double value, const std::string& unit, const std::string& goal,
                  double max_value = 0);
// Asks for the repetitions of the binary's benchmarks to run in a random interleaved order (ours,
// baseline, baseline, ours, ...), so that a spell of load on the machine falls on both sides
// rather than on one. For binaries whose benchmarks use ->Repetitions.
bool InterleaveRepetitions();

}  // namespace qxbench

#define QX_BENCH_CONCAT2(a, b) a##b
#define QX_BENCH_CONCAT(a, b) QX_BENCH_CONCAT2(a, b)
#define QX_BENCH_GOAL(group, max_ratio, text) \
  static bool QX_BENCH_CONCAT(qx_bench_goal_, __LINE__) = ::qxbench::SetGoal(group, max_ratio, text)
#define QX_BENCH_INTERLEAVE() \
  static bool QX_BENCH_CONCAT(qx_bench_interleave_, __LINE__) = ::qxbench::InterleaveRepetitions()
