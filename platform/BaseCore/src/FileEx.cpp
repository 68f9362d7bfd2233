#include "BaseCore/FileEx.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "winport/Path.h"

namespace {
DWORD WindowsError(int e) {
  switch (e) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}
}  // namespace

int CFileEx::Open(const wchar_t* path, unsigned flags, CFileExException* error, int) {
  Close();
  std::string native = path ? winport::path::ToNative(std::wstring(path)) : std::string();
  int oflags = O_CLOEXEC;
  if (flags & modeReadWrite) oflags |= O_RDWR;
  else if (flags & modeWrite) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  if (native.empty()) {
    if (error) {
      error->m_lOsError = ERROR_PATH_NOT_FOUND;
      error->m_errno = ENOENT;
    }
    return 0;
  }
  // Only a regular file is opened: a FIFO without a reader would block the open, and a device is
  // no file to write. The name is checked first, so that nothing else is ever opened, and the
  // descriptor again (opened without blocking), since the name may be replaced in between.
  struct stat st;
  int refused = 0;
  if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refused = EISDIR;
  if (!refused) {
    fd_ = open(native.c_str(), oflags | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd_ < 0) {
      refused = errno == ENXIO ? EISDIR : errno;  // ENXIO: a FIFO that no one reads
    } else if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
               fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
      refused = EISDIR;
      Close();
    }
  }
  if (refused) {
    if (error) {
      error->m_errno = refused;
      error->m_lOsError = WindowsError(refused);
    }
    return 0;
  }
  return 1;
}

bool CFileEx::Write(const void* data, size_t bytes) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

void CFileEx::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
