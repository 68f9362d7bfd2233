// File and directory calls over the native file system.
#include "winport/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FileErrors.h"
#include "winport/IniDocument.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"
#include "winport/Sync.h"

namespace winport {
namespace fs {
namespace {

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Returning FALSE here lets a BOOL call set its error and leave in one statement, as in "return
// Fail(error)".
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Null and empty paths both come back as an empty string, so callers test native.empty() before
// they make any system call.
std::string NativeOf(LPCWSTR path) {
  if (!path || !*path) return std::string();
  return path::ToNative(std::wstring(path));
}

// Works on the text alone: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".", the current
// folder.
std::string ParentOf(const std::string& native) {
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

// ENOENT means "file not found" when the folder exists and "path not found" when it does not.
DWORD MissingError(const std::string& native, int e) {
  if (e == ENOENT) {
    struct stat st;
    std::string parent = ParentOf(native);
    // A parent that exists but is not a folder counts as a missing path too.
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  return WinErrorFromErrno(e);
}

FILETIME ToFileTime(const timespec& t) {
  // 100 ns intervals between 1601-01-01 and 1970-01-01.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  int64_t ticks = static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
  // The sum is made in signed arithmetic so that times before 1970 come out right: one second
  // before the epoch is -10000000 ticks, giving 116444735990000000.
  uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(kEpochDelta) + ticks);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

// The name is passed in because a stat record does not hold it, and a leading dot is what makes an
// entry hidden. Read-only follows the owner's write bit alone, whoever runs the process.
DWORD AttributesOf(const struct stat& st, const std::string& name) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

std::string BaseName(const std::string& native) {
  size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// Wildcard match of a Windows pattern: '*' any run, '?' one character, no regard to case.
bool Match(const wchar_t* p, const wchar_t* pe, const wchar_t* s, const wchar_t* se) {
  // |star| is the pattern position just after the last '*', and |retry| is where the text that
  // follows its run starts. On a mismatch the run grows by one character and matching resumes from
  // there. With "*ab" against "aab", 'b' fails on the second 'a', |retry| moves to 1, and "ab"
  // then matches. Only the last '*' is ever revisited, so there is no recursion.
  const wchar_t* star = nullptr;
  const wchar_t* retry = nullptr;
  while (s < se) {
    if (p < pe && *p == L'*') {
      star = ++p;
      retry = s;
      continue;
    }
    if (p < pe && (*p == L'?' || ini::FoldChar(*p) == ini::FoldChar(*s))) {
      ++p;
      ++s;
      continue;
    }
    if (!star) return false;
    p = star;
    s = ++retry;
  }
  while (p < pe && *p == L'*') ++p;
  // The text is used up here, so the pattern matches only if nothing but stars was left of it.
  return p == pe;
}

bool NameMatches(const std::wstring& pattern, const std::wstring& name) {
  // "*.*" has to be caught here: Match would demand a dot and miss names such as "README".
  if (pattern == L"*" || pattern == L"*.*") return true;
  return Match(pattern.data(), pattern.data() + pattern.size(), name.data(), name.data() + name.size());
}

// One open search. The names are fixed when FindFirstFileW lists the folder, while attributes,
// sizes and times are read only as each entry is handed out.
struct FindState {
  std::string dir;                 // native folder
  std::vector<std::string> names;  // matching entries, in listing order
  size_t next = 0;
};

// Guards the set of live searches and also the |next| cursor of each registered search.
winport::Mutex g_find_mu;
// Allocated once and not destroyed, so searches can still be stepped or closed while static
// objects are being torn down at exit.
std::set<FindState*>& LiveFinds() {
  static auto* live = new std::set<FindState*>;
  return *live;
}

// The handle is the state's address. It is compared with the live set before anything reads
// through it, so a closed or invalid value is not dereferenced. Call with g_find_mu held.
FindState* Lookup(HANDLE h) {
  FindState* s = static_cast<FindState*>(h);
  return LiveFinds().count(s) ? s : nullptr;
}

// Fills |data| for entry |name| of |dir|; false when the entry vanished.
bool Fill(const std::string& dir, const std::string& name, WIN32_FIND_DATAW* data) {
  struct stat st;
  // The root is special-cased so that its entries become "/name" and not "//name".
  std::string full = (dir == "/" ? "/" : dir + "/") + name;
  if (name == ".") full = dir;
  // stat follows links, so a link shows its target's data. For a dangling link stat fails and
  // lstat describes the link itself, which keeps it in the listing.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesOf(st, name);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
  // 1073741824.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::wstring wide = text::Utf8ToWide(name);
  // Longer names are cut so that the terminator still fits in cFileName.
  size_t n = wide.size() < MAX_PATH - 1 ? wide.size() : MAX_PATH - 1;
  std::memcpy(data->cFileName, wide.data(), n * sizeof(wchar_t));
  data->cFileName[n] = 0;
  return true;
}

bool NextInto(FindState* s, WIN32_FIND_DATAW* data) {
  while (s->next < s->names.size()) {
    // The cursor moves on before Fill runs, so an entry deleted since the listing is skipped and
    // not tried again.
    const std::string& name = s->names[s->next++];
    if (Fill(s->dir, name, data)) return true;
  }
  return false;
}

// Accepts "C:" and "C:\". The size is tested first, which keeps the indexing in range.
bool IsDriveRoot(const std::wstring& dir) {
  return (dir.size() == 2 || (dir.size() == 3 && IsSep(dir[2]))) && dir[1] == L':';
}

// Windows path canonicalisation over a text: the root is kept, "." components dropped, ".."
// removes the component before it but never the root, runs of separators become one.
std::wstring Canonical(const std::wstring& in) {
  // Splits off the root, collects the components that survive, then joins them: "C:\a\.\b\..\c"
  // has root "C:\", pushes "a" and "b", pops "b", pushes "c" and yields "C:\a\c".
  size_t i = 0;
  std::wstring root;
  if (in.size() >= 2 && IsSep(in[0]) && IsSep(in[1])) {
    // "\\server\share": both names belong to the root.
    root = in.substr(0, 2);
    i = 2;
    // Takes at most two names, each with its separator: "\\srv\share\x" gets the root
    // "\\srv\share\", so a later ".." cannot climb above the share.
    for (int part = 0; part < 2 && i < in.size(); ++part) {
      size_t j = i;
      while (j < in.size() && !IsSep(in[j])) ++j;
      root.append(in, i, j - i);
      if (j < in.size()) root.push_back(in[j++]);
      i = j;
    }
  } else if (in.size() >= 2 && in[1] == L':') {
    // "C:a" keeps the root "C:" with no separator added, since it is relative to the drive's
    // current folder.
    root = in.substr(0, 2);
    i = 2;
    if (i < in.size() && IsSep(in[i])) root.push_back(in[i++]);
  } else if (!in.empty() && IsSep(in[0])) {
    root = in.substr(0, 1);
    i = 1;
  }
  // Each component remembers the separator before it, so "a/b\c" keeps its mixed slashes.
  struct Part {
    wchar_t sep;
    std::wstring name;
  };
  std::vector<Part> parts;
  wchar_t sep = 0;
  bool trailing = false;
  wchar_t trailing_sep = L'\\';
  while (i < in.size()) {
    size_t j = i;
    while (j < in.size() && !IsSep(in[j])) ++j;
    std::wstring name = in.substr(i, j - i);
    bool has_sep = j < in.size();
    wchar_t next_sep = has_sep ? in[j] : 0;
    while (j < in.size() && IsSep(in[j])) ++j;
    if (name == L".") {
      // Recomputed for each component so that the result ends in a separator only where the input
      // did: "a\.\" gives "a\", while "a\." gives "a".
      trailing = has_sep && !parts.empty();
    } else if (name == L"..") {
      if (!parts.empty()) parts.pop_back();
      trailing = has_sep && !parts.empty();
    } else if (!name.empty()) {
      parts.push_back({sep, name});
      trailing = has_sep;
    }
    if (has_sep) {
      trailing_sep = next_sep;
      sep = next_sep;
    }
    i = j;
  }
  std::wstring out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    // The first component gets no separator because the root already carries its own.
    if (k > 0) out.push_back(parts[k].sep ? parts[k].sep : L'\\');
    out += parts[k].name;
  }
  if (trailing && !parts.empty()) out.push_back(trailing_sep);
  return out;
}

// A drive prefix alone makes a path not relative, so "C:a" counts as such even without a
// separator.
bool IsRelative(const std::wstring& p) {
  if (!p.empty() && IsSep(p[0])) return false;
  if (p.size() >= 2 && p[1] == L':') return false;
  return true;
}

// Writes to a temporary name beside the target and renames it at the end, so the target keeps its
// old content until the new one is complete. On failure |*error| holds a Windows error; the source
// is left in place either way.
bool CopyNative(const std::string& from, const std::string& to, DWORD* error) {
  // Only a regular file is copied; a FIFO or device is refused before it is opened (a FIFO
  // without a writer would block), and the descriptor, opened without blocking, is checked again.
  struct stat st;
  if (stat(from.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) {
    *error = MissingError(from, errno);
    return false;
  }
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  std::string tmp = to + ".tmp-copy";
  // The new file takes the source's permission bits, less the umask. O_NOFOLLOW makes the open
  // fail if the temporary name is a symbolic link.
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
  if (out < 0) {
    *error = MissingError(tmp, errno);
    close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked, so the rest of the buffer is offered again until all
    // |n| are out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // Kept because the close calls below can change errno.
  int saved = errno;
  close(in);
  // The data is flushed before the rename, so that after a crash the target's name does not stand
  // for content that never reached the disk.
  if (ok && fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (ok && rename(tmp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) {
    saved = errno ? errno : saved;
    unlink(tmp.c_str());
    *error = WinErrorFromErrno(saved);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace fs
}  // namespace winport

using namespace winport::fs;

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string native = NativeOf(path);
  struct stat st;
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (stat(native.c_str(), &st) != 0) {
    SetLastError(MissingError(native, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st, BaseName(native));
}

BOOL PathFileExistsW(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The failure value has to be ruled out first: all its bits are set, so the directory bit would
// look set too.
BOOL PathIsDirectoryW(LPCWSTR path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

// Lists the whole folder up front and hands out the first match; FindNextFileW steps through the
// rest, and entries created later do not appear. The returned handle owns the search until
// FindClose.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !*pattern || !data) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring full(pattern);
  // "C:\saves\*.dat" splits into the folder "C:\saves\" and the pattern "*.dat". Wildcards are
  // matched in the last component only.
  size_t cut = full.find_last_of(L"\\/");
  std::wstring dir = cut == std::wstring::npos ? std::wstring() : full.substr(0, cut + 1);
  std::wstring name = cut == std::wstring::npos ? full : full.substr(cut + 1);
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string native_dir = dir.empty() ? std::string(".") : winport::path::ToNative(dir);
  if (native_dir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  while (native_dir.size() > 1 && native_dir.back() == '/') native_dir.pop_back();
  DIR* d = opendir(native_dir.c_str());
  if (!d) {
    int e = errno;
    // The folder itself failed to open, so a missing one is reported as a path error, not as a
    // missing file.
    SetLastError(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(e));
    return INVALID_HANDLE_VALUE;
  }
  auto state = std::make_unique<FindState>();
  state->dir = native_dir;
  std::wstring trimmed_dir = dir;
  bool root = IsDriveRoot(trimmed_dir) || native_dir == "/";
  if (!root) {
    // The dot entries are added first and skipped in the readdir loop, which puts them at the head
    // of the list and keeps them from appearing twice. A root has none.
    for (const char* dot : {".", ".."}) {
      if (NameMatches(name, winport::text::Utf8ToWide(dot))) state->names.push_back(dot);
    }
  }
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (NameMatches(name, winport::text::Utf8ToWide(entry))) state->names.push_back(entry);
  }
  closedir(d);
  if (!NextInto(state.get(), data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The lock is needed only from here on: until it is inserted, no other thread can reach the
  // state.
  winport::MutexLock lock(g_find_mu);
  // Ownership passes from the unique_ptr to the live set; the earlier returns let the unique_ptr
  // free the state.
  FindState* raw = state.release();
  LiveFinds().insert(raw);
  SetLastError(ERROR_SUCCESS);
  return static_cast<HANDLE>(raw);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  // Held through the whole step, so that FindClose on another thread cannot delete the state while
  // it is being read.
  winport::MutexLock lock(g_find_mu);
  FindState* s = Lookup(find);
  if (!s || !data) return Fail(ERROR_INVALID_HANDLE);
  // Reaching the end does not close the search; the handle stays valid until FindClose.
  if (!NextInto(s, data)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  winport::MutexLock lock(g_find_mu);
  FindState* s = Lookup(find);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  LiveFinds().erase(s);
  delete s;
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string native = NativeOf(path);
  if (native.empty()) return Fail(path && *path ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
  struct stat st;
  // lstat looks at the link and not its target, so a link to a folder, or a dangling one, can be
  // deleted like a file.
  if (lstat(native.c_str(), &st) != 0) return Fail(MissingError(native, errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(native.c_str()) != 0) return Fail(MissingError(native, errno));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void* /*security_attributes*/) {
  std::string native = NativeOf(path);
  if (native.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (mkdir(native.c_str(), 0777) != 0) {
    int e = errno;
    // For mkdir, ENOENT means a missing parent, so no further stat is needed to choose the error.
    return Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(e));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string native = NativeOf(path);
  if (native.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (rmdir(native.c_str()) != 0) {
    int e = errno;
    // Caught before the general mapping, which would turn ENOTDIR into ERROR_PATH_NOT_FOUND.
    if (e == ENOTDIR) return Fail(ERROR_DIRECTORY);
    // Systems may report a folder that is not empty with either code; unchanged, EEXIST would come
    // out as ERROR_ALREADY_EXISTS.
    if (e == EEXIST) e = ENOTEMPTY;
    return Fail(MissingError(native, e));
  }
  return TRUE;
}

// Tries a rename first and falls back to copy and delete only across file systems, only with
// MOVEFILE_COPY_ALLOWED and only for a regular file. A folder in that case fails with
// ERROR_NOT_SAME_DEVICE.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::string src = NativeOf(from);
  std::string dst = NativeOf(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) return Fail(MissingError(src, errno));
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat dt;
  bool target_exists = lstat(dst.c_str(), &dt) == 0;
  if (target_exists && !replace) return Fail(ERROR_ALREADY_EXISTS);
  if (target_exists && S_ISDIR(dt.st_mode) && !S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // RENAME_NOREPLACE has the kernel refuse a target that appeared after the check above; that
  // comes back as EEXIST.
  int rc = replace ? rename(src.c_str(), dst.c_str())
                   : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !replace && errno == EINVAL) rc = rename(src.c_str(), dst.c_str());  // no renameat2 here
  if (rc == 0) return TRUE;
  int e = errno;
  if (e == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    DWORD error;
    if (!CopyNative(src, dst, &error)) return Fail(error);
    // The source goes only once the finished copy has its final name.
    unlink(src.c_str());
    return TRUE;
  }
  if (e == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  return Fail(MissingError(dst, e));
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists) {
  std::string src = NativeOf(from);
  std::string dst = NativeOf(to);
  if (src.empty() || dst.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (fail_if_exists && stat(dst.c_str(), &st) == 0) return Fail(ERROR_FILE_EXISTS);
  DWORD error;
  if (!CopyNative(src, dst, &error)) return Fail(error);
  return TRUE;
}

// |dst| must have room for MAX_PATH characters. The result is built in a separate string, so |src|
// and |dst| may be the same buffer. A result that does not fit leaves |dst| empty.
BOOL PathCanonicalizeW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = wcsnlen(src, MAX_PATH);
  if (n >= MAX_PATH) {
    dst[0] = 0;
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  std::wstring out = Canonical(std::wstring(src, n));
  if (out.size() > MAX_PATH - 1) {
    dst[0] = 0;
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  std::memcpy(dst, out.c_str(), (out.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

// Edits |path| in place, which must be a buffer of MAX_PATH characters. "C:\a" with "\b" gives
// "C:\a\b", with "..\b" gives "C:\b", and with "D:\x" is replaced by "D:\x".
BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
  if (!path || !more) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = wcsnlen(path, MAX_PATH);
  if (n >= MAX_PATH) {
    path[0] = 0;
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  std::wstring base(path, n);
  std::wstring add(more, wcsnlen(more, 32768));
  // A leading separator of |more| is dropped, unless two start a network path.
  bool unc = add.size() >= 2 && IsSep(add[0]) && IsSep(add[1]);
  if (!unc) {
    size_t k = 0;
    while (k < add.size() && IsSep(add[k])) ++k;
    add.erase(0, k);
  }
  std::wstring joined;
  if (add.empty()) {
    joined = base;
  } else if (base.empty() || !IsRelative(add)) {
    joined = add;
  } else {
    joined = base;
    if (!IsSep(joined.back())) joined.push_back(L'\\');
    joined += add;
  }
  std::wstring out = joined.empty() ? joined : Canonical(joined);
  if (out.size() > MAX_PATH - 1) {
    path[0] = 0;
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  std::memcpy(path, out.c_str(), (out.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

// Cuts the last component but keeps the root: "C:\a\b" becomes "C:\a", then "C:\", and a further
// call returns FALSE. A bare name becomes the empty string.
BOOL PathRemoveFileSpecW(LPWSTR path) {
  if (!path) return FALSE;
  size_t n = wcsnlen(path, MAX_PATH);
  std::wstring p(path, n);
  size_t root = 0;
  if (p.size() >= 2 && p[1] == L':') {
    root = (p.size() >= 3 && IsSep(p[2])) ? 3 : 2;
  } else if (!p.empty() && IsSep(p[0])) {
    root = (p.size() >= 2 && IsSep(p[1])) ? 2 : 1;
  }
  size_t cut = p.find_last_of(L"\\/");
  size_t keep;
  // When the last separator belongs to the root, the cut falls after it: in "C:\a" it is at 2 and
  // |root| is 3, so three characters stay.
  if (cut == std::wstring::npos || cut < root || cut + 1 == root) {
    keep = root;  // nothing but a name after the root
  } else {
    keep = cut;
  }
  if (keep >= n) return FALSE;
  path[keep] = 0;
  return TRUE;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  std::string native = NativeOf(path);
  if (native.empty() || !mode) {
    errno = ENOENT;
    return nullptr;
  }
  std::string m;
  // Only the mode letters listed here are kept, and reading stops at a comma: "rt, ccs=UTF-8"
  // becomes "r", to which 'e' is then added.
  for (const wchar_t* c = mode; *c && *c != L','; ++c) {
    if (*c == L'r' || *c == L'w' || *c == L'a' || *c == L'+' || *c == L'b' || *c == L'x') m.push_back(static_cast<char>(*c));
  }
  m.push_back('e');  // O_CLOEXEC
  // Only a regular file (or a new one) opens: a FIFO would block until its other end opens, and
  // a folder or device is no file, as on Windows.
  struct stat st;
  if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EACCES;
    return nullptr;
  }
  return fopen(native.c_str(), m.c_str());
}
