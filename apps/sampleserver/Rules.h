// The behaviours of sampleserver, per address: a rule names a path (exact, or a prefix ending in
// "*"; "?key=value&..." after it also asks for those query parameters) and what the server does
// with a request for it. Rules come from a rules file (one a line,
// "#" starts a comment) and from --rule options, in that order; the first matching rule counts.
//
//   PATH refuse               the request is sent on (302) to a port where nothing listens, so the
//                             client's connection is refused
//   PATH stall                the request is held without an answer until the server ends
//                             or its client closes the connection
//   PATH status CODE [BODY]   answer with status CODE (and BODY, or the file when there is one)
//   PATH delay MS             answer normally after MS milliseconds
//   PATH slow BYTES GAP_MS    send the answer in pieces of BYTES, GAP_MS apart
//   PATH body TEXT            answer 200 with TEXT (the rest of the line) instead of a file
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sampleserver {

// The parameters of a request's query, as the server library gives them.
using Query = std::multimap<std::string, std::string>;

struct Rule {
  enum class Action { kRefuse, kStall, kStatus, kDelay, kSlow, kBody };
  std::string path;  // exact, or a prefix when it ends in "*"
  // "PATH?key=value&...": the request's query must hold every pair as well (any order).
  std::vector<std::pair<std::string, std::string>> query;
  Action action = Action::kBody;
  int number = 0;    // status code, delay, or piece size
  int gap_ms = 0;
  std::string text;  // body of "status" and "body"
  bool Matches(const std::string& request_path, const Query& request_query) const;
};

// Parses one rule line; false with |error| set when it is malformed. Blank and comment lines give
// true with |*rule| untouched and |*is_rule| false.
bool ParseRule(const std::string& line, Rule* rule, bool* is_rule, std::string* error);
// Reads a rules file; false with |error| naming the line.
bool ReadRules(const std::string& path, std::vector<Rule>* rules, std::string* error);

// The file under |root| that |request_path| names, or "" when it would leave |root| (a ".."
// component, a NUL, a link out of the folder) or nothing is there. A folder serves its file named
// by the query's "act" (letters, digits, "_" and "-" only), else its file "index". When that is a
// folder too, it holds answers per game and user: the first of its files "GAME.UID", "GAME" and
// "index" that exists, with GAME and UID the query's "game_name" and "uid" (a value with other
// characters than those of "act" is not used).
std::string ResolveFile(const std::string& root, const std::string& request_path, const Query& query);

}  // namespace sampleserver
