// The bare transport for the baselines of the agent benchmarks: a connected pair of Unix-domain
// stream sockets, blocking writes and reads of whole buffers, and an echo on a thread of its own.
// About the least any local message passing has to do.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace qxbench {

inline bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

inline bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A socket pair whose far end sends back every |size| bytes it reads, from a thread of its own.
class BareEcho {
 public:
  explicit BareEcho(size_t size) : buffer_(size) {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_);
    echo_ = std::thread([this, size] {
      std::vector<char> buf(size);
      while (ReadAll(sv_[1], buf.data(), size) && WriteAll(sv_[1], buf.data(), size)) {
      }
    });
  }
  ~BareEcho() {
    shutdown(sv_[0], SHUT_RDWR);
    echo_.join();
    close(sv_[0]);
    close(sv_[1]);
  }
  BareEcho(const BareEcho&) = delete;
  BareEcho& operator=(const BareEcho&) = delete;

  // One message there and back; false when the socket failed.
  bool RoundTrip() {
    return WriteAll(sv_[0], buffer_.data(), buffer_.size()) && ReadAll(sv_[0], buffer_.data(), buffer_.size());
  }

 private:
  int sv_[2] = {-1, -1};
  std::vector<char> buffer_;
  std::thread echo_;
};

}  // namespace qxbench
