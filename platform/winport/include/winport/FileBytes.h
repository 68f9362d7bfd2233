// Small file helpers over native paths: read a whole file within a size bound, replace a file
// atomically.
//
// The readers never block on what is not a file: a FIFO, a device, a socket or a directory given
// where a file is expected is refused at once (it is checked before it is opened, opened without
// blocking, and checked again on the descriptor). Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace winport {
namespace fileio {

enum class ReadStatus {
  kOk,
  kNotFound,   // no such file (or a folder on the way is missing)
  kNotAFile,   // a FIFO, device, socket or directory
  kTooLarge,   // more than the limit
  kError,      // any other failure of open or read (rights, I/O)
};

struct ReadResult {
  ReadStatus status = ReadStatus::kError;
  int error = 0;        // the errno behind kNotFound and kError
  uint32_t type = 0;    // the st_mode file type behind kNotAFile
  uint64_t limit = 0;   // the limit behind kTooLarge
  bool ok() const { return status == ReadStatus::kOk; }
  // The reason in plain words: "no such file", "a FIFO, not a regular file", "larger than the
  // limit of 1048576 bytes", or the system's text for the error. Empty when ok.
  std::string Message() const;
};

// Reads the whole regular file |native| into |out|. A file of more than |limit| bytes is refused
// (kTooLarge), never cut; |out| is empty after any failure.
[[nodiscard]] ReadResult ReadRegularFile(const std::string& native, size_t limit, std::string* out);

// Reads at most the first |limit| bytes of the regular file |native| (files of the system whose
// size is not known before reading, like those of /proc); false when it cannot be read or is not
// a regular file.
bool ReadAll(const std::string& native, std::string* out, size_t limit = 64u << 20);

// Writes through a temporary file beside |native|, fsync and rename.
bool WriteAtomically(const std::string& native, const std::string& bytes);

}  // namespace fileio
}  // namespace winport
