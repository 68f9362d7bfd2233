/*
 * Serves the page, its API and the event stream from a listener thread and a pool of workers. Each
 * request passes the gate in the pre-routing handler before a route sees it. An API call is handed
 * to handler_ while its worker sleeps on a Waiter until the reply or the time limit; an event
 * stream instead loops over the hub with its own cursor. Stop closes the hub before it stops the
 * server, so that the workers can finish.
 */
#include "UiServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include "BaseCore/CommandLine.h"
#include "winport/Sync.h"

namespace qxui {
namespace {

constexpr size_t kMaxBody = 64 * 1024;
constexpr int kApiBoundMs = 30000;
// An idle event stream sends a comment this often, so that a page that went away is noticed.
constexpr int kKeepAliveMs = 15000;

// Headers every answer carries: nothing is cached, nothing of the page's address (its token) goes
// to another site, the page loads nothing from elsewhere and is never framed.
void SafeHeaders(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
                 "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One answer of the API handler, handed over from the thread that gives it.
struct Waiter {
  winport::Mutex mu;
  winport::ConditionVariable cv;
  bool done QX_GUARDED_BY(mu) = false;
  int status QX_GUARDED_BY(mu) = 0;
  std::string json QX_GUARDED_BY(mu);
};

}  // namespace

UiServer::UiServer(EventHub& hub, ApiHandler handler) : hub_(hub), handler_(std::move(handler)) {}

// Stop returns at once when there is no server, so an earlier explicit call does no harm. The hub
// must outlive this object, since Stop uses it.
UiServer::~UiServer() { Stop(); }

unsigned int UiServer::Start(unsigned int port, const std::string& token) {
  server_ = std::make_unique<httplib::Server>();
  // Each open event stream keeps a thread; a few tabs and their requests fit.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  server_->set_payload_max_length(kMaxBody);
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (bound <= 0) return 0;
  // The gate compares the port in Host, and with port 0 the real one is known only after binding.
  // Gate and routes must both exist before the listener thread starts.
  gate_ = std::make_unique<RequestGate>(token, static_cast<unsigned int>(bound));
  Route();
  listen_returned_ = false;
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listen_returned_ = true;
  });
  return static_cast<unsigned int>(bound);
}

void UiServer::Stop() {
  if (!server_) return;
  // Comes first because stream workers may be asleep in WaitAfter for up to kKeepAliveMs, and the
  // join below would wait for them. The hub stays closed afterwards, so a later Start with it
  // would end each event stream at once.
  hub_.Close();
  // stop() does nothing before the accept loop runs.
  while (listener_.joinable() && !server_->is_running() && !listen_returned_) std::this_thread::yield();
  server_->stop();
  if (listener_.joinable()) listener_.join();
  server_.reset();
}

void UiServer::Route() {
  httplib::Server& s = *server_;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    GateRequest g;
    g.method = req.method;
    g.host = req.get_header_value("Host");
    g.origin = req.get_header_value("Origin");
    g.cookie = req.get_header_value("Cookie");
    g.query_token = req.get_param_value("token");
    // Set before the verdict, so that a refusal carries these headers too.
    SafeHeaders(res);
    const GateVerdict verdict = gate_->Check(g);
    if (verdict == GateVerdict::kAllow) {
      // The gate prefers the query token, so an allowed request that has one has proved that very
      // token; only then is the cookie handed out.
      if (!g.query_token.empty()) res.set_header("Set-Cookie", gate_->CookieHeader());
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    res.set_content("{\"error\":" + JsonText(GateVerdictText(verdict)) + "}", "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });

  // Must be registered before the general /api/ pattern, which also matches this path; the first
  // matching route is taken.
  s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    uint64_t after = 0;
    const std::string last = req.get_header_value("Last-Event-ID");
    // A resumed stream names its last event; anything else starts from the beginning.
    if (!qxcli::ParseNumber(last, &after)) after = 0;
    // The provider runs again and again after this handler has returned, so the position in the
    // timeline lives in shared storage that the provider owns.
    auto cursor = std::make_shared<uint64_t>(after);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream", [this, cursor](size_t, httplib::DataSink& sink) {
      if (hub_.Closed()) {
        sink.done();
        return true;
      }
      std::string out;
      for (const auto& [seq, text] : hub_.WaitAfter(*cursor, kKeepAliveMs)) {
        // A blank line ends each event. The text must hold no line break, or the rest of it would
        // fall outside the data field.
        out += "id: " + std::to_string(seq) + "\ndata: " + text + "\n\n";
        *cursor = seq;
      }
      // Close also wakes WaitAfter, with an empty result; without this second look that would be
      // sent as a keep-alive instead of ending the stream.
      if (hub_.Closed()) {
        sink.done();
        return true;
      }
      if (out.empty()) out = ": keep-alive\n\n";
      return sink.write(out.data(), out.size());
    });
  });

  auto api = [this](const httplib::Request& req, httplib::Response& res) {
    ApiCall call;
    call.name = req.matches[1];
    call.action = req.method == "POST";
    call.body = req.body;
    call.first = req.get_param_value("first");
    call.count = req.get_param_value("count");
    call.id = req.get_param_value("id");
    // Shared with the callback, because a reply may still come after this handler has given up and
    // returned.
    auto waiter = std::make_shared<Waiter>();
    handler_(call, [waiter](int status, const std::string& json) {
      winport::MutexLock lock(waiter->mu);
      // The first reply counts; a second one must not change the fields while the worker reads
      // them.
      if (waiter->done) return;
      waiter->done = true;
      waiter->status = status;
      waiter->json = json;
      waiter->cv.notify_all();
    });
    // Locked only after handler_ has returned: a handler that replies before returning takes the
    // same mutex on this thread, and holding it already would deadlock.
    winport::MutexLock lock(waiter->mu);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kApiBoundMs);
    while (!waiter->done && waiter->cv.wait_until(lock, deadline) == std::cv_status::no_timeout) {
    }
    if (!waiter->done) {
      // Giving up does not withdraw the call: an action may still be carried out, and its late
      // reply goes into the Waiter unread.
      res.status = 504;
      res.set_content("{\"error\":\"no answer in time\"}", "application/json");
      return;
    }
    res.status = waiter->status;
    res.set_content(waiter->json, "application/json");
  };
  s.Get(R"(/api/([a-z]+))", api);
  s.Post(R"(/api/([a-z]+))", api);

  s.Get(R"(/(|app\.js|style\.css))", [](const httplib::Request& req, httplib::Response& res) {
    const UiAsset* asset = FindAsset(req.path);
    if (!asset) {
      res.status = 404;
      return;
    }
    // The body is read up to its terminating zero, so an asset has to be text without zero bytes.
    res.set_content(asset->body, asset->content_type);
  });
}

}  // namespace qxui
