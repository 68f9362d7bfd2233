/*
 * Decides from the headers and query of one request whether it may go on. Check tests the host,
 * then the token, then the origin of anything but GET and HEAD, and the first failure is the
 * verdict. The token comes from the query or, through CookieValue, from the cookie that
 * CookieHeader has set, so both use kTokenCookie. RandomHex gives text that fits a query and a
 * cookie without escaping.
 */
#include "UiGate.h"

#include <sys/random.h>

#include <cctype>

namespace qxui {
namespace {

// Compares without stopping at the first difference, so that the time taken tells nothing about
// how much of a guess was right.
bool SameSecret(const std::string& a, const std::string& b) {
  // The length mark is needed because the loop pads the shorter text with zeros: without it, a
  // text and the same text with a zero byte appended would compare equal.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::string& longer = a.size() >= b.size() ? a : b;
  for (size_t i = 0; i < longer.size(); ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

const char* GateVerdictText(GateVerdict verdict) {
  switch (verdict) {
    case GateVerdict::kAllow: return "allowed";
    case GateVerdict::kForeignHost: return "foreign Host";
    case GateVerdict::kNoToken: return "no token";
    case GateVerdict::kWrongToken: return "wrong token";
    case GateVerdict::kForeignOrigin: return "foreign Origin";
  }
  return "refused";
}

bool RequestGate::IsOwnHost(const std::string& host) const {
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || EqualsNoCase(host, "localhost" + port);
}

GateVerdict RequestGate::Check(const GateRequest& request) const {
  if (!IsOwnHost(request.host)) return GateVerdict::kForeignHost;
  // A token in the query wins: it is how a fresh address (a new run's) replaces an old cookie.
  const std::string token = request.query_token.empty() ? CookieValue(request.cookie, kTokenCookie) : request.query_token;
  // An empty token stops here, before the comparison, so a gate built with an empty token_
  // (RandomHex returns one on failure) lets nobody in.
  if (token.empty()) return GateVerdict::kNoToken;
  if (!SameSecret(token, token_)) return GateVerdict::kWrongToken;
  if (request.method != "GET" && request.method != "HEAD") {
    // The page's own origin is the one its Host names (a browser sends Origin with every POST).
    if (request.origin != "http://" + request.host) return GateVerdict::kForeignOrigin;
  }
  return GateVerdict::kAllow;
}

std::string RequestGate::CookieHeader() const {
  return std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    size_t b = pos;
    while (b < end && (header[b] == ' ' || header[b] == '\t')) ++b;
    // The search can run past this pair: in "a; b=1" the first piece ends at 1 but the '=' is
    // found at 4, so eq < end rejects it.
    const size_t eq = header.find('=', b);
    if (eq != std::string::npos && eq < end && header.compare(b, eq - b, name) == 0 && eq - b == name.size()) {
      size_t e = end;
      while (e > eq + 1 && (header[e - 1] == ' ' || header[e - 1] == '\t')) --e;
      return header.substr(eq + 1, e - eq - 1);
    }
    pos = end + 1;
  }
  return std::string();
}

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    // The kernel may give fewer bytes than asked for, so the loop goes on from got.
    const ssize_t n = getrandom(&raw[got], bytes - got, 0);
    if (n <= 0) return std::string();
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace qxui
