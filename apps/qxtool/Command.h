// The rules qxtool's commands share besides the command line (BaseCore/CommandLine.h): the exit
// codes of the tool and the bounded reading of inputs. Each command lives in a file of its own and
// registers itself with QX_COMMAND; it parses its words with qxtool::Args, reports errors with
// Fail or UsageError (one "qxtool: " prefix) and returns one of the exit codes below; its help
// ends with its own lines of the exit code table (PrintExitCodes).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"

namespace qxtool {

using qxcli::Fail;
using qxcli::Option;
using qxcli::UsageError;

// The exit codes of every command (the table of "qxtool --help", docs/command-line.md).
enum ExitCode : int {
  kExitOk = qxcli::kExitOk,               // done
  kExitUnreadable = qxcli::kExitFailure,  // an input could not be read: missing, a folder, a FIFO or device, too large
  kExitUsage = qxcli::kExitUsage,         // bad or missing arguments
  kExitInvalid = 3,     // the input was read but is invalid, or was checked and rejected
  kExitNotFound = 4,    // what was asked for is not there: a game id, a folder, a key, an install
  kExitWriteFailed = 5, // an output could not be written
  kExitIoError = kExitUnreadable,
};

// Prints the exit code table; |codes| picks the rows a command uses (all when empty).
void PrintExitCodes(FILE* out, const std::vector<int>& codes = {});

// A command's words parsed by the shared rules, where "--json" (JSON output) is accepted by every
// command.
class Args : public qxcli::Args {
 public:
  [[nodiscard]] bool Parse(const std::vector<std::string>& words, std::vector<Option> options, std::string* error) {
    options.push_back({"json", 0});
    return qxcli::Args::Parse(words, options, error);
  }
  bool Json() const { return Has("json"); }
};

// Every file qxtool reads is refused above this size (the profile functions' own limit).
constexpr size_t kMaxInputBytes = 64u << 20;

// Reads the whole input |path| ("-" for standard input; a Windows-form or native path). What is
// not a regular file (a folder, a FIFO, a device) and a file over kMaxInputBytes are refused at
// once, without waiting on them. False with the reason printed ("qxtool: PATH: ...").
bool ReadInput(const std::string& path, std::string* bytes);

// An input that a library function reads by its path: checked like ReadInput, standard input
// ("-") copied into a private temporary file first. The temporary file goes with the object.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // False with the reason printed when |path| cannot be read.
  bool Open(const std::string& path);
  // The path to hand to the library (UTF-8), and the bytes it held when it was checked.
  const std::string& path() const { return path_; }
  const std::string& bytes() const { return bytes_; }
  // The input as messages name it: the path given, or "standard input" for "-".
  const std::string& name() const { return name_; }

 private:
  std::string path_;
  std::string name_;
  std::string bytes_;
  std::string temporary_;
};

}  // namespace qxtool

