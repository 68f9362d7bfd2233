#include "BaseCore/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

namespace qxcli {
namespace {

const char* g_program = "program";
const char* g_version = "";

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// True when |words| holds |a| or |b| before a "--".
bool AsksFor(const std::vector<std::string>& words, const char* a, const char* b) {
  for (const std::string& word : words) {
    if (word == "--") return false;
    if (word == a || word == b) return true;
  }
  return false;
}

}  // namespace

void SetProgram(const char* name, const char* version) {
  g_program = name;
  g_version = version;
}

const char* ProgramName() { return g_program; }

void PrintVersion() { std::printf("%s %s\n", g_program, g_version); }

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", g_program, message.c_str());
  return code;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n(\"%s --help\" describes the options)\n", g_program, message.c_str(), g_program);
  return kExitUsage;
}

int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "%s: %s: %s\n(\"%s help %s\" describes the command)\n", g_program, command, message.c_str(),
               g_program, command);
  return kExitUsage;
}

bool ParseUnsigned(std::string_view text, uint64_t min, uint64_t max, uint64_t* out, bool hex) {
  int base = 10;
  if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // from_chars takes no sign, but a lone "-" must not slip through as part of another form.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out) {
  if (text.empty() || text[0] == '+') return false;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  *out = v;
  return true;
}

std::string NotANumber(const std::string& text, long long min, unsigned long long max) {
  return "\"" + text + "\" is not a number from " + std::to_string(min) + " to " + std::to_string(max);
}

bool Args::Parse(const std::vector<std::string>& words, const std::vector<Option>& options, std::string* error) {
  values_.clear();
  arity_.clear();
  operands_.clear();
  given_.clear();
  bool options_done = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // No option is named by a digit: "-5" is a (negative) number.
    if (options_done || w.size() < 2 || w[0] != '-' || (w[1] >= '0' && w[1] <= '9')) {
      operands_.push_back(w);
      continue;
    }
    if (w == "--") {
      options_done = true;
      continue;
    }
    const bool long_form = w[1] == '-';
    const size_t eq = long_form ? w.find('=') : std::string::npos;
    const std::string name = w.substr(long_form ? 2 : 1, eq == std::string::npos ? std::string::npos : eq - 2);
    const std::string shown = (long_form ? "--" : "-") + name;
    int values = -1;
    if (name == "help" || name == "h" || name == "version") values = 0;
    for (const Option& o : options) {
      if (name == o.name) values = o.values;
    }
    // A one-letter option has one dash, a longer one two.
    if (values < 0 || long_form != (name.size() > 1)) {
      *error = "unknown option " + w.substr(0, eq);
      return false;
    }
    std::vector<std::string>& taken = values_[name];
    arity_[name] = values;
    given_.push_back(shown);
    if (values == 0) {
      if (eq != std::string::npos) {
        *error = shown + " takes no value";
        return false;
      }
      continue;
    }
    int left = values;
    if (eq != std::string::npos) {
      taken.push_back(w.substr(eq + 1));
      --left;
    }
    for (; left > 0; --left) {
      if (i + 1 >= words.size()) {
        *error = shown + (values == 1 ? " needs a value" : " needs " + std::to_string(values) + " values");
        return false;
      }
      taken.push_back(words[++i]);
    }
  }
  return true;
}

const std::string& Args::Value(const std::string& name) const {
  static const std::string empty;
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return empty;
  // The first word of the last time it was given.
  return it->second[it->second.size() - static_cast<size_t>(arity_.at(name))];
}

const std::vector<std::string>& Args::Values(const std::string& name) const {
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

std::string Args::NumberError(const std::string& name, const std::string& text, long long min,
                              unsigned long long max) {
  return std::string(name.size() > 1 ? "--" : "-") + name + ": " + NotANumber(text, min, max);
}

bool AnswersHelpOrVersion(const Args& args, void (*help)(FILE* out)) {
  if (args.Has("help") || args.Has("h")) {
    help(stdout);
    return true;
  }
  if (args.Has("version")) {
    PrintVersion();
    return true;
  }
  return false;
}

int ParseProgram(int argc, char** argv, const std::vector<Option>& options, void (*help)(FILE* out), Args* args,
                 size_t max_operands) {
  std::string error;
  if (!args->Parse(std::vector<std::string>(argv + 1, argv + argc), options, &error)) return UsageError(error);
  if (AnswersHelpOrVersion(*args, help)) return kExitOk;
  if (args->Operands().size() > max_operands) {
    return UsageError("unexpected argument " + args->Operands()[max_operands]);
  }
  return kGoOn;
}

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

void PrintCommandList(FILE* out, int width) {
  for (const Command& c : Commands()) std::fprintf(out, "  %-*s %s\n", width, c.name, c.summary);
}

int RunCommands(int argc, char** argv, void (*usage)(FILE* out), int exception_code) {
  if (argc < 2) {
    Fail(kExitUsage, "no command given");
    std::fputc('\n', stderr);
    usage(stderr);
    return kExitUsage;
  }
  // The command is the first word that is not an option; the options before it go with its words.
  int at = 1;
  while (at < argc && argv[at][0] == '-' && std::strcmp(argv[at], "--") != 0 && std::strcmp(argv[at], "-") != 0) ++at;
  if (at == argc) at = 1;  // only options: "--help", "--version", or a usage error below
  const std::string name = argv[at];
  std::vector<std::string> words(argv + 1, argv + at);
  words.insert(words.end(), argv + at + 1, argv + argc);
  if (at > 1 && !FindCommand(name)) {
    return Fail(kExitUsage,
                "unknown command \"" + name + "\"; an option before the command takes its value as --name=value");
  }
  if (name == "--help" || name == "-h" || (name == "help" && words.empty())) {
    usage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    PrintVersion();
    return kExitOk;
  }
  if (name == "help") {
    const Command* c = FindCommand(words[0]);
    if (!c || words.size() > 1) {
      Fail(kExitUsage, c ? "help takes one command" : "unknown command \"" + words[0] + "\"");
      usage(stderr);
      return kExitUsage;
    }
    c->help(stdout);
    return kExitOk;
  }
  const Command* c = FindCommand(name);
  if (!c && name[0] == '-') {
    return Fail(kExitUsage, "no command given: write " + std::string(g_program) + " COMMAND [options] [arguments]");
  }
  if (!c) {
    Fail(kExitUsage, "unknown command \"" + name + "\"");
    std::fputc('\n', stderr);
    usage(stderr);
    return kExitUsage;
  }
  if (AsksFor(words, "-h", "--help")) {
    c->help(stdout);
    return kExitOk;
  }
  if (AsksFor(words, "--version", "--version")) {
    PrintVersion();
    return kExitOk;
  }
  try {
    return c->run(words);
  } catch (const std::exception& e) {
    return Fail(exception_code, std::string(c->name) + ": " + e.what());
  }
}

}  // namespace qxcli
