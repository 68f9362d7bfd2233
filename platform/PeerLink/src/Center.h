// The files of an agent center: one private folder of the user, opened once and reached through
// its descriptor, so that names are resolved inside it only and socket paths stay short.
//
// Per agent "N":  N.lock  (an open-file-description lock held while the agent lives)
//                 (an agent that unregisters removes all three; a killed one leaves them to the
//                 next agent of its name)
//                 N.sock  (its listening socket)
//                 N.pid   (its record: process id, registration nonce, process start time)
// Per value  "V": V.val   (the encoded value, replaced by rename)
// Names are checked (IsValidShareName) before they reach any of these. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peerlink {

class Center {
 public:
  enum class OpenResult { kOk, kBadName, kRefused };
  // Opens (making it 0700 when missing) the folder of |center|; refuses a folder that is not a
  // real directory with no rights for group or others, owned by us. The super-user also takes a
  // folder of another user as it is: that user stays its owner, and what the super-user makes in
  // it is handed to that user, so the owner's agents can reach it.
  static OpenResult Open(const std::string& center, std::shared_ptr<Center>* out);
  ~Center();
  Center(const Center&) = delete;
  Center& operator=(const Center&) = delete;

  const std::string& path() const { return path_; }
  // The user the folder belongs to: its agents and the super-user's are the only peers accepted.
  uid_t owner() const { return owner_uid_; }

  // An agent's registration: its process (pid and that process's start time, so that a later
  // process given the same pid never passes for it) and a nonce of the registration.
  struct Record {
    uint32_t pid = 0;
    uint64_t nonce = 0;
    uint64_t start = 0;
    bool operator==(const Record& o) const { return pid == o.pid && nonce == o.nonce && start == o.start; }
  };
  // The start time of process |pid| in clock ticks since boot; 0 when it is unknown (gone).
  static uint64_t StartTimeOf(uint32_t pid);
  // The text of a record file and back. Parse refuses anything but one well-formed line.
  static bool ParseRecord(const std::string& text, Record* out);
  static std::string FormatRecord(const Record& rec);
  bool ReadRecord(const std::string& name, Record* out) const;
  bool WriteRecord(const std::string& name, const Record& rec) const;
  void RemoveRecord(const std::string& name) const;

  enum class LockResult { kTaken, kHeld, kError };
  // Takes the agent lock; |fd| keeps it (closing it or the process ending releases it).
  LockResult TakeLock(const std::string& name, int* fd) const;
  // Removes the lock file; only its holder calls it, before it closes the lock.
  void RemoveLock(const std::string& name) const;
  bool IsLockHeld(const std::string& name) const;
  // The record matches |rec| and its lock is held.
  bool IsAlive(const std::string& name, const Record& rec) const;

  // A listening non-blocking socket at N.sock, replacing a stale one; -1 on failure.
  int Listen(const std::string& name, uint64_t nonce) const;
  void RemoveSocket(const std::string& name) const;
  // A non-blocking socket connected to N.sock; -1 with errno on failure.
  int Connect(const std::string& name) const;

  // Names of all agents whose record file is present (alive or not), sorted.
  std::vector<std::string> RecordedAgents() const;
  // The record of |name| is present and its lock is held.
  bool IsLive(const std::string& name) const;

  // A path that leads to the folder itself, whatever its name is now.
  std::string FolderProcPath() const { return ProcPath(dirfd_, ""); }

  bool WriteFileAtomic(const std::string& file, const std::string& bytes) const;
  bool ReadFileBounded(const std::string& file, size_t max_bytes, std::string* out) const;

 private:
  Center(int dirfd, std::string path, uid_t uid, gid_t gid)
      : dirfd_(dirfd), path_(std::move(path)), owner_uid_(uid), owner_gid_(gid) {}
  std::string ProcPath(int fd, const std::string& rel) const;
  // Hands a file we just made (|fd| open on it, O_PATH allowed) to the folder's owner when that is
  // another user. Only a single-link regular file or socket of ours is ever handed over.
  void GiveToOwner(int fd) const;
  const int dirfd_;
  const std::string path_;
  const uid_t owner_uid_;
  const gid_t owner_gid_;
};

}  // namespace peerlink
