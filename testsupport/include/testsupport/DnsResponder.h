// A loopback DNS responder for tests: a UDP socket on 127.0.0.1 that answers every A question
// with the configured records, with "no such name", or not at all.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qxtest {

class DnsResponder {
 public:
  enum class Mode { kAnswer, kNoSuchName, kSilent };

  // |records|: dotted IPv4 addresses, answered in this order (may be empty: an answer without
  // records).
  explicit DnsResponder(std::vector<std::string> records, Mode mode = Mode::kAnswer);
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT", as a name server entry.
  std::string Address() const;
  // Questions received so far.
  int Queries() const { return queries_.load(); }

 private:
  void Serve();

  std::vector<std::string> records_;
  Mode mode_;
  int fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace qxtest
