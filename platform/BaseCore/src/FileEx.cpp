#include "BaseCore/FileEx.h"

#include <errno.h>
#include <fcntl.h>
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
  fd_ = open(native.c_str(), oflags, 0644);
  if (fd_ < 0) {
    if (error) {
      error->m_errno = errno;
      error->m_lOsError = WindowsError(errno);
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
