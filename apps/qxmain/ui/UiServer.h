// The HTTP side of "qxmain ui": cpp-httplib on 127.0.0.1 serving the page, its API and the event
// stream, behind the request gate (UiGate.h).
//
//   GET  /                 the page (a "token" query parameter sets the token cookie)
//   GET  /app.js /style.css
//   GET  /api/NAME         a read (state, games): the API handler answers it
//   POST /api/NAME         an action (a JSON object body of at most 64 KiB)
//   GET  /api/events       the timeline as server-sent events ("id" is the event's number; a
//                          reconnecting page sends Last-Event-ID and gets what it missed)
//
// The server's own threads take the requests; the API handler is called on them and answers
// through its callback (from any thread, once); a call that gets no answer within 30 s is
// answered 504. Every answer is JSON; a refused request is 403 with {"error": WHY}.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "UiGate.h"
#include "UiHub.h"

namespace httplib {
class Server;
}

namespace qxui {

struct ApiCall {
  std::string name;         // "state", "games", "signin" ...
  bool action = false;      // came as a POST
  std::string body;         // the POST body
  std::string first, count, id;  // the query parameters of a read ("games")
};
using ApiReply = std::function<void(int status, const std::string& json)>;
using ApiHandler = std::function<void(const ApiCall& call, ApiReply reply)>;

class UiServer {
 public:
  UiServer(EventHub& hub, ApiHandler handler);
  ~UiServer();

  // Binds 127.0.0.1:|port| (0: a free port) and starts serving with |token|. The bound port, or
  // 0 when binding failed.
  unsigned int Start(unsigned int port, const std::string& token);
  // Ends the event streams and stops serving; waits for the server's threads.
  void Stop();

 private:
  void Route();
  EventHub& hub_;
  ApiHandler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<RequestGate> gate_;
  std::thread listener_;
  std::atomic<bool> listen_returned_{false};
};

// The page's files, compiled in (UiAssets.cpp, made from ui/page/ at build time).
struct UiAsset {
  const char* path;          // "/", "/app.js", "/style.css"
  const char* content_type;
  const char* body;
};
const UiAsset* FindAsset(const std::string& path);

}  // namespace qxui
