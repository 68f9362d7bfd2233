// qxtool's exit code table and the bounded reading of its inputs.
#include "Command.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "winport/FileBytes.h"
#include "winport/Path.h"

namespace qxtool {
namespace {

// PrintExitCodes prints in the order of these rows. A code without a row is left out of the help
// without any notice, so a new exit code needs a row here too.
const struct {
  int code;
  const char* meaning;
} kExitTable[] = {
    {kExitOk, "done"},
    {kExitUnreadable, "an input could not be read (missing, a folder, a FIFO or device, over 64 MiB)"},
    {kExitUsage, "bad or missing arguments"},
    {kExitInvalid, "the input is invalid, or was checked and rejected"},
    {kExitNotFound, "what was asked for is not there (a game id, a folder, a key, an install)"},
    {kExitWriteFailed, "an output could not be written"},
};

// Reads standard input to its end, refusing more than kMaxInputBytes. False with |error| set.
bool ReadBounded(int fd, std::string* out, std::string* error) {
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data has arrived. That is no failure, so the read
    // is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // The size is tested before the append, so the string never grows past the limit. Exactly
    // 67108864 bytes are accepted and one more is refused.
    if (out->size() + static_cast<size_t>(n) > kMaxInputBytes) {
      *error = "larger than 64 MiB";
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// The list only filters the rows: {4, 0} still prints 0 before 4.
void PrintExitCodes(FILE* out, const std::vector<int>& codes) {
  std::fprintf(out, "exit codes:\n");
  for (const auto& row : kExitTable) {
    if (!codes.empty() && std::find(codes.begin(), codes.end(), row.code) == codes.end()) continue;
    std::fprintf(out, "  %d  %s\n", row.code, row.meaning);
  }
}

bool ReadInput(const std::string& path, std::string* bytes) {
  std::string error;
  if (path == "-") {
    if (ReadBounded(STDIN_FILENO, bytes, &error)) return true;
    Fail(kExitUnreadable, "standard input: " + error);
    return false;
  }
  const std::string native = winport::path::ToNative(path);
  if (native.empty()) {
    Fail(kExitUnreadable, path + ": its drive is not mapped");
    return false;
  }
  const winport::fileio::ReadResult read = winport::fileio::ReadRegularFile(native, kMaxInputBytes, bytes);
  if (read.ok()) return true;
  Fail(kExitUnreadable,
       path + ": " + (read.status == winport::fileio::ReadStatus::kTooLarge ? "larger than 64 MiB" : read.Message()));
  return false;
}

InputFile::~InputFile() {
  // The name is empty unless Open created a temporary copy, so a file given by the user is never
  // removed.
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool InputFile::Open(const std::string& path) {
  if (!ReadInput(path, &bytes_)) return false;
  name_ = path == "-" ? "standard input" : path;
  if (path != "-") {
    path_ = path;
    return true;
  }
  // TMPDIR counts only when it is set and not empty.
  const char* tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qxtool-stdin-XXXXXX";
  // mkstemp replaces the six X characters in place, so afterwards the string holds the real path
  // of the new file.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    Fail(kExitUnreadable, "standard input: cannot make a temporary copy: " + std::string(std::strerror(errno)));
    return false;
  }
  // Recorded before the first write, so the destructor removes the file even when copying fails
  // halfway.
  temporary_ = name;
  size_t done = 0;
  while (done < bytes_.size()) {
    // write may take fewer bytes than it was offered. If the first call takes 65536 of 100000
    // bytes, the next one starts at offset 65536 with 34464 left.
    const ssize_t n = write(fd, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(kExitUnreadable, name + ": cannot write the copy of standard input: " + std::strerror(errno));
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = temporary_;
  return true;
}

}  // namespace qxtool
