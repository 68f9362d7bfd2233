// CFileEx: a file opened for writing with the open flags of the Windows class it stands in for.
#pragma once

#include <cstdint>
#include <string>

#include "winport/Types.h"

class IException {
 public:
  virtual ~IException() = default;
};

// Carries the reason an Open failed (a Windows error number and the errno behind it).
class CFileExException : public IException {
 public:
  DWORD m_lOsError = 0;
  int m_errno = 0;
};

class CFileEx {
 public:
  enum : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyWrite = 0x0020,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeBinary = 0x8000,
  };

  CFileEx() = default;
  ~CFileEx() { Close(); }
  CFileEx(const CFileEx&) = delete;
  CFileEx& operator=(const CFileEx&) = delete;

  // Nonzero on success. |path| is a Windows-form path (see winport/Path.h). With modeCreate the
  // file is created, and emptied unless modeNoTruncate is given. Only a regular file opens: a
  // folder, FIFO or device fails at once with ERROR_ACCESS_DENIED (never waits for a reader).
  int Open(const wchar_t* path, unsigned flags, CFileExException* error = nullptr, int reserved = 0);
  // Writes all |bytes|; false on a short or failed write.
  bool Write(const void* data, size_t bytes);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
