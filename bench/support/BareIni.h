// A bare reading of INI text for the baselines of benchmarks: the file's bytes taken as UTF-8,
// split into lines, "[section]" and "key=value" with the spaces around them trimmed, into hash
// maps of wide strings. No other encodings, no comments, quotes, case folding or size limits:
// about the least any reader of the same text has to do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

namespace qxbench {

using BareSection = std::unordered_map<std::wstring, std::wstring>;
using BareIni = std::unordered_map<std::wstring, BareSection>;

inline std::wstring BareWide(const char* p, const char* end) {
  std::wstring out;
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p++);
    uint32_t cp = c;
    int more = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      more = 1;
    }
    for (; more > 0 && p < end; --more) cp = (cp << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

inline BareIni ParseBareIni(const std::string& text) {
  BareIni ini;
  BareSection* section = nullptr;
  const char* p = text.data();
  const char* end = p + text.size();
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char* b = p;
    const char* e = line_end;
    p = line_end < end ? line_end + 1 : end;
    while (b < e && is_space(*b)) ++b;
    while (e > b && is_space(e[-1])) --e;
    if (b == e) continue;
    if (*b == '[') {
      const char* close = b + 1;
      while (close < e && *close != ']') ++close;
      section = &ini[BareWide(b + 1, close)];
      continue;
    }
    const char* eq = b;
    while (eq < e && *eq != '=') ++eq;
    if (!section || eq == e) continue;
    const char* ke = eq;
    while (ke > b && is_space(ke[-1])) --ke;
    const char* vb = eq + 1;
    while (vb < e && is_space(*vb)) ++vb;
    section->emplace(BareWide(b, ke), BareWide(vb, e));
  }
  return ini;
}

// The whole file; empty when it cannot be read.
inline std::string ReadBareFile(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace qxbench
