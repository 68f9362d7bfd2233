// The shared rules of qxtool's commands: the registry, the option parser, error reporting and
// the bounded reading of inputs.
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

// Holds the list of commands, splits a command's words into options and operands, and reads inputs
// under one size limit. Commands register from static initialisers in other files, whose order is
// not fixed, so the list is a function-local static that is built on first use. ReadBounded and
// Args::Parse only fill an error text, while ReadInput and InputFile::Open print theirs through
// Fail, so their callers just return a code.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// PrintExitCodes prints rows in this order, whatever the order of the codes it is given. A code
// without a row here is not printed.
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
    // A signal can interrupt the read before any data arrives; that is no error, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // Tested before appending, so out never grows past the limit. Exactly 67108864 bytes still
    // pass; one more is refused.
    if (out->size() + static_cast<size_t>(n) > kMaxInputBytes) {
      *error = "larger than 64 MiB";
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// Sorting after each insertion keeps the name order whatever order the files register in. The
// result is always true and exists to initialise the static bool in QXTOOL_COMMAND. A later
// registration can move the elements, so pointers from FindCommand hold only once all commands are
// in.
bool RegisterCommand(const Command& command) {
  auto& commands = Registry();
  commands.push_back(command);
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

void PrintExitCodes(FILE* out, const std::vector<int>& codes) {
  std::fprintf(out, "exit codes:\n");
  for (const auto& row : kExitTable) {
    if (!codes.empty() && std::find(codes.begin(), codes.end(), row.code) == codes.end()) continue;
    std::fprintf(out, "  %d  %s\n", row.code, row.meaning);
  }
}

// Parse starts from empty, so an Args can be reused, but after a failure it keeps whatever was
// read before the bad word.
bool Args::Parse(const std::vector<std::string>& words, const std::vector<Option>& options, std::string* error) {
  values_.clear();
  operands_.clear();
  bool options_done = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The length test makes both "" and a lone "-" operands. After "--" every word lands here, a
    // second "--" included.
    if (options_done || w.size() < 2 || w[0] != '-') {
      operands_.push_back(w);
      continue;
    }
    if (w == "--") {
      options_done = true;
      continue;
    }
    if (w[1] != '-') {
      *error = "unknown option " + w;
      return false;
    }
    const size_t eq = w.find('=');
    // Only the first '=' splits: "--id=7" has eq 4, so the name is 2 characters from position 2
    // and the value starts at 5. "--x=a=b" gives the value "a=b".
    const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    bool takes_value = false;
    bool known = name == "json";
    for (const Option& o : options) {
      if (name == o.name) {
        known = true;
        takes_value = o.takes_value;
      }
    }
    if (!known) {
      *error = "unknown option --" + name;
      return false;
    }
    if (!takes_value) {
      if (eq != std::string::npos) {
        *error = "--" + name + " takes no value";
        return false;
      }
      // Indexing alone inserts an empty value, which is all that Has needs for a flag.
      values_[name];
    } else if (eq != std::string::npos) {
      values_[name] = w.substr(eq + 1);
    } else if (i + 1 < words.size()) {
      // The next word is taken as it stands, even with a leading dash, and the increment keeps the
      // loop from reading it again.
      values_[name] = words[++i];
    } else {
      *error = "--" + name + " needs a value";
      return false;
    }
  }
  return true;
}

const std::string& Args::Value(const std::string& name) const {
  // Static, so that the returned reference stays valid. Use Has to tell a missing option from an
  // empty value.
  static const std::string empty;
  auto it = values_.find(name);
  return it == values_.end() ? empty : it->second;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "qxtool: %s\n", message.c_str());
  return code;
}

int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "qxtool: %s: %s\n(\"qxtool help %s\" describes the command)\n", command, message.c_str(),
               command);
  return kExitUsage;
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

// temporary_ is set only once mkstemp has made the file, so a path given by the user is never
// removed here.
InputFile::~InputFile() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool InputFile::Open(const std::string& path) {
  if (!ReadInput(path, &bytes_)) return false;
  name_ = path == "-" ? "standard input" : path;
  if (path != "-") {
    path_ = path;
    return true;
  }
  const char* tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qxtool-stdin-XXXXXX";
  // mkstemp writes the final name over the X characters, which is why it gets the string's own
  // buffer.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    Fail(kExitUnreadable, "standard input: cannot make a temporary copy: " + std::string(std::strerror(errno)));
    return false;
  }
  // Recorded before the copy is written, so the destructor also removes a half-written file.
  temporary_ = name;
  size_t done = 0;
  while (done < bytes_.size()) {
    const ssize_t n = write(fd, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure too; otherwise the loop could spin without progress. A
    // short write just moves done forward.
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
