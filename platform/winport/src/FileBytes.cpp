#include "winport/FileBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace winport {
namespace fileio {

bool ReadAll(const std::string& native, std::string* out, size_t limit) {
  out->clear();
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t take = static_cast<size_t>(n);
    if (out->size() + take > limit) take = limit - out->size();
    out->append(buf, take);
    if (out->size() >= limit) break;
  }
  close(fd);
  return true;
}

bool WriteAtomically(const std::string& native, const std::string& bytes) {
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
    done += static_cast<size_t>(n);
  }
  bool ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), native.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace fileio
}  // namespace winport
