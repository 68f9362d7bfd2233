// A loopback HTTP server for tests, scripted per path: status, body, redirect, slow body, a
// connection dropped mid-body, a request that is never answered. Listens on 127.0.0.1 at a port
// of its own; requests are served on the server's threads until it is destroyed.
//
// Also: a port where nothing listens (connections are refused) and a listener that accepts
// connections and never reads or answers.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qxtest {

class HttpServer {
 public:
  struct Script {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    // A pause before the answer starts.
    int delay_ms = 0;
    // A redirect to this address (absolute, or a path of this server) with |status| 302.
    std::string location;
    // With |piece_bytes| > 0 the body is sent in pieces of that size, |gap_ms| apart; without a
    // length when |chunked|.
    size_t piece_bytes = 0;
    int gap_ms = 0;
    bool chunked = false;
    // The connection is dropped after this many body bytes (a length is announced first).
    size_t drop_after = std::string::npos;
    // The request is held without an answer until the server is destroyed.
    bool stall = false;
  };

  HttpServer();
  // A TLS server with this certificate and key (PEM files); Url() then gives https addresses.
  HttpServer(const std::string& cert_file, const std::string& key_file);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https for a TLS server)
  std::string Url(const std::string& path) const;
  // Any thread. Paths without a script answer 404.
  void Set(const std::string& path, const Script& script);
  // Requests seen for |path| so far, and the Host header of the last one.
  int Hits(const std::string& path) const;
  std::string LastHost(const std::string& path) const;

 private:
  struct Impl;
  void Begin();

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
};

// Builds the lazily made tables of the HTTP server library on this thread. A program that runs an
// httplib::Server of its own calls it before the server's threads start: without it the thread
// sanitizer reports the first two requests, served by two threads at once, as a race inside the
// (uninstrumented) library. HttpServer calls it itself.
void WarmHttpServerLibrary();

// Makes a self-signed certificate for 127.0.0.1 and its key in |dir| ("cert.pem", "key.pem")
// with the openssl program. False when that fails.
bool MakeLoopbackCertificate(const std::string& dir);

// A 127.0.0.1 port with nothing listening: connections to it are refused.
int RefusedLoopbackPort();

// A socket listening on 127.0.0.1 that never accepts: the kernel completes connections, nobody
// reads or answers them.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace qxtest
