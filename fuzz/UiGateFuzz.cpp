// Fuzz target of the request gate of "qxmain ui". The input is split at NUL bytes into a Cookie
// header, a Host, an Origin, a query token and a method. Any input is checked without fault; a
// request passes only with our token (from the query, else the cookie) and our own Host, and an
// action only with the Origin of that Host; a cookie value read from a header is found in it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "UiGate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(5);
  size_t at = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && at + 1 < parts.size()) {
      ++at;
    } else {
      parts[at] += static_cast<char>(data[i]);
    }
  }
  const std::string token = "0123456789abcdef";
  qxui::RequestGate gate(token, 8080);
  qxui::GateRequest request;
  request.cookie = parts[0];
  request.host = parts[1];
  request.origin = parts[2];
  request.query_token = parts[3];
  request.method = parts[4];
  const std::string value = qxui::CookieValue(request.cookie, qxui::kTokenCookie);
  if (!value.empty() && request.cookie.find(value) == std::string::npos) abort();
  const qxui::GateVerdict verdict = gate.Check(request);
  if (verdict == qxui::GateVerdict::kAllow) {
    std::string lower = request.host;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool own_host = request.host == "127.0.0.1:8080" || lower == "localhost:8080";
    const std::string used = request.query_token.empty() ? value : request.query_token;
    if (!own_host || used != token) abort();
    if (request.method != "GET" && request.method != "HEAD" && request.origin != "http://" + request.host) abort();
  }
  qxui::GateVerdictText(verdict);
  return 0;
}
