// The subcommands of qxtool and the rules they share. Each command lives in a file of its own and
// registers itself:
//
//   static int RunFoo(const std::vector<std::string>& args);   // the words after "foo"
//   static void HelpFoo(FILE* out);
//   QXTOOL_COMMAND(foo, "one-line summary", RunFoo, HelpFoo);
//
// main() handles "-h"/"--help" (before a "--") for every command, so a command's run function
// never sees them. A command parses its words with qxtool::Args, reports errors with Fail or
// UsageError (one "qxtool: " prefix) and returns one of the exit codes below; its help ends
// with its own lines of the exit code table (ExitCodeLines).
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qxtool {

// The exit codes of every command (the table of "qxtool --help" and README).
enum ExitCode : int {
  kExitOk = 0,          // done
  kExitUnreadable = 1,  // an input could not be read: missing, a folder, a FIFO or device, too large
  kExitUsage = 2,       // bad or missing arguments
  kExitInvalid = 3,     // the input was read but is invalid, or was checked and rejected
  kExitNotFound = 4,    // what was asked for is not there: a game id, a folder, a key, an install
  kExitWriteFailed = 5, // an output could not be written
  kExitIoError = kExitUnreadable,
};

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
  void (*help)(FILE* out);
};

// Registers |command|; called by QXTOOL_COMMAND before main runs.
bool RegisterCommand(const Command& command);
// The registered commands in name order.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// Prints the exit code table; |codes| picks the rows a command uses (all when empty).
void PrintExitCodes(FILE* out, const std::vector<int>& codes = {});

// The options a command accepts, besides "--json" which every command accepts.
struct Option {
  const char* name;  // without dashes: "gamelist"
  bool takes_value;
};

// A command's words parsed by the shared rules: options may stand anywhere before "--" and after
// it every word is an operand; "--name=value" and "--name value" are the same; a lone "-" is an
// operand (standard input where a file is read); "--json" is accepted by every command.
class Args {
 public:
  // False with |error| set for an unknown option, a value missing or given to a flag.
  bool Parse(const std::vector<std::string>& words, const std::vector<Option>& options, std::string* error);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The last value given for |name|; "" when it was not given.
  const std::string& Value(const std::string& name) const;
  bool Json() const { return Has("json"); }
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

// Prints "qxtool: <message>" on standard error and returns |code|.
int Fail(int code, const std::string& message);
// Prints "qxtool: <command>: <message>" and a pointer to the command's help on standard error;
// returns kExitUsage.
int UsageError(const char* command, const std::string& message);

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

#define QXTOOL_COMMAND(name, summary, run, help) \
  static const bool qxtool_registered_##name = ::qxtool::RegisterCommand({#name, summary, run, help})
