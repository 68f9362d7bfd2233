/*
 * Prints the header and rows of the games table through one shared printf format, so their columns
 * line up, with a program's extra columns appended as ready-made text.
 */
#include "GameTable.h"

#include <cstdio>

namespace qxpeer {
namespace {

// Widths are minimums: a longer name or path is printed whole and shifts the rest of its line
// right.
const char kFormat[] = "%-6s %-20s %-9s %-10s %-37s %-*s%s%s\n";
// The last common column is padded only when columns of a program follow it.
int LastWidth(const std::string& extra) { return extra.empty() ? 0 : 46; }

// The result may point into |text|, which must outlive its use.
const char* OrDash(const std::string& text) { return text.empty() ? "-" : text.c_str(); }

}  // namespace

void PrintGameTableHeader(const std::string& extra) {
  std::printf(kFormat, "id", "name", "installed", "version", "path", LastWidth(extra), "found by, or why not installed",
              extra.empty() ? "" : " ", extra.c_str());
}

void PrintGameTableRow(const GameTableRow& row, const std::string& extra) {
  const std::string how = row.installed ? row.found_by
                                        : "not installed: " + (row.why_not.empty() ? "no candidate found" : row.why_not);
  std::printf(kFormat, std::to_string(row.id).c_str(), OrDash(row.name), row.installed ? "yes" : "no",
              row.installed ? OrDash(row.version) : "-", row.installed ? OrDash(row.path) : "-", LastWidth(extra),
              how.c_str(), extra.empty() ? "" : " ", extra.c_str());
}

}  // namespace qxpeer
