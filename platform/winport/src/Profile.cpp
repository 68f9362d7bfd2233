// The private-profile functions over a process-wide cache of parsed INI files.
//
// Validity of a cached file: while an inotify watch on the file is armed and no event arrived for
// it, the parsed copy is current, and a read costs a lookup (and a non-blocking read of the
// inotify descriptor, which delivers every change made before the read started). Without a watch
// (inotify unavailable, the watch fired, or a second passed since the last full check, which
// catches changes no watch sees, like a renamed parent folder) the file's size, modification and
// status-change times and inode are compared with the cached version; a version younger than the
// file system's clock tick is confirmed by a hash of its contents.
#include "winport/Profile.h"
#include "winport/ProfileTesting.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FileErrors.h"
#include "winport/Environment.h"
#include "winport/Path.h"
#include "winport/Sync.h"

namespace winport {
namespace profile {
namespace {

using ini::Document;

// What identifies one version of a file. Writers replace the file by renaming, so the inode
// changes with every write through winport; sizes and times catch writers that change the file
// in place.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns;
  }
};

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileId IdOf(const struct stat& st) {
  FileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = Ns(st.st_mtim);
  id.ctime_ns = Ns(st.st_ctim);
  return id;
}

// A file changed less than this long ago may be changed again within the same tick of the file
// system's clock without its time stamps moving; such a version is confirmed by its contents.
constexpr int64_t kRacyWindowNs = 100 * 1000000LL;
// How long a watched version is trusted before its identity is compared again.
constexpr int64_t kRecheckMs = 1000;
// Reads that follow each other this closely share one look at the pending events: taking them
// costs a system call, which would dominate a loop of reads. Nothing can change a file in so
// short a time (opening, writing and closing it takes longer), and a change by another process
// within it is a race that either result may win, as it would be a moment later.
constexpr int64_t kDrainIntervalNs = 2000;

bool IsRacy(const FileId& id) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t newest = id.mtime_ns > id.ctime_ns ? id.mtime_ns : id.ctime_ns;
  return Ns(now) - newest < kRacyWindowNs;
}

int64_t MonoNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Ns(now);
}

int64_t CoarseMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

size_t HashBytes(const std::string& bytes) { return std::hash<std::string>()(bytes); }

struct Entry {
  FileId id;
  std::shared_ptr<const Document> doc;
  size_t hash = 0;  // of the file's bytes, to confirm a racy version
  bool racy = false;
  int wd = -1;             // inotify watch armed on the file, -1 when none
  bool vouched = false;    // no event came on |wd| since this version was read
  int64_t checked_ms = 0;  // when the identity was last compared
  uint64_t last_use = 0;
};

// Room for the files of a large library: every installed game has its own update and temporary
// data files read on each refresh, so a smaller cache would read them all again every time.
constexpr size_t kMaxFiles = 4096;
constexpr size_t kMaxPaths = 4096;
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;

struct Store {
  winport::Mutex mu;
  std::unordered_map<std::string, Entry> files QX_GUARDED_BY(mu);         // native path -> parsed file
  std::unordered_map<std::string, std::string> paths QX_GUARDED_BY(mu);  // PathKey -> native path
  std::string paths_env QX_GUARDED_BY(mu);  // the environment |paths| were resolved under
  struct Watched {
    uint64_t events = 0;             // seen so far
    // The keys in |files| of the entries bound to the watch: a key stays in place while its entry
    // lives, and an entry leaves its watch before it goes.
    std::vector<const std::string*> users;
  };
  std::unordered_map<int, Watched> watched QX_GUARDED_BY(mu);  // by watch
  int notify_fd QX_GUARDED_BY(mu) = -2;  // -2 not opened yet, -1 unavailable
  int64_t last_drain_ns QX_GUARDED_BY(mu) = 0;
  uint64_t clock QX_GUARDED_BY(mu) = 0;
  // Test seam, any thread.
  std::atomic<int> attempts{0};
  std::atomic<int> fault_at{0};
};

Store& TheStore() {
  static Store* store = new Store;  // never destroyed: usable from other objects' destructors
  return *store;
}

int NotifyFd(Store& store) QX_REQUIRES(store.mu) {
  if (store.notify_fd == -2) {
    store.notify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (store.notify_fd < 0) store.notify_fd = -1;
  }
  return store.notify_fd;
}

// Takes every pending event: the entries that a fired watch vouched for fall back to comparing
// identities.
void Drain(Store& store) QX_REQUIRES(store.mu) {
  store.last_drain_ns = MonoNs();
  if (store.notify_fd < 0) return;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(store.notify_fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {  // events were lost: no watch vouches for anything
        for (auto& f : store.files) f.second.vouched = false;
        for (auto& w : store.watched) ++w.second.events;
        continue;
      }
      auto w = store.watched.find(ev->wd);
      if (w != store.watched.end()) {
        ++w->second.events;
        for (const std::string* native : w->second.users) {
          auto it = store.files.find(*native);
          if (it != store.files.end() && it->second.wd == ev->wd) it->second.vouched = false;
        }
      }
      if (ev->mask & IN_IGNORED) {  // the watch is gone (file deleted)
        store.watched.erase(ev->wd);
      }
    }
  }
}

// Arms a watch on |native| before it is read, so that a change after that moment is reported.
// Returns the watch and the count of its events so far, or -1; |*missing| (when given) tells
// whether the watch failed because |native| does not exist.
int ArmWatch(Store& store, const std::string& native, uint64_t* seen, bool* missing = nullptr)
    QX_REQUIRES(store.mu) {
  if (missing) *missing = false;
  int fd = NotifyFd(store);
  if (fd < 0) return -1;
  int wd = inotify_add_watch(fd, native.c_str(), kWatchMask);
  if (wd < 0) {
    if (missing) *missing = errno == ENOENT;
    return -1;
  }
  *seen = store.watched[wd].events;  // the entry read under the watch is bound to it by Watch
  return wd;
}

void ReleaseWatch(Store& store, int wd, const std::string& native) QX_REQUIRES(store.mu) {
  if (wd < 0) return;
  auto w = store.watched.find(wd);
  if (w == store.watched.end()) return;
  auto& users = w->second.users;
  users.erase(std::remove_if(users.begin(), users.end(), [&](const std::string* user) { return *user == native; }),
              users.end());
  if (users.empty()) {
    inotify_rm_watch(store.notify_fd, wd);
    store.watched.erase(w);
  }
}

// The cache key of a Windows path, false for a relative one (it depends on the working directory:
// not cached). ASCII characters are kept as bytes, any other as 0xFF and its four bytes, so that
// distinct paths keep distinct keys in a quarter of a wide text's room.
bool PathKey(LPCWSTR windows_path, std::string* key) {
  wchar_t c0 = windows_path[0];
  if (c0 == 0) return false;
  bool drive = windows_path[1] == L':' && ((c0 >= L'a' && c0 <= L'z') || (c0 >= L'A' && c0 <= L'Z'));
  if (!drive && c0 != L'/' && c0 != L'\\') return false;
  // Nearly every path is ASCII: its key is made in one pass over room sized once.
  const size_t n = std::wcslen(windows_path);
  key->resize(n);
  char* out = key->data();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(windows_path[i]);
    if (c >= 0x80) {
      key->resize(i);
      for (const wchar_t* p = windows_path + i; *p; ++p) {
        const uint32_t w = static_cast<uint32_t>(*p);
        if (w < 0x80) {
          key->push_back(static_cast<char>(w));
        } else {
          key->push_back(static_cast<char>(0xFF));
          key->append(reinterpret_cast<const char*>(&w), sizeof w);
        }
      }
      return true;
    }
    out[i] = static_cast<char>(c);
  }
  return true;
}

std::string_view EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// A drive path's resolution depends on the drive map and the platform root: the resolutions
// remembered under others are let go.
void MatchPathsToEnvironment(Store& store) QX_REQUIRES(store.mu) {
  const std::string_view drives = EnvOrEmpty("QX_DRIVES_DIR");
  const std::string_view root = EnvOrEmpty("QX_PLATFORM_ROOT");
  // Compared in place: this runs at every look-up.
  const std::string_view held = store.paths_env;
  if (held.size() == drives.size() + 1 + root.size() && held.compare(0, drives.size(), drives) == 0 &&
      held[drives.size()] == '\0' && held.compare(drives.size() + 1, root.size(), root) == 0) {
    return;
  }
  store.paths.clear();
  store.paths_env.assign(drives);
  store.paths_env.push_back('\0');
  store.paths_env.append(root);
}

// Resolves |windows_path|; |fresh| skips the cached resolution. |*cached| (when given) tells
// whether the answer came from the cache.
std::string Resolve(const std::wstring& windows_path, bool fresh, bool* cached = nullptr) {
  Store& store = TheStore();
  std::string key;
  if (cached) *cached = false;
  if (!fresh && PathKey(windows_path.c_str(), &key)) {
    winport::MutexLock lock(store.mu);
    MatchPathsToEnvironment(store);
    auto it = store.paths.find(key);
    if (it != store.paths.end()) {
      if (cached) *cached = true;
      return it->second;
    }
  }
  return path::ToNative(windows_path);
}

void RememberPath(const std::wstring& windows_path, const std::string& native) {
  std::string key;
  if (native.empty() || !PathKey(windows_path.c_str(), &key)) return;
  Store& store = TheStore();
  winport::MutexLock lock(store.mu);
  MatchPathsToEnvironment(store);
  if (store.paths.size() >= kMaxPaths) store.paths.clear();
  store.paths[key] = native;
}

// The largest INI file read; the largest the platform writes (the game list) is a few MiB, and
// a parsed file takes several times its size in memory.
constexpr size_t kMaxFileBytes = 64u << 20;

// Reads the whole file behind |fd|; fails with ENOMEM past kMaxFileBytes.
bool ReadAll(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (out->size() + static_cast<size_t>(n) > kMaxFileBytes) {
      errno = ENOMEM;
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
}

// Reads |native| with the identity of exactly the version read.
bool ReadVersion(const std::string& native, std::string* bytes, FileId* id, DWORD* error) {
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = fs::WinErrorFromErrno(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    errno = EISDIR;
    ok = false;
  }
  if (ok && static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {  // refused before reading it
    errno = ENOMEM;
    ok = false;
  }
  if (ok) ok = ReadAll(fd, bytes);
  int saved = errno;
  close(fd);
  if (!ok) {
    *error = fs::WinErrorFromErrno(saved);
    return false;
  }
  *id = IdOf(st);
  id->size = static_cast<off_t>(bytes->size());
  return true;
}

// Binds |e| to the watch armed before its version was read; a watch of an earlier version (the
// file replaced since) is let go.
// |key| is the entry's own key in the cache.
void Watch(Store& store, const std::string& key, Entry& e, int wd, uint64_t seen) QX_REQUIRES(store.mu) {
  if (e.wd >= 0 && e.wd != wd) ReleaseWatch(store, e.wd, key);
  e.wd = wd;
  auto w = store.watched.find(wd);
  e.vouched = w != store.watched.end() && w->second.events == seen;
  if (w == store.watched.end()) return;
  auto& users = w->second.users;
  if (std::find(users.begin(), users.end(), &key) == users.end()) users.push_back(&key);
}

// A full cache lets go of its least recently used quarter at once: one look over the cache
// serves that many new files, so a library of more files than the cache holds costs a constant
// per file, not a look over the whole cache for each.
void EvictIfFull(Store& store) QX_REQUIRES(store.mu) {
  if (store.files.size() < kMaxFiles) return;
  std::vector<std::pair<uint64_t, const std::string*>> by_use;
  by_use.reserve(store.files.size());
  for (const auto& [native, e] : store.files) by_use.emplace_back(e.last_use, &native);
  const size_t evicted = std::max<size_t>(1, store.files.size() / 4);
  std::nth_element(by_use.begin(), by_use.begin() + static_cast<std::ptrdiff_t>(evicted - 1), by_use.end());
  std::vector<std::string> gone;
  gone.reserve(evicted);
  for (size_t i = 0; i < evicted; ++i) gone.push_back(*by_use[i].second);
  for (const std::string& native : gone) {
    auto it = store.files.find(native);
    ReleaseWatch(store, it->second.wd, it->first);
    store.files.erase(it);
  }
}

// Stores a version. |wd| vouches for it only when no event came since |seen|.
void Remember(Store& store, const std::string& native, const FileId& id, size_t hash,
              std::shared_ptr<const Document> doc, int wd, uint64_t seen) QX_REQUIRES(store.mu) {
  auto it = store.files.find(native);
  if (it == store.files.end()) {
    EvictIfFull(store);
    it = store.files.emplace(native, Entry()).first;
  }
  Entry& e = it->second;
  e.id = id;
  e.doc = std::move(doc);
  e.hash = hash;
  e.racy = IsRacy(id);
  Watch(store, it->first, e, wd, seen);
  e.checked_ms = CoarseMs();
  e.last_use = ++store.clock;
}

// The parsed version of |native|, from the cache when it holds the current one.
std::shared_ptr<const Document> LoadNative(const std::string& native, DWORD* error) {
  Store& store = TheStore();
  uint64_t seen = 0;
  int wd;
  struct stat st;
  size_t racy_hash = 0;
  bool confirm = false;
  {
    winport::MutexLock lock(store.mu);
    Drain(store);
    bool missing = false;
    wd = ArmWatch(store, native, &seen, &missing);
    if (missing) {  // a file that is not there is not looked at a second time
      *error = fs::WinErrorFromErrno(ENOENT);
      return nullptr;
    }
    if (stat(native.c_str(), &st) != 0) {
      *error = errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : fs::WinErrorFromErrno(errno);
      return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    auto it = store.files.find(native);
    if (it != store.files.end() && it->second.id == IdOf(st)) {
      Entry& e = it->second;
      e.last_use = ++store.clock;
      if (!e.racy) {
        Watch(store, it->first, e, wd, seen);
        e.checked_ms = CoarseMs();
        return e.doc;
      }
      confirm = true;
      racy_hash = e.hash;
    }
  }
  std::string bytes;
  FileId id;
  if (!ReadVersion(native, &bytes, &id, error)) return nullptr;
  size_t hash = HashBytes(bytes);
  winport::MutexLock lock(store.mu);
  if (confirm && hash == racy_hash) {
    auto it = store.files.find(native);
    if (it != store.files.end() && it->second.id == id && it->second.hash == hash) {
      Entry& e = it->second;
      e.racy = IsRacy(id);
      Watch(store, it->first, e, wd, seen);
      e.checked_ms = CoarseMs();
      return e.doc;
    }
  }
  auto doc = std::make_shared<const Document>(Document::FromBytes(bytes));
  Remember(store, native, id, hash, doc, wd, seen);
  return doc;
}

// The parsed file named by a Windows path; null with |*error| set when it cannot be read.
std::shared_ptr<const Document> Load(LPCWSTR file, DWORD* error) {
  *error = ERROR_FILE_NOT_FOUND;
  if (!file || !*file) return nullptr;
  std::wstring wpath(file);
  bool cached = false;
  std::string native = Resolve(wpath, false, &cached);
  struct stat st;
  // A cached resolution may be stale (a folder renamed, another case now present); a fresh one
  // is not resolved twice.
  if (cached && stat(native.c_str(), &st) != 0) native = Resolve(wpath, true);
  if (native.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  auto doc = LoadNative(native, error);
  if (doc) RememberPath(wpath, native);
  return doc;
}

// Runs |use| on the current parsed version of |file| (null when it cannot be read) under the
// store's lock, which also guards the document's lazily built indexes; sets the last error.
template <typename Use>
DWORD WithDocument(LPCWSTR file, Use&& use) {
  Store& store = TheStore();
  if (file && *file) {
    thread_local std::string key;
    bool cacheable = PathKey(file, &key);
    winport::MutexLock lock(store.mu);
    if (MonoNs() - store.last_drain_ns >= kDrainIntervalNs) Drain(store);
    if (cacheable) {
      MatchPathsToEnvironment(store);
      auto p = store.paths.find(key);
      if (p != store.paths.end()) {
        auto it = store.files.find(p->second);
        if (it != store.files.end() && it->second.vouched && CoarseMs() - it->second.checked_ms < kRecheckMs) {
          it->second.last_use = ++store.clock;
          SetLastError(ERROR_SUCCESS);
          return use(it->second.doc.get());
        }
      }
    }
  }
  DWORD error;
  std::shared_ptr<const Document> doc = Load(file, &error);
  winport::MutexLock lock(store.mu);
  SetLastError(doc ? ERROR_SUCCESS : error);
  return use(doc.get());
}

// Copies |text| cut to size-1 characters and a NUL; returns the characters copied.
DWORD CopyOut(std::wstring_view text, LPWSTR buffer, DWORD size) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n) std::memcpy(buffer, text.data(), n * sizeof(wchar_t));
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// Writes NUL-ended names and a final NUL. A list that does not fit with room to spare has its
// last name cut and ends with two NULs; that returns size-2 (a buffer of exactly the needed size
// counts as too small).
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  size_t left = size - 1;  // room before the final NUL
  size_t pos = 0;
  for (const auto& name : names) {
    size_t need = name.size() + 1;
    if (need >= left) {
      if (left > 0) {
        size_t n = left - 1;
        if (n) std::memcpy(buffer + pos, name.data(), n * sizeof(wchar_t));
        pos += n;
        buffer[pos++] = 0;
      }
      buffer[pos] = 0;
      SetLastError(ERROR_MORE_DATA);
      return size >= 2 ? size - 2 : 0;
    }
    std::memcpy(buffer + pos, name.data(), name.size() * sizeof(wchar_t));
    pos += name.size();
    buffer[pos++] = 0;
    left -= need;
  }
  buffer[pos] = 0;
  return static_cast<DWORD>(pos);
}

std::wstring_view TrimRight(std::wstring_view s) {
  while (!s.empty() && ini::IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool HasLineBreak(LPCWSTR s) {
  for (; s && *s; ++s) {
    if (*s == L'\r' || *s == L'\n') return true;
  }
  return false;
}

// Holds an exclusive advisory lock on the folder of the file while it lives: the writers of the
// files of one folder take turns, and nothing is left beside the user's files (a lock file would
// stay for ever). The file itself cannot carry the lock, since a write replaces it by rename.
class FileLock {
 public:
  explicit FileLock(const std::string& dir) {
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = fs::WinErrorFromErrno(errno);
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = fs::WinErrorFromErrno(errno);
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  DWORD error() const { return error_; }

 private:
  int fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
};

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Replaces |target| by |bytes|: a temporary file beside it, synced, then renamed over it. The
// caller holds the folder's lock, so one temporary name per file is enough; a writer killed before
// the rename leaves that temporary file, which the next writer of the file replaces.
bool ReplaceFile(const std::string& target, const std::string& dir, const std::string& bytes,
                 const struct stat* old, DWORD* error) {
  Store& store = TheStore();
  std::string tmp = target + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == ELOOP) {
    unlink(tmp.c_str());
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  }
  if (fd < 0) {
    *error = fs::WinErrorFromErrno(errno);
    return false;
  }
  if (old) {
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Keeping the owner needs rights we may not have; the rights bits below still apply.
    }
    fchmod(fd, old->st_mode & 07777);
  }
  int attempt = store.attempts.fetch_add(1) + 1;
  int fault = store.fault_at.load();
  if (fault > 0 && attempt == fault) {
    store.fault_at.store(0);
    WriteFully(fd, bytes.data(), bytes.size() / 2);
    close(fd);
    unlink(tmp.c_str());
    *error = 112;  // ERROR_DISK_FULL
    return false;
  }
  bool ok = WriteFully(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    *error = fs::WinErrorFromErrno(saved);
    return false;
  }
  SyncDir(dir);
  return true;
}

std::string DirOf(const std::string& native) {
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

std::vector<std::optional<std::wstring>> ReadValues(const std::wstring& file, std::wstring_view section,
                                                    const std::vector<std::wstring_view>& keys, size_t size) {
  std::vector<std::optional<std::wstring>> values(keys.size());
  WithDocument(file.c_str(), [&](const Document* doc) -> DWORD {
    for (size_t i = 0; doc && size > 0 && i < keys.size(); ++i) {
      if (auto value = doc->Find(section, keys[i])) values[i] = std::wstring(value->substr(0, size - 1));
    }
    return 0;
  });
  return values;
}

bool LoadDocument(const std::wstring& file, Document* out) {
  DWORD error = ERROR_FILE_NOT_FOUND;
  std::string native = file.empty() ? std::string() : path::ToNative(file);
  std::string bytes;
  FileId id;
  if (native.empty() || !ReadVersion(native, &bytes, &id, &error)) {
    if (error == ERROR_FILE_NOT_FOUND && !native.empty()) {
      struct stat st;
      std::string dir = DirOf(native);
      if (stat(dir.c_str(), &st) != 0) error = ERROR_PATH_NOT_FOUND;
    }
    SetLastError(error);
    return false;
  }
  *out = Document::FromBytes(bytes);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool WriteChanges(const std::wstring& file, const std::vector<Change>& changes) {
  if (file.empty()) return Fail(ERROR_ACCESS_DENIED);
  for (const Change& c : changes) {
    // A line break would split the line and plant lines of its own in the file.
    if (HasLineBreak(c.section.c_str()) || (c.key && HasLineBreak(c.key->c_str())) ||
        (c.value && HasLineBreak(c.value->c_str()))) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  std::string native = path::ToNative(file);
  if (native.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  std::string dir = DirOf(native);
  struct stat dst;
  if (stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);

  // A symbolic link is kept: its target is the file that gets replaced.
  std::string target = native;
  struct stat lst;
  if (lstat(native.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = realpath(native.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  std::string target_dir = DirOf(target);

  FileLock lock(target_dir);
  if (!lock.ok()) return Fail(lock.error());

  // The text as it is now, under the lock: what another process wrote a moment ago is kept.
  Document doc;
  struct stat old;
  bool existed = stat(target.c_str(), &old) == 0;
  if (existed) {
    if (!S_ISREG(old.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // Replacing by rename needs only the folder's rights; a read-only file stays read-only, as
    // on Windows.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Fail(ERROR_ACCESS_DENIED);
    DWORD error;
    auto current = LoadNative(target, &error);
    if (!current) return Fail(error);
    winport::MutexLock guard(TheStore().mu);
    doc = *current;
  }
  // The changes' lines are written into room made for them at once: at most a header and a key
  // line each.
  size_t chars = 0;
  size_t lines = 0;
  for (const Change& c : changes) {
    if (!c.key || !c.value) continue;
    chars += c.section.size() + c.key->size() + c.value->size() + 3;  // "[section]", "key=value"
    lines += 2;
  }
  doc.Reserve(chars, lines);
  bool changed = false;
  for (const Change& c : changes) {
    if (!c.key) {
      changed = doc.DeleteSection(c.section) || changed;
    } else if (!c.value) {
      changed = doc.DeleteKey(c.section, *c.key) || changed;
    } else {
      changed = doc.Set(c.section, *c.key, *c.value) || changed;
    }
  }
  if (!changed) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  // Kept for the reads to come, never changed again; its lookup index goes before the text is
  // encoded. The version cached before goes too: the copy took its place, and a read meanwhile
  // reads the file, which is the old version until it is replaced.
  doc.ShrinkToFit();
  Store& store = TheStore();
  {
    winport::MutexLock guard(store.mu);
    auto cached = store.files.find(target);
    if (cached != store.files.end()) {
      ReleaseWatch(store, cached->second.wd, cached->first);
      store.files.erase(cached);
    }
  }
  std::string bytes = doc.ToBytes();
  DWORD error = ERROR_SUCCESS;
  if (!ReplaceFile(target, target_dir, bytes, existed ? &old : nullptr, &error)) return Fail(error);
  winport::MutexLock guard(store.mu);
  Drain(store);
  uint64_t seen = 0;
  int wd = ArmWatch(store, target, &seen);
  struct stat now;
  if (stat(target.c_str(), &now) == 0) {
    FileId id = IdOf(now);
    auto shared = std::make_shared<const Document>(std::move(doc));
    Remember(store, target, id, HashBytes(bytes), shared, wd, seen);
    if (target != native) Remember(store, native, id, HashBytes(bytes), shared, -1, 0);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

void SetWriteFaultForTest(int nth) {
  Store& store = TheStore();
  store.fault_at.store(nth > 0 ? store.attempts.load() + nth : 0);
}

int WriteAttemptsForTest() { return TheStore().attempts.load(); }

void SetFileWatchForTest(bool on) {
  ClearCache();
  Store& store = TheStore();
  winport::MutexLock lock(store.mu);
  if (store.notify_fd >= 0) close(store.notify_fd);
  store.notify_fd = on ? -2 : -1;
}

void ClearCache() {
  Store& store = TheStore();
  winport::MutexLock lock(store.mu);
  for (const auto& w : store.watched) inotify_rm_watch(store.notify_fd, w.first);
  store.watched.clear();
  store.files.clear();
  store.paths.clear();
}

}  // namespace profile
}  // namespace winport

using winport::ini::Document;

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer, DWORD size,
                               LPCWSTR file) {
  using namespace winport::profile;
  if (!buffer || size == 0) return 0;
  return WithDocument(file, [&](const Document* doc) -> DWORD {
    if (!section) return CopyList(doc ? doc->SectionNames() : std::vector<std::wstring>(), buffer, size);
    if (!key) {
      std::vector<std::wstring> names;
      if (doc) names = doc->KeyNames(section);
      if (!names.empty()) return CopyList(names, buffer, size);
    } else if (doc) {
      if (auto value = doc->Find(section, key)) return CopyOut(*value, buffer, size);
    }
    return CopyOut(TrimRight(def ? def : L""), buffer, size);
  });
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int def, LPCWSTR file) {
  using namespace winport::profile;
  return WithDocument(file, [&](const Document* doc) -> UINT {
    if (!doc || !section || !key) return static_cast<UINT>(def);
    auto value = doc->Find(section, key);
    // Unsure whether Windows gives 0 or the default for a key present with an empty value; the
    // default is the safe reading (the string function reports such a value as 0 characters).
    if (!value || value->empty()) return static_cast<UINT>(def);
    std::wstring_view v = *value;
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == L'+' || v[i] == L'-')) negative = v[i++] == L'-';
    uint32_t n = 0;
    for (; i < v.size() && v[i] >= L'0' && v[i] <= L'9'; ++i) n = n * 10u + static_cast<uint32_t>(v[i] - L'0');
    return negative ? 0u - n : n;
  });
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file) {
  using namespace winport::profile;
  if (!buffer || size == 0) return 0;
  return WithDocument(file, [&](const Document* doc) -> DWORD {
    return CopyList(doc ? doc->SectionNames() : std::vector<std::wstring>(), buffer, size);
  });
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  using namespace winport::profile;
  if (!file || !*file) return Fail(ERROR_ACCESS_DENIED);
  if (!section) return Fail(ERROR_FILE_NOT_FOUND);
  Change change{section, key ? std::optional<std::wstring>(key) : std::nullopt,
                value ? std::optional<std::wstring>(value) : std::nullopt};
  return WriteChanges(file, {change}) ? TRUE : FALSE;
}
