// The option parser and the number parser of every program on arbitrary words (one a line): a
// parse either fails with a message or accounts for every word, and a number taken is in range and
// written back as the same digits.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  qxcli::Args args;
  std::string error;
  if (!args.Parse(words, {{"uid", 1}, {"json", 0}, {"across", 2}, {"t", 1}}, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  size_t accounted = args.Operands().size() + args.Given().size();
  for (const char* name : {"uid", "across", "t"}) accounted += args.Values(name).size();
  // Each word is an operand, an option or a value; an option word may hold one value too
  // ("--name=value"), and one "--" is none of them.
  if (accounted > words.size() + args.Given().size() || accounted + 1 < words.size()) __builtin_trap();
  for (const std::string& word : words) {
    uint16_t small = 0;
    if (qxcli::ParseNumber(word, &small, uint16_t{1}, uint16_t{5000})) {
      if (small < 1 || small > 5000) __builtin_trap();
      const std::string back = std::to_string(small);
      if (word.size() < back.size() || word.compare(word.size() - back.size(), back.size(), back) != 0) {
        __builtin_trap();
      }
      if (word.find_first_not_of('0') != word.size() - back.size()) __builtin_trap();
    }
    int64_t any = 0;
    if (qxcli::ParseNumber(word, &any) && std::to_string(any) != word && word.find_first_not_of("-0") == 0) {
      __builtin_trap();
    }
  }
  return 0;
}
