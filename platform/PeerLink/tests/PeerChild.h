// A peer program started as a child process, with its standard input and output on pipes.
// The test reads the child's lines while pumping its own loop, so its agents keep serving.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace peertest {

class PeerChild {
 public:
  PeerChild() = default;
  ~PeerChild();
  PeerChild(const PeerChild&) = delete;
  PeerChild& operator=(const PeerChild&) = delete;

  // Starts the peer program with |args| (role first).
  bool Start(const std::vector<std::string>& args);
  // The next line the child printed, pumping the loop meanwhile; empty when none came in 20 s.
  std::string NextLine();
  // The same without pumping the loop: for a handler that must stay busy meanwhile.
  std::string NextLineWithoutPumping();
  // Writes |line| and a newline to the child's standard input.
  bool Send(const std::string& line);
  // Closes the child's standard input (the peer ends) and waits for it. Returns its exit code,
  // or 128 + signal.
  int Finish();
  void Kill(int sig);
  pid_t pid() const { return pid_; }

 private:
  void OnReadable();
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  bool eof_ = false;
};

std::string PeerProgram();

}  // namespace peertest
