// sampleserver's reading of what a client sends: the first line of the input is a rule, the
// second a request path, every further line a query parameter "key=value". A served file must lie
// inside the served folder, and a rule must never crash the matching.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Rules.h"
#include "testsupport/TempDir.h"

namespace {

const qxtest::TempDir& Site() {
  static qxtest::TempDir* dir = [] {
    auto* d = new qxtest::TempDir();
    qxtest::WriteFile(d->Sub("site/gray/requestGray/star.7"), "{}");
    qxtest::WriteFile(d->Sub("site/gray/requestGray/index"), "{}");
    qxtest::WriteFile(d->Sub("site/list"), "1.0.1 main -url:a\n");
    qxtest::WriteFile(d->Sub("secret"), "outside");
    return d;
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string rule_line, path, line;
  std::getline(in, rule_line);
  std::getline(in, path);
  sampleserver::Query query;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    query.emplace(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  sampleserver::Rule rule;
  bool is_rule = false;
  std::string error;
  if (sampleserver::ParseRule(rule_line, &rule, &is_rule, &error) && is_rule) rule.Matches(path, query);
  const std::string root = Site().Sub("site");
  const std::string file = sampleserver::ResolveFile(root, path, query);
  if (!file.empty() && file.compare(0, root.size() + 1, root + "/") != 0) __builtin_trap();
  return 0;
}
