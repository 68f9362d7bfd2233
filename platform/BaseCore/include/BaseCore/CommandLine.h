// The command line of every program of the platform: options, numbers, the messages of a usage
// error, the shared exit codes, and the registry and dispatch of programs made of commands
// ("qxtool scan ...", "qxmain games ..."). docs/command-line.md describes the rules for users.
//
// The rules, the same in every program:
//   - "--name=value" and "--name value" are the same; a one-letter option is written "-n value";
//   - options may stand anywhere before "--"; after it every word is an operand;
//   - a lone "-" is an operand (standard input where a file is read), and so is a word of a dash
//     and a digit ("-5");
//   - "--help" (or "-h") and "--version" are known to every program and every command;
//   - every message starts with "<program>: ", then "<command>: " for a command's;
//   - exit status 0 when done, 1 when the work failed, 2 for a usage error (which always says what
//     is wrong); a program's own codes from 3 up.
//
// Threads: SetProgram and the registration of commands happen before main's work starts (the
// registry is filled by static initialisers); everything else may be called from the main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qxcli {

// The exit codes every program shares. A program's own codes start at kExitProgramCodes.
enum ExitCode : int {
  kExitOk = 0,       // done
  kExitFailure = 1,  // the work could not be done (the program's help says which failures)
  kExitUsage = 2,    // bad or missing arguments; a message on standard error says which
  kExitProgramCodes = 3,
};

// Names the program for every message and "--version": call it first in main.
void SetProgram(const char* name, const char* version);
const char* ProgramName();
// Prints "<program> <version>" on standard output.
void PrintVersion();

// Prints "<program>: <message>" on standard error and returns |code|.
int Fail(int code, const std::string& message);
// Prints "<program>: <message>" and where the options are described on standard error; returns
// kExitUsage.
int UsageError(const std::string& message);
// The same for a command: "<program>: <command>: <message>" and where the command is described.
int UsageError(const char* command, const std::string& message);

// Numbers: decimal digits only (no sign, blank or "+"), or "0x" and hexadecimal digits where
// |hex| allows; false for anything else and for a value outside [min, max]. |out| is written only
// on success.
[[nodiscard]] bool ParseUnsigned(std::string_view text, uint64_t min, uint64_t max, uint64_t* out, bool hex = false);
// A "-" may lead.
[[nodiscard]] bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out);

template <class T>
[[nodiscard]] bool ParseNumber(std::string_view text, T* out, T min = std::numeric_limits<T>::min(),
                               T max = std::numeric_limits<T>::max(), bool hex = false) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::is_signed_v<T>) {
    int64_t v = 0;
    if (hex || !ParseSigned(text, min, max, &v)) return false;
    *out = static_cast<T>(v);
  } else {
    uint64_t v = 0;
    if (!ParseUnsigned(text, min, max, &v, hex)) return false;
    *out = static_cast<T>(v);
  }
  return true;
}

// An option a program or command accepts. |name| without dashes: one letter is written "-n",
// longer names "--name". |values|: how many words follow it (0: a flag; "--name=value" gives the
// first of them).
struct Option {
  const char* name;
  int values = 0;
};

// The words of a command line parsed by the rules above. "help" ("-h") and "version" are known
// besides the options given.
class Args {
 public:
  // False with |error| set ("unknown option --x", "--x needs a value", "--x takes no value").
  [[nodiscard]] bool Parse(const std::vector<std::string>& words, const std::vector<Option>& options,
                           std::string* error);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The last value given for |name| (the first word of it); "" when it was not given.
  const std::string& Value(const std::string& name) const;
  // Every word given for |name|, in order (an option of two values gives two words each time).
  const std::vector<std::string>& Values(const std::string& name) const;
  const std::vector<std::string>& Operands() const { return operands_; }
  // The options in the order given, with their dashes ("--uid", "-t"), one entry each time.
  const std::vector<std::string>& Given() const { return given_; }

  // The last value of |name| as a number in [min, max]; false with |error| set when it is not one
  // ("--uid: \"x\" is not a number from 0 to 4294967295"). |out| is kept when |name| is absent.
  template <class T>
  [[nodiscard]] bool Number(const std::string& name, T* out, std::string* error,
                            T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max(),
                            bool hex = false) const {
    if (!Has(name)) return true;
    if (ParseNumber(Value(name), out, min, max, hex)) return true;
    *error = NumberError(name, Value(name), static_cast<long long>(min), static_cast<unsigned long long>(max));
    return false;
  }

 private:
  static std::string NumberError(const std::string& name, const std::string& text, long long min,
                                 unsigned long long max);

  std::map<std::string, std::vector<std::string>> values_;
  std::map<std::string, int> arity_;  // how many words each option takes
  std::vector<std::string> operands_;
  std::vector<std::string> given_;
};

// The message for |text| that is no number in [min, max]: "\"x\" is not a number from 0 to 9".
std::string NotANumber(const std::string& text, long long min, unsigned long long max);

// Handles "--help" and "--version" of a program without commands: prints |help| or the version
// on standard output and returns true (the program then exits 0).
bool AnswersHelpOrVersion(const Args& args, void (*help)(FILE* out));

// What ParseProgram returns when the program goes on with its work.
constexpr int kGoOn = -1;
// Parses the command line of a program without commands into |args|: kGoOn, or the status to exit
// with at once (kExitOk after the help or the version, kExitUsage after the message of a usage
// error, including more than |max_operands| arguments).
int ParseProgram(int argc, char** argv, const std::vector<Option>& options, void (*help)(FILE* out), Args* args,
                 size_t max_operands = 0);

// A command of a program made of commands. Each lives in a file of its own and registers itself:
//
//   static int RunFoo(const std::vector<std::string>& args);   // the words after "foo"
//   static void HelpFoo(FILE* out);
//   QX_COMMAND(foo, "one-line summary", RunFoo, HelpFoo);
//
// RunCommands handles "-h"/"--help" and "--version" before a "--" for every command, so a command's
// run function never sees them.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
  void (*help)(FILE* out);
};

// Registers |command|; called by QX_COMMAND before main runs.
bool RegisterCommand(const Command& command);
// The registered commands in name order.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);
// "  name   summary" a line, the names padded to |width|.
void PrintCommandList(FILE* out, int width);

// Runs "<program> <command> [words]" with the registered commands: "--help", "-h" and "help" print
// |usage| on standard output; "help CMD" and "CMD --help" print the command's help; "--version"
// prints the version. Options may stand before the command ("qxtool --json version ..."): they go
// with its words, and take their values in the "--name=value" form there. A command that throws
// ends with |exception_code| and the exception's text.
int RunCommands(int argc, char** argv, void (*usage)(FILE* out), int exception_code);

}  // namespace qxcli

#define QX_COMMAND(name, summary, run, help) \
  static const bool qx_command_registered_##name = ::qxcli::RegisterCommand({#name, summary, run, help})
// For a command whose name is no identifier ("to-game"): |id| only names the registration.
#define QX_COMMAND_NAMED(id, name, summary, run, help) \
  static const bool qx_command_registered_##id = ::qxcli::RegisterCommand({name, summary, run, help})
