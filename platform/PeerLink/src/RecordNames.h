// The names that have a record file in a center folder, kept up to date from the folder's change
// notices (inotify) instead of reading the whole folder at every listing. The notices are queued
// by the kernel as each change happens, so reading them before answering gives what a read of
// the folder at that moment would give. When notices cannot be had (no instance left, a lost
// notice, the folder moved or removed) the folder is read as before.
// Owner thread of the agent that holds it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace peerlink {

class Center;

class RecordNames {
 public:
  explicit RecordNames(const Center& center) : center_(center) {}
  ~RecordNames();
  RecordNames(const RecordNames&) = delete;
  RecordNames& operator=(const RecordNames&) = delete;

  // The names of the agents whose record file is present (alive or not), sorted.
  std::vector<std::string> Current();

 private:
  // Starts watching and reads the folder once; false when notices are not to be had.
  bool Start();
  // Applies the queued notices; false when the names must be read again from the folder.
  bool Drain();
  void Stop();

  const Center& center_;
  int fd_ = -1;
  bool given_up_ = false;  // no notices for this folder: read it each time
  std::set<std::string> names_;
};

}  // namespace peerlink
