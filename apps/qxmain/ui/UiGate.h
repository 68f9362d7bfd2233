// Who may use the page of "qxmain ui": every request names the access token (a query parameter on
// the first load, the cookie set then on every later one), and its Host header is the loopback
// address or localhost with the server's port, so that a page of another site that a name server
// points at 127.0.0.1 gets nothing. Actions (POST) also carry the Origin of the page itself.
//
// Plain functions and an immutable object: any thread.
#pragma once

#include <string>

namespace qxui {

// The parts of a request the gate looks at, as they came (headers may be missing: empty).
struct GateRequest {
  std::string method;       // "GET", "POST", ...
  std::string host;         // the Host header
  std::string origin;       // the Origin header
  std::string cookie;       // the Cookie header
  std::string query_token;  // the "token" query parameter
};

enum class GateVerdict {
  kAllow,
  kForeignHost,    // Host is not 127.0.0.1:PORT or localhost:PORT
  kNoToken,        // neither the query nor the cookie names a token
  kWrongToken,     // the token named is not ours
  kForeignOrigin,  // an action whose Origin is missing or not the page's own
};

const char* GateVerdictText(GateVerdict verdict);

// The name of the cookie that carries the token.
constexpr char kTokenCookie[] = "qx_ui_token";

class RequestGate {
 public:
  RequestGate(std::string token, unsigned int port) : token_(std::move(token)), port_(port) {}

  GateVerdict Check(const GateRequest& request) const;
  // The Set-Cookie value that gives the browser the token: HttpOnly (no script of the page reads
  // it) and SameSite=Strict (no other site's page sends it).
  std::string CookieHeader() const;

 private:
  bool IsOwnHost(const std::string& host) const;
  std::string token_;
  unsigned int port_;
};

// The value of cookie |name| in a Cookie header ("a=1; qx_ui_token=..."); empty when absent.
std::string CookieValue(const std::string& header, const std::string& name);

// |bytes| random bytes from the kernel as lower-case hexadecimal; empty when it cannot give them.
std::string RandomHex(size_t bytes);

}  // namespace qxui
