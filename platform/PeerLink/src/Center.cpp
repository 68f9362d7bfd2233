/*
 * Keeps one folder per center, where each agent name has a record file, a lock file and a socket.
 * Open checks the folder and hands out an object that holds its descriptor; later work on those
 * files is relative to that descriptor, so moving the path does not redirect it. The record tells
 * which process registered a name, and the held lock tells that the registration still lives, so
 * liveness checks need both. Records and sockets are prepared under temporary names and renamed
 * into place, while a lock file is used where it stands.
 */
#include "Center.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PeerLink/ShareAgent.h"
#include "winport/Environment.h"

namespace peerlink {
namespace {

// Tells apart temporary names made within one process; the pid in the name does so between
// processes.
std::atomic<uint64_t> g_temp_counter{0};
// The longest record FormatRecord can write is 49 bytes: 10 pid digits, 16 hex digits, 20 start
// digits, two spaces and the newline.
constexpr size_t kMaxRecordBytes = 80;

std::string TempName(const char* kind) {
  char buf[64];
  snprintf(buf, sizeof buf, ".%s%d-%llu", kind, static_cast<int>(getpid()),
           static_cast<unsigned long long>(g_temp_counter.fetch_add(1)));
  return buf;
}

// Makes the missing folders of |path| with mode 0700; existing ones are left alone.
bool MakeParents(const std::string& path) {
  // Starts at 1 to skip the root slash and acts only at a slash, so "/run/a/b" makes "/run" and
  // "/run/a"; Open makes the last folder itself.
  for (size_t pos = 1; pos < path.size(); ++pos) {
    if (path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, or the loop could spin without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// On any result but kOk, |out| is left empty.
Center::OpenResult Center::Open(const std::string& center, std::shared_ptr<Center>* out) {
  out->reset();
  if (!IsValidShareName(center)) return OpenResult::kBadName;
  std::string path = winport::env::AgentCenterDir(center);
  if (path.empty() || path[0] != '/') return OpenResult::kRefused;
  if (!MakeParents(path)) return OpenResult::kRefused;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return OpenResult::kRefused;
  // The owner and mode checks below run on this descriptor, so the folder checked is the very one
  // used later, whatever happens to the path.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return OpenResult::kRefused;
  struct stat st;
  bool owner_ok = fstat(fd, &st) == 0 && (st.st_uid == geteuid() || geteuid() == 0);
  // Any bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
  if (!owner_ok || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0) {
    close(fd);
    return OpenResult::kRefused;
  }
  out->reset(new Center(fd, path, st.st_uid, st.st_gid));
  return OpenResult::kOk;
}

// Matters only when the super-user works in another user's center: files it makes there would
// otherwise belong to root, and the owner's agents could not open them.
void Center::GiveToOwner(int fd) const {
  uid_t me = geteuid();
  if (me == owner_uid_) return;
  struct stat st;
  // A link count other than 1 means the file was already removed or has a second name, through
  // which the change of owner would reach elsewhere.
  if (fstat(fd, &st) != 0 || st.st_uid != me || st.st_nlink != 1) return;
  if (!S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode)) return;
  // The owner keeps the owner bits the file was made with (the socket's come from the umask and
  // always include write, which connecting needs).
  (void)fchownat(fd, "", owner_uid_, owner_gid_, AT_EMPTY_PATH);
}

Center::~Center() { close(dirfd_); }

std::string Center::ProcPath(int fd, const std::string& rel) const {
  std::string p = "/proc/self/fd/" + std::to_string(fd);
  if (!rel.empty()) p += "/" + rel;
  return p;
}

// Readers see either the old content or the new, never a part, because the rename comes after the
// bytes are written and the file closed.
bool Center::WriteFileAtomic(const std::string& file, const std::string& bytes) const {
  std::string tmp = TempName("w");
  int fd = openat(dirfd_, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  GiveToOwner(fd);
  bool ok = WriteAll(fd, bytes);
  if (close(fd) != 0) ok = false;
  if (ok && renameat(dirfd_, tmp.c_str(), dirfd_, file.c_str()) == 0) return true;
  unlinkat(dirfd_, tmp.c_str(), 0);
  return false;
}

bool Center::ReadFileBounded(const std::string& file, size_t max_bytes, std::string* out) const {
  out->clear();
  int fd = openat(dirfd_, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // The file may have grown since fstat, so the bound is checked again on the bytes really read.
    if (out->size() + static_cast<size_t>(n) > max_bytes) {
      ok = false;
      break;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) out->clear();
  return ok;
}

bool Center::ParseRecord(const std::string& text, Record* out) {
  // Digits only: sscanf alone would also take signs, spaces and leading zeros of any length.
  if (text.size() > kMaxRecordBytes || text.empty() || text.back() != '\n') return false;
  for (char ch : text.substr(0, text.size() - 1)) {
    bool ok = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || ch == ' ';
    if (!ok) return false;
  }
  unsigned long pid = 0;
  unsigned long long nonce = 0, start = 0;
  int used = 0;
  // %n gives the length consumed, which must be the whole text: "12 1f 5 7\n" yields three numbers
  // but stops at 8 of 10 bytes. A start of 0 is refused because StartTimeOf returns 0 on failure,
  // and the two would then match for a process that is gone.
  if (sscanf(text.c_str(), "%lu %llx %llu\n%n", &pid, &nonce, &start, &used) != 3 ||
      used != static_cast<int>(text.size()) || pid == 0 || pid > 0x7fffffffUL || start == 0) {
    return false;
  }
  out->pid = static_cast<uint32_t>(pid);
  out->nonce = nonce;
  out->start = start;
  return true;
}

std::string Center::FormatRecord(const Record& rec) {
  char buf[kMaxRecordBytes + 1];
  snprintf(buf, sizeof buf, "%u %llx %llu\n", rec.pid, static_cast<unsigned long long>(rec.nonce),
           static_cast<unsigned long long>(rec.start));
  return buf;
}

bool Center::ReadRecord(const std::string& name, Record* out) const {
  std::string text;
  return ReadFileBounded(name + ".pid", kMaxRecordBytes, &text) && ParseRecord(text, out);
}

bool Center::WriteRecord(const std::string& name, const Record& rec) const {
  return WriteFileAtomic(name + ".pid", FormatRecord(rec));
}

uint64_t Center::StartTimeOf(uint32_t pid) {
  char path[48];
  snprintf(path, sizeof path, "/proc/%u/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // "pid (name) state ..." where the name may hold anything: fields restart after the last ')'.
  const char* p = strrchr(buf, ')');
  if (!p) return 0;
  // The start time is field 22; field 3 (the state) follows the ')'.
  int field = 2;
  // Each space begins a field: the one after ')' makes it 3, and the loop ends with |p| just past
  // the space before field 22.
  while (*p && field < 22) {
    if (*p == ' ') ++field;
    ++p;
  }
  if (field != 22) return 0;
  unsigned long long start = 0;
  if (sscanf(p, "%llu", &start) != 1) return 0;
  return start;
}

void Center::RemoveRecord(const std::string& name) const { unlinkat(dirfd_, (name + ".pid").c_str(), 0); }

// The lock lives as long as the descriptor in |fd_out|, which the caller must keep open. An
// existing lock file means nothing by itself; only the lock on it counts.
Center::LockResult Center::TakeLock(const std::string& name, int* fd_out) const {
  *fd_out = -1;
  const std::string file = name + ".lock";
  // An agent removes its lock file before it lets the lock go (RemoveLock): a lock taken on a file
  // that was removed meanwhile is worth nothing, since the next comer makes a new file. The lock
  // counts once the name still leads to the locked file.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = openat(dirfd_, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return LockResult::kError;
    GiveToOwner(fd);
    struct flock fl;
    // Zero start and length cover the whole file, and F_OFD_ commands require l_pid to be 0.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // An OFD lock belongs to this open file, not to the process: two agents in one process exclude
    // each other, and IsLockHeld closing its own descriptor does not release it.
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int err = errno;
      close(fd);
      return (err == EAGAIN || err == EACCES) ? LockResult::kHeld : LockResult::kError;
    }
    struct stat locked, named;
    // If the locked file is inode 50 but the name now leads to inode 51, another comer may hold
    // 51, so this lock is dropped and the next attempt starts afresh.
    if (fstat(fd, &locked) == 0 && fstatat(dirfd_, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      *fd_out = fd;
      return LockResult::kTaken;
    }
    close(fd);
  }
  return LockResult::kError;
}

// Call this while still holding the lock; afterwards the name may already lead to a successor's
// file.
void Center::RemoveLock(const std::string& name) const { unlinkat(dirfd_, (name + ".lock").c_str(), 0); }

bool Center::IsLockHeld(const std::string& name) const {
  int fd = openat(dirfd_, (name + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // F_OFD_GETLK only asks whether a write lock would conflict and sets l_type to F_UNLCK when none
  // would. A failed query counts as not held.
  bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

// Comparing the whole record makes an earlier registration count as over once a later one has
// taken the same name; IsLive accepts whichever is current.
bool Center::IsAlive(const std::string& name, const Record& rec) const {
  Record now;
  return ReadRecord(name, &now) && now == rec && IsLockHeld(name);
}

int Center::Listen(const std::string& name, uint64_t nonce) const {
  // The socket is bound under a short temporary name through the folder's descriptor (socket
  // paths are limited to 108 bytes) and then renamed over its real, possibly stale, name.
  char tmp[64];
  snprintf(tmp, sizeof tmp, ".b%llx", static_cast<unsigned long long>(nonce));
  std::string bind_path = ProcPath(dirfd_, tmp);
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (bind_path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, bind_path.c_str(), bind_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlinkat(dirfd_, tmp, 0);
  // Listening starts before the rename, so the real name never leads to this socket before it can
  // take connections.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    unlinkat(dirfd_, tmp, 0);
    return -1;
  }
  // The owner change needs a descriptor of the socket's file in the folder; |fd| refers to the
  // socket itself, not to that file.
  int pfd = openat(dirfd_, tmp, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pfd >= 0) {
    GiveToOwner(pfd);
    close(pfd);
  }
  if (renameat(dirfd_, tmp, dirfd_, (name + ".sock").c_str()) != 0) {
    close(fd);
    unlinkat(dirfd_, tmp, 0);
    return -1;
  }
  return fd;
}

void Center::RemoveSocket(const std::string& name) const { unlinkat(dirfd_, (name + ".sock").c_str(), 0); }

int Center::Connect(const std::string& name) const {
  // Reached through a descriptor of the socket file itself, so the path length never matters
  // and a symbolic link in the center is never followed.
  int pfd = openat(dirfd_, (name + ".sock").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pfd < 0) return -1;
  struct stat st;
  if (fstat(pfd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    close(pfd);
    errno = ECONNREFUSED;
    return -1;
  }
  std::string path = ProcPath(pfd, "");
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    close(pfd);
    return -1;
  }
  int rc;
  do {
    // The socket does not block, so a full backlog fails at once with EAGAIN instead of waiting.
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  // Saved because the close calls may overwrite errno, which the caller gets as the reason.
  int err = errno;
  close(pfd);
  if (rc != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::vector<std::string> Center::RecordedAgents() const {
  std::vector<std::string> names;
  // A fresh open rather than |dirfd_|: closedir closes the descriptor it was given, and the
  // reading position is then this call's own.
  int fd = openat(dirfd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return names;
  }
  while (dirent* e = readdir(dir)) {
    std::string file = e->d_name;
    // Names of four characters or fewer are skipped, so a bare ".pid" gives no empty agent name. A
    // record may outlast its agent, so a listed name need not be live.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".pid") != 0) continue;
    std::string name = file.substr(0, file.size() - 4);
    if (IsValidShareName(name)) names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool Center::IsLive(const std::string& name) const {
  Record rec;
  return ReadRecord(name, &rec) && IsLockHeld(name);
}

}  // namespace peerlink
