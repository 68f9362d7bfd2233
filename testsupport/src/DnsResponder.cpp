/*
 * Answers DNS queries over loopback UDP from a thread of its own, with the fixed records or the
 * behaviour the mode selects. The constructor binds the socket and starts the thread; Serve then
 * turns each query into its own reply by copying the header and question and appending answers. An
 * eventfd wakes the thread out of its endless poll when the object is destroyed.
 */
#include "testsupport/DnsResponder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qxtest {

int BindLoopbackUdp(int* port);  // HttpServer.cpp

DnsResponder::DnsResponder(std::vector<std::string> records, Mode mode) : records_(std::move(records)), mode_(mode) {
  fd_ = BindLoopbackUdp(&port_);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Serve(); });
}

DnsResponder::~DnsResponder() {
  uint64_t one = 1;
  ssize_t n = write(stop_fd_, &one, sizeof one);
  (void)n;
  // Joined before the descriptors are closed, because Serve still polls them.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  close(stop_fd_);
}

std::string DnsResponder::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void DnsResponder::Serve() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    unsigned char q[512];
    sockaddr_in from{};
    socklen_t flen = sizeof from;
    ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &flen);
    if (n < 12) continue;
    ++queries_;
    if (mode_ == Mode::kSilent) continue;
    // The question: the name's labels, then type and class.
    size_t at = 12;
    while (at < static_cast<size_t>(n) && q[at] != 0) at += q[at] + 1;
    at += 5;
    if (at > static_cast<size_t>(n)) continue;
    std::vector<unsigned char> r(q, q + at);
    r[2] = 0x80 | (q[2] & 0x01);  // a response, recursion desired copied
    r[3] = 0x80 | (mode_ == Mode::kNoSuchName ? 3 : 0);  // recursion available, rcode
    r[4] = 0;
    r[5] = 1;  // one question
    size_t answers = mode_ == Mode::kAnswer ? records_.size() : 0;
    r[6] = static_cast<unsigned char>(answers >> 8);
    r[7] = static_cast<unsigned char>(answers);
    r[8] = r[9] = r[10] = r[11] = 0;  // no authority, no additional records
    for (size_t i = 0; i < answers; ++i) {
      in_addr a{};
      inet_pton(AF_INET, records_[i].c_str(), &a);
      const unsigned char* ip = reinterpret_cast<const unsigned char*>(&a.s_addr);
      // C0 0C points back to offset 12, the name in the question. Then come type A, class IN, 60
      // seconds to live and four address bytes.
      const unsigned char rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, ip[0], ip[1], ip[2], ip[3]};
      r.insert(r.end(), rr, rr + sizeof rr);
    }
    sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
  }
}

}  // namespace qxtest
