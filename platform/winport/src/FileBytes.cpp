/*
 * Reads whole regular files into memory under a byte limit and replaces files in one step. Both
 * readers open through OpenRegular, which refuses anything but a regular file, and collect the
 * bytes with ReadUpTo. They differ at the limit: ReadRegularFile fails and says why, while ReadAll
 * keeps the first bytes and succeeds. WriteAtomically fills a temporary file and renames it over
 * the target, so a reader sees the old content or the new, never a mixture.
 */
#include "winport/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace winport {
namespace fileio {

namespace {

const char* TypeName(uint32_t type) {
  switch (type & S_IFMT) {
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a directory";
    default: return "not a regular file";
  }
}

ReadResult Failure(ReadStatus status, int error) {
  ReadResult r;
  r.status = status;
  r.error = error;
  return r;
}

ReadResult NotAFile(uint32_t type) {
  ReadResult r;
  r.status = ReadStatus::kNotAFile;
  r.type = type & S_IFMT;
  return r;
}

ReadResult OpenFailure(int error) {
  return Failure(error == ENOENT || error == ENOTDIR ? ReadStatus::kNotFound : ReadStatus::kError, error);
}

// Opens |native| for reading when it is a regular file: checked by name first, so that nothing
// else is ever opened, then opened without blocking and checked again on the descriptor (the name
// may have been replaced in between). Returns the descriptor, or -1 with |*result| set.
int OpenRegular(const std::string& native, ReadResult* result, struct stat* st) {
  if (stat(native.c_str(), st) != 0) {
    *result = OpenFailure(errno);
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    *result = NotAFile(st->st_mode);
    return -1;
  }
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *result = OpenFailure(errno);
    return -1;
  }
  // If fstat itself fails, st still holds the regular type from the first check, so the result
  // becomes kError with its errno; otherwise the new type is reported.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    *result = S_ISREG(st->st_mode) ? Failure(ReadStatus::kError, errno) : NotAFile(st->st_mode);
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the end or until more than |keep| bytes were seen; false on a read error.
bool ReadUpTo(int fd, size_t keep, std::string* out, bool* more) {
  *more = false;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    size_t take = static_cast<size_t>(n);
    // With keep = 100000 and two full reads of 65536, the second would reach 131072, so only 34464
    // bytes are taken and more is set. A file of exactly keep bytes does not set it. The string
    // must not be longer than keep on entry, or the subtraction wraps.
    if (out->size() + take > keep) {
      take = keep - out->size();
      *more = true;
    }
    out->append(buf, take);
    if (*more) return true;
  }
}

}  // namespace

std::string ReadResult::Message() const {
  switch (status) {
    case ReadStatus::kOk: return std::string();
    case ReadStatus::kNotFound: return "no such file";
    case ReadStatus::kNotAFile: return std::string(TypeName(type)) + ", not a regular file";
    case ReadStatus::kTooLarge: return "larger than the limit of " + std::to_string(limit) + " bytes";
    case ReadStatus::kError: break;
  }
  return error ? std::string(std::strerror(error)) : std::string("cannot be read");
}

ReadResult ReadRegularFile(const std::string& native, size_t limit, std::string* out) {
  out->clear();
  ReadResult result;
  struct stat st;
  int fd = OpenRegular(native, &result, &st);
  if (fd < 0) return result;
  bool more = false;
  // A file already over the limit is refused without being read. ReadUpTo still enforces the
  // limit, because the file may grow after fstat.
  bool ok = static_cast<uint64_t>(st.st_size) <= limit;
  if (ok) {
    out->reserve(static_cast<size_t>(st.st_size));
    ok = ReadUpTo(fd, limit, out, &more);
  } else {
    more = true;
  }
  // Saved first, since close may overwrite the errno of a failed read.
  int saved = errno;
  close(fd);
  if (ok && !more) {
    result.status = ReadStatus::kOk;
    return result;
  }
  out->clear();
  out->shrink_to_fit();
  if (more) {
    result.status = ReadStatus::kTooLarge;
    result.limit = limit;
    return result;
  }
  return Failure(ReadStatus::kError, saved);
}

// A longer file yields its first limit bytes and still returns true, so callers that must notice
// the cut need ReadRegularFile. After a read error the bytes read so far stay in out.
bool ReadAll(const std::string& native, std::string* out, size_t limit) {
  out->clear();
  ReadResult result;
  struct stat st;
  int fd = OpenRegular(native, &result, &st);
  if (fd < 0) return false;
  bool more = false;
  bool ok = ReadUpTo(fd, limit, out, &more);
  close(fd);
  return ok;
}

bool WriteAtomically(const std::string& native, const std::string& bytes) {
  // The temporary file lies beside the target because rename works only within one file system;
  // the process id keeps two processes from sharing it.
  std::string tmp = native + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the name does not lead to
  // unwritten content.
  bool ok = fsync(fd) == 0;
  // close stands left of && so that it runs even when fsync failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), native.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace fileio
}  // namespace winport
