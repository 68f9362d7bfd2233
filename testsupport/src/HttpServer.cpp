#include "testsupport/HttpServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include "testsupport/ChildProcess.h"
#include "winport/Sync.h"

namespace qxtest {

namespace {

// A stream over a fixed request text whose answer is thrown away.
class TextStream : public httplib::Stream {
 public:
  explicit TextStream(std::string text) : text_(std::move(text)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, text_.size() - pos_);
    std::memcpy(ptr, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// The server library keeps lazily built tables in function-local statics (the set of request
// methods its request-line parser checks against, the pattern of a Range header). It is a
// prebuilt library, so the thread sanitizer does not see the guard check of those statics: when
// the first two requests of a process reach two worker threads at once, the second worker reading
// the table the first one built is reported as a race. Serving one request here, on the thread
// that goes on to start the server's threads, builds the tables before any worker exists.
class Warmer : public httplib::Server {
 public:
  Warmer() {
    // This server has no handler: the request goes the whole way to a 404 and nothing else runs.
    TextStream request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-0\r\n\r\n");
    bool closed = false;
    process_request(request, true, closed, nullptr);
  }
};

}  // namespace

void WarmHttpServerLibrary() { static Warmer warmed; }

struct HttpServer::Impl {
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  explicit Impl(httplib::Server* s) : owned(s), server(*s) {}
  std::thread thread;
  std::atomic<bool> listen_returned{false};
  mutable winport::Mutex mu;
  winport::ConditionVariable cv;
  bool stopping QX_GUARDED_BY(mu) = false;
  std::map<std::string, Script> scripts QX_GUARDED_BY(mu);
  std::map<std::string, int> hits QX_GUARDED_BY(mu);
  std::map<std::string, std::string> hosts QX_GUARDED_BY(mu);

  // Waits |ms| or until the server stops; false when it stops.
  bool Pause(int ms) {
    winport::MutexLock lock(mu);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && cv.wait_until(lock, deadline) == std::cv_status::no_timeout) {
    }
    return !stopping;
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    Script s;
    {
      winport::MutexLock lock(mu);
      ++hits[req.path];
      hosts[req.path] = req.get_header_value("Host");
      auto it = scripts.find(req.path);
      if (it == scripts.end()) {
        res.status = 404;
        res.set_content("no script", "text/plain");
        return;
      }
      s = it->second;
    }
    if (s.stall) {
      winport::MutexLock lock(mu);
      while (!stopping) cv.wait(lock);
      res.status = 503;
      return;
    }
    if (s.delay_ms > 0 && !Pause(s.delay_ms)) return;
    res.status = s.status;
    if (!s.location.empty()) {
      res.set_header("Location", s.location);
      res.set_content(s.body, s.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(s.body);
    if (s.drop_after != std::string::npos) {
      size_t cut = std::min(s.drop_after, body->size());
      res.set_content_provider(body->size(), s.content_type,
                               [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < cut) sink.write(body->data() + offset, cut - offset);
                                 return false;  // drops the connection
                               });
      return;
    }
    if (s.piece_bytes == 0) {
      res.set_content(*body, s.content_type);
      return;
    }
    size_t piece = s.piece_bytes;
    int gap = s.gap_ms;
    auto provider = [this, body, piece, gap](size_t offset, httplib::DataSink& sink) {
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      if (gap > 0 && !Pause(gap)) return false;
      size_t n = std::min(piece, body->size() - offset);
      return sink.write(body->data() + offset, n);
    };
    if (s.chunked) {
      res.set_chunked_content_provider(s.content_type, provider);
    } else {
      res.set_content_provider(body->size(), s.content_type,
                               [provider, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= body->size()) return true;
                                 return provider(offset, sink);
                               });
    }
  }
};

HttpServer::HttpServer() : impl_(new Impl(new httplib::Server())) { Begin(); }

HttpServer::HttpServer(const std::string& cert_file, const std::string& key_file)
    : impl_(new Impl(new httplib::SSLServer(cert_file.c_str(), key_file.c_str()))), tls_(true) {
  Begin();
}

void HttpServer::Begin() {
  WarmHttpServerLibrary();
  impl_->server.set_keep_alive_timeout(1);
  impl_->server.set_tcp_nodelay(true);
  impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->Serve(req, res); });
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  // Connections made before the accept loop runs wait in the listen queue.
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->listen_returned = true;
  });
}

HttpServer::~HttpServer() {
  {
    winport::MutexLock lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  // The server's stop() does nothing until its accept loop runs: a server destroyed right after it
  // was made would otherwise keep listening and the join would never return.
  while (!impl_->server.is_running() && !impl_->listen_returned) std::this_thread::yield();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool MakeLoopbackCertificate(const std::string& dir) {
  const ChildResult run = RunToEnd("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                               dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj",
                                               "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  return run.started && run.exit_code == 0;
}

void HttpServer::Set(const std::string& path, const Script& script) {
  winport::MutexLock lock(impl_->mu);
  impl_->scripts[path] = script;
}

int HttpServer::Hits(const std::string& path) const {
  winport::MutexLock lock(impl_->mu);
  auto it = impl_->hits.find(path);
  return it == impl_->hits.end() ? 0 : it->second;
}

std::string HttpServer::LastHost(const std::string& path) const {
  winport::MutexLock lock(impl_->mu);
  auto it = impl_->hosts.find(path);
  return it == impl_->hosts.end() ? "" : it->second;
}

namespace {
int BindLoopback(int type, int* port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

int RefusedLoopbackPort() {
  int port = 0;
  int fd = BindLoopback(SOCK_STREAM, &port);
  if (fd >= 0) close(fd);  // bound, never listened: the port is free and nobody accepts on it
  return port;
}

SilentListener::SilentListener() {
  fd_ = BindLoopback(SOCK_STREAM, &port_);
  if (fd_ >= 0) listen(fd_, 64);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) close(fd_);
}

std::string SilentListener::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int BindLoopbackUdp(int* port) { return BindLoopback(SOCK_DGRAM, port); }

}  // namespace qxtest
