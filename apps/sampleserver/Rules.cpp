#include "Rules.h"

#include "BaseCore/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sampleserver {

namespace fs = std::filesystem;

bool Rule::Matches(const std::string& request_path, const Query& request_query) const {
  for (const auto& [key, value] : query) {
    bool found = false;
    auto range = request_query.equal_range(key);
    for (auto it = range.first; it != range.second && !found; ++it) found = it->second == value;
    if (!found) return false;
  }
  if (!path.empty() && path.back() == '*') return request_path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
  return request_path == path;
}

namespace {

// "a=1&b=2" into pairs; false for a piece without "=" or with an empty key.
bool ParseQuery(const std::string& text, std::vector<std::pair<std::string, std::string>>* out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const size_t eq = piece.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    out->emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
    start = end + 1;
  }
  return true;
}

// A name of the served tree taken from a request: letters, digits, "_" and "-" only.
bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string QueryValue(const Query& query, const char* key) {
  auto it = query.find(key);
  return it == query.end() ? std::string() : it->second;
}

bool ReadInt(std::istringstream& in, int min, int max, int* out) {
  std::string word;
  if (!(in >> word)) return false;
  return qxcli::ParseNumber(word, out, min, max);
}

std::string RestOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  // Only leading blanks are cut; those inside and at the end stay part of the text.
  const size_t start = rest.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : rest.substr(start);
}

}  // namespace

bool ParseRule(const std::string& line, Rule* rule, bool* is_rule, std::string* error) {
  *is_rule = false;
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos || text[start] == '#') return true;
  std::istringstream in(text);
  Rule r;
  std::string action;
  if (!(in >> r.path >> action) || r.path.empty() || r.path[0] != '/') {
    *error = "a rule is \"PATH ACTION [ARGS]\" with PATH starting with \"/\" (see --help for the actions)";
    return false;
  }
  const size_t question = r.path.find('?');
  if (question != std::string::npos) {
    if (!ParseQuery(r.path.substr(question + 1), &r.query)) {
      *error = "a rule's query is key=value pairs joined by \"&\"";
      return false;
    }
    r.path.resize(question);
  }
  bool ok = true;
  if (action == "refuse") {
    r.action = Rule::Action::kRefuse;
  } else if (action == "stall") {
    r.action = Rule::Action::kStall;
  } else if (action == "status") {
    r.action = Rule::Action::kStatus;
    ok = ReadInt(in, 100, 599, &r.number);
    r.text = RestOfLine(in);
  } else if (action == "delay") {
    r.action = Rule::Action::kDelay;
    ok = ReadInt(in, 0, 600000, &r.number);
  } else if (action == "slow") {
    r.action = Rule::Action::kSlow;
    ok = ReadInt(in, 1, 1 << 20, &r.number) && ReadInt(in, 0, 60000, &r.gap_ms);
  } else if (action == "body") {
    r.action = Rule::Action::kBody;
    r.text = RestOfLine(in);
  } else {
    *error = "unknown action \"" + action + "\"; the actions are refuse, stall, status, delay, slow and body";
    return false;
  }
  if (!ok) {
    static const char* const kArgs[][2] = {{"status", "a status 100 to 599, then an optional text"},
                                           {"delay", "milliseconds, 0 to 600000"},
                                           {"slow", "bytes per step (1 to 1048576) and milliseconds between steps (0 to 60000)"}};
    *error = "bad arguments for \"" + action + "\"";
    for (const auto& args : kArgs) {
      if (action == args[0]) *error += ": it takes " + std::string(args[1]);
    }
    return false;
  }
  *rule = r;
  *is_rule = true;
  return true;
}

bool ReadRules(const std::string& path, std::vector<Rule>* rules, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = "--rules " + path + ": a folder, not a rules file; give the file of rules, one a line";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    *error = "--rules " + path + ": cannot read it (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    Rule rule;
    bool is_rule = false;
    std::string what;
    if (!ParseRule(line, &rule, &is_rule, &what)) {
      *error = path + ":" + std::to_string(number) + ": " + what;
      return false;
    }
    if (is_rule) rules->push_back(rule);
  }
  return true;
}

std::string ResolveFile(const std::string& root, const std::string& request_path, const Query& query) {
  if (request_path.empty() || request_path[0] != '/' || request_path.find('\0') != std::string::npos) return "";
  for (const fs::path& part : fs::path(request_path)) {
    if (part == "..") return "";
  }
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return "";
  fs::path target = base / fs::path(request_path).relative_path();
  if (fs::is_directory(target, ec)) {
    const std::string act = QueryValue(query, "act");
    const std::string name = act.empty() ? "index" : act;
    if (!PlainName(name)) return "";
    target /= name;
    if (fs::is_directory(target, ec)) {
      // Answers per game and user.
      const std::string game = QueryValue(query, "game_name");
      const std::string uid = QueryValue(query, "uid");
      std::vector<std::string> names;
      if (PlainName(game) && PlainName(uid)) names.push_back(game + "." + uid);
      if (PlainName(game)) names.push_back(game);
      names.push_back("index");
      for (const std::string& n : names) {
        if (fs::is_regular_file(target / n, ec)) {
          target /= n;
          break;
        }
      }
    }
  }
  const fs::path real = fs::canonical(target, ec);
  if (ec || !fs::is_regular_file(real, ec)) return "";
  const std::string real_text = real.string();
  const std::string base_text = base.string() + "/";
  if (real_text.compare(0, base_text.size(), base_text) != 0) return "";  // a link out of the folder
  return real_text;
}

}  // namespace sampleserver
