// Internal to winport: errno values as the Windows error numbers the file calls report.
#pragma once

#include <cerrno>

#include "winport/FileBytes.h"
#include "winport/Types.h"

namespace winport {
namespace fs {

inline DWORD WinErrorFromErrno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return 145;  // ERROR_DIR_NOT_EMPTY
    case ENOSPC:
    case EDQUOT: return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY: return 32;  // ERROR_SHARING_VIOLATION
    case EXDEV: return 17;    // ERROR_NOT_SAME_DEVICE
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return 29;  // ERROR_WRITE_FAULT
  }
}

// The Windows error a failed bounded read reports: what is not a file is refused as Windows
// refuses to open a folder as a file.
inline DWORD WinErrorFromRead(const fileio::ReadResult& r) {
  switch (r.status) {
    case fileio::ReadStatus::kOk: return ERROR_SUCCESS;
    case fileio::ReadStatus::kNotFound: return r.error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case fileio::ReadStatus::kNotAFile: return ERROR_ACCESS_DENIED;
    case fileio::ReadStatus::kTooLarge: return 223;  // ERROR_FILE_TOO_LARGE
    case fileio::ReadStatus::kError: break;
  }
  return WinErrorFromErrno(r.error);
}

}  // namespace fs
}  // namespace winport
