// qxtool's conventions, the same for every command, and its commands over single files (ini,
// version, lnk, updateini), run as a real child process inside a sandbox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "testsupport/TempDir.h"

namespace {

using tooltest::RunTool;
using tooltest::ToolResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Serves the trace messages only. Arguments are not quoted, so one holding a space looks like two.
std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// The commands the top-level help lists ("  name  summary" lines under "commands:"), so that a
// command added later is held to the same conventions without a second list to keep.
std::vector<std::string> ListedCommands(const std::string& help) {
  std::vector<std::string> names;
  size_t at = help.find("commands:\n");
  // An empty result does not let the conventions test pass with nothing checked: its search for
  // the known names fails for each of them.
  if (at == std::string::npos) return names;
  // 10 is the length of "commands:\n", so the scan starts at the first listed line.
  at += 10;
  // The list ends at the first line that is not indented by two spaces.
  while (at < help.size() && help.compare(at, 2, "  ") == 0) {
    const size_t end = help.find('\n', at);
    // The length drops the two spaces of indent: "  ini  summary" becomes "ini  summary", and the
    // cut at the first space leaves "ini". A last line without a line break runs to the end of the
    // text.
    const std::string line = help.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    names.push_back(line.substr(0, line.find(' ')));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

// Takes the list of commands from the tool's own help and holds each one to the same rules: help
// goes to standard output with exit code 0, a usage error goes to standard error with exit code 2
// and the prefix "qxtool: <command>: ".
TEST(QxtoolConventions, EveryCommandHasHelpTheExitCodeTableAndOneErrorPrefix) {
  const ToolResult top = RunTool({"--help"});
  EXPECT_EQ(0, top.exit_code);
  for (const char* row : {"0  done", "1  an input could not be read", "2  bad or missing arguments",
                          "3  the input is invalid", "4  what was asked for is not there", "5  an output"}) {
    EXPECT_TRUE(Has(top.out, row)) << row;
  }
  EXPECT_EQ(top.out, RunTool({"-h"}).out);
  EXPECT_EQ(top.out, RunTool({"help"}).out);
  const ToolResult version = RunTool({"--version"});
  EXPECT_EQ(0, version.exit_code);
  // rfind with position 0 can match at the start only, so a result of 0 means "begins with". The
  // other prefix checks in these tests work the same way.
  EXPECT_EQ(0u, version.out.rfind("qxtool ", 0));

  const std::vector<std::string> commands = ListedCommands(top.out);
  // Guards the parsing of the help: if ListedCommands found too little, the loop below would
  // quietly check fewer commands. New commands need no entry here.
  for (const char* known : {"check-path", "gamelist", "ini", "install-demo", "lnk", "scan", "search", "updateini",
                            "updatelist", "version"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), known), commands.end()) << known << " is listed";
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const ToolResult help = RunTool({"help", command});
    EXPECT_EQ(0, help.exit_code);
    EXPECT_TRUE(Has(help.out, std::string("usage: qxtool ") + command));
    EXPECT_TRUE(Has(help.out, "exit codes:"));
    EXPECT_TRUE(help.err.empty());
    // -h and --help anywhere before "--" give the same text.
    EXPECT_EQ(help.out, RunTool({command, "--help"}).out);
    // The operand "x" comes first, yet the help is still what is printed, with the same text as
    // for "help <command>".
    EXPECT_EQ(help.out, RunTool({command, "x", "-h"}).out);
    EXPECT_EQ(version.out, RunTool({command, "--version"}).out);
    const ToolResult bad = RunTool({command, "--no-such-option"});
    EXPECT_EQ(2, bad.exit_code);
    EXPECT_EQ(0u, bad.err.rfind(std::string("qxtool: ") + command + ": unknown option --no-such-option", 0))
        << bad.err;
    // Nothing may reach standard output on a usage error, so a script that reads it never takes a
    // message for a result.
    EXPECT_TRUE(bad.out.empty());
    EXPECT_EQ(2, RunTool({command, "--json=yes"}).exit_code) << "a flag takes no value";
  }
  // The last two rows name a file "f" that the test never creates. The expected code is 2 and not
  // 1, so the arguments have to be judged before any input is opened.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } usage_rows[] = {
      {{}, "usage: qxtool"},
      {{"nosuch"}, "qxtool: unknown command \"nosuch\""},
      {{"help", "nosuch"}, "qxtool: unknown command \"nosuch\""},
      {{"search", "--id"}, "qxtool: search: --id needs a value"},
      {{"search", "--gamelist", "f", "--id", "x7"}, "qxtool: search: --id needs a nonzero game client id"},
      {{"check-path", "--gamelist=f", "--id=7"}, "qxtool: check-path: one DIR is required"},
  };
  for (const auto& row : usage_rows) {
    SCOPED_TRACE(Join(row.args));
    const ToolResult r = RunTool(row.args);
    EXPECT_EQ(2, r.exit_code);
    EXPECT_TRUE(Has(r.err, row.err)) << r.err;
  }
}

// The key itself is called "--k", so it can be named only behind "--". The first run sets the
// reference output, and the other orders of the same arguments must give exactly that.
TEST(QxtoolConventions, OptionFormsAndTheEndOfOptionsMeanTheSame) {
  qxtest::Sandbox sandbox;
  const std::string ini = sandbox.Sub("a.ini");
  ASSERT_TRUE(qxtest::WriteFile(ini, "[s]\r\n--k=v\r\n"));
  const ToolResult plain = RunTool({"ini", "get", "--json", ini, "s", "--", "--k"});
  EXPECT_EQ(0, plain.exit_code) << plain.err;
  EXPECT_EQ("{\"value\":\"v\"}\n", plain.out);
  // --json after the operands, and "--" before one that looks like an option.
  EXPECT_EQ(plain.out, RunTool({"ini", "get", ini, "s", "--json", "--", "--k"}).out);
  // Before the command too.
  EXPECT_EQ(plain.out, RunTool({"--json", "ini", "get", ini, "s", "--", "--k"}).out);
  const ToolResult compare = RunTool({"--json", "version", "compare", "1.0.0", "1.0.1"});
  EXPECT_EQ(0, compare.exit_code) << compare.err;
  EXPECT_EQ(0u, compare.out.rfind("{\"order\":-1", 0)) << compare.out;
  // Before the command is known, "f" could be the option's value or the command itself. The tool
  // refuses the separated form there and asks for --name=value.
  const ToolResult valued = RunTool({"--gamelist", "f", "scan"});
  EXPECT_EQ(2, valued.exit_code);
  EXPECT_TRUE(Has(valued.err, "an option before the command takes its value as --name=value")) << valued.err;
  // Without "--" the key is taken for an option, which is a usage error.
  EXPECT_EQ(2, RunTool({"ini", "get", ini, "s", "--k"}).exit_code);
  // Help is not looked for after "--".
  const ToolResult after = RunTool({"version", "check", "--", "--help"});
  // Behind "--" the text "--help" is an operand, so it is checked as a version: it has a single
  // part and is rejected as invalid input with 3, where help would have ended with 0.
  EXPECT_EQ(3, after.exit_code);
  EXPECT_EQ(0u, after.out.rfind("invalid: it has 1 part;", 0)) << after.out;
}

// Every command that reads "-" names it "standard input" in its messages.
TEST(QxtoolConventions, StandardInputIsNamedAsSuch) {
  const std::vector<std::string> commands[] = {
      {"lnk", "read", "-"},
      {"ini", "get", "-", "s", "k"},
      {"gamelist", "read", "-"},
      {"gamelist", "convert", "-"},
      {"updatelist", "parse", "-"},
      {"check-path", "--gamelist", "-", "--id", "1", "C:\\x"},
  };
  // The second argument of RunTool is what the child finds on its standard input. The line is no
  // valid input for any of these commands, so each must fail; the test fixes only the name in the
  // message, not the exact code.
  for (const auto& args : commands) {
    SCOPED_TRACE(Join(args));
    const ToolResult r = RunTool(args, "not what is asked for\n");
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(0u, r.err.rfind("qxtool: standard input: ", 0)) << r.err;
  }
}

// Every input is tried with every command, 5 * 11 = 55 runs, so that a command that opens its file
// in its own way is noticed. Each run must end with code 1, name the path first and print nothing
// to standard output.
TEST(QxtoolConventions, FileInputsThatWouldHangOrAreTooLargeAreRefusedAtOnce) {
  qxtest::Sandbox sandbox;
  const std::string fifo = sandbox.Sub("fifo");
  // Opening a FIFO for reading normally waits until a writer appears. Nobody writes here, so a
  // command that opened it without a look at its type would hang the whole test.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string big = sandbox.Sub("big.ini");
  ASSERT_TRUE(qxtest::WriteFile(big, "[g]\r\nId=1\r\n"));
  // 64 << 20 is 67108864 bytes, and the one added puts the file just past the limit. truncate
  // lengthens it without writing the data, and its start is a proper ini section, so only the size
  // can be the reason for the refusal.
  ASSERT_EQ(0, truncate(big.c_str(), (64 << 20) + 1));
  const std::string game = sandbox.Sub("game");
  ASSERT_EQ(0, mkdir(game.c_str(), 0700));
  // updateini takes a folder and finds the file in it by itself, so the FIFO has to wait there
  // under the name update.ini.
  ASSERT_EQ(0, mkfifo((game + "/update.ini").c_str(), 0600));
  const struct {
    std::string file;
    const char* reason;
  } inputs[] = {
      {fifo, "a FIFO, not a regular file"},
      {sandbox.root(), "a directory, not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {big, "larger than 64 MiB"},
      {sandbox.Sub("missing"), "no such file"},
  };
  for (const auto& input : inputs) {
    const std::vector<std::string> commands[] = {
        {"gamelist", "read", input.file},
        {"gamelist", "read", "--older", input.file},
        {"gamelist", "convert", input.file},
        {"check-path", "--gamelist", input.file, "--id", "1", "C:\\x"},
        {"search", "--gamelist", input.file, "--id", "1"},
        {"scan", "--gamelist", input.file},
        {"updatelist", "parse", input.file},
        {"updatelist", "fetch", "--gamelist", input.file, "--id", "1"},
        {"lnk", "read", input.file},
        {"ini", "get", input.file, "s", "k"},
        {"ini", "delete", input.file, "s"},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(Join(args));
      const ToolResult r = RunTool(args);
      EXPECT_EQ(1, r.exit_code);
      EXPECT_EQ(0u, r.err.rfind("qxtool: " + input.file + ": ", 0)) << r.err;
      EXPECT_TRUE(Has(r.err, input.reason)) << r.err;
      EXPECT_TRUE(r.out.empty());
    }
  }
  const ToolResult r = RunTool({"updateini", "show", game});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_TRUE(Has(r.err, "update.ini: a FIFO")) << r.err;
  // Writing over something that is not a file is refused before the write waits on it.
  EXPECT_EQ(1, RunTool({"ini", "set", fifo, "s", "k", "v"}).exit_code);
}

// The rows are one sequence over one file and their order matters: 99 is read back after it was
// set, and section 101 is deleted once with success and once more to get "no section". Keys are
// found without regard to case, as "installpath" shows.
TEST(QxtoolIni, GetSetAndDeleteThroughTheProfileFunctions) {
  qxtest::Sandbox sandbox;
  const std::string file = sandbox.Sub("GameSettings.ini");
  ASSERT_TRUE(qxtest::WriteFile(file, "[101]\r\nInstallPath=D:\\Games\\A\r\n[102]\r\nLastRunTime=1\r\n"));
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    const char* err;
  } rows[] = {
      {{"get", file, "101", "installpath"}, 0, "D:\\Games\\A\n", ""},
      {{"get", "--json", file, "101", "InstallPath"}, 0, "{\"value\":\"D:\\\\Games\\\\A\"}\n", ""},
      {{"get", file, "102"}, 0, "LastRunTime\n", ""},
      {{"get", file, "101", "Missing"}, 4, "", "no key \"Missing\" in [101]"},
      {{"get", file, "103"}, 4, "", "no section [103]"},
      {{"set", file, "102", "LastRunTime", "99"}, 0, "", ""},
      {{"set", file, "103", "InstallPath", "E:\\B"}, 0, "", ""},
      {{"set", file, "103", "K", "a\nb"}, 5, "", "cannot write: a name or value holds a line break"},
      {{"set", sandbox.Sub("nofolder/x.ini"), "s", "k", "v"}, 5, "", "the folder does not exist"},
      {{"get", file, "102", "LastRunTime"}, 0, "99\n", ""},
      {{"delete", file, "102", "Missing"}, 4, "", "no key \"Missing\" in [102]"},
      {{"delete", file, "102", "LastRunTime"}, 0, "", ""},
      {{"delete", file, "101"}, 0, "", ""},
      {{"delete", file, "101"}, 4, "", "no section [101]"},
      {{"get", file, "103", "InstallPath"}, 0, "E:\\B\n", ""},
      {{"set", file, "a"}, 2, "", "set takes FILE SECTION KEY VALUE"},
      {{"frob", file}, 2, "", "unknown subcommand frob"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {"ini"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(Join(args));
    const ToolResult r = RunTool(args);
    EXPECT_EQ(row.exit_code, r.exit_code) << r.err;
    EXPECT_EQ(row.out, r.out);
    // An empty expected text is contained in everything, so for the rows that succeed this line
    // checks nothing; their exit code and output do.
    EXPECT_TRUE(Has(r.err, row.err)) << r.err;
  }
  // Deleting the last key leaves the header [102] in place, whereas deleting a section takes its
  // header too, so 101 is gone. The refused value with a line break has left no key "K" behind.
  EXPECT_EQ("[102]\r\n[103]\r\nInstallPath=E:\\B\r\n", qxtest::ReadFile(file));
  // Standard input for reading only.
  const ToolResult piped = RunTool({"ini", "get", "-", "103", "InstallPath"}, qxtest::ReadFile(file));
  EXPECT_EQ(0, piped.exit_code) << piped.err;
  EXPECT_EQ("E:\\B\n", piped.out);
  EXPECT_EQ(2, RunTool({"ini", "set", "-", "s", "k", "v"}).exit_code);
  EXPECT_EQ(2, RunTool({"ini", "delete", "-", "s"}).exit_code);
}

// A version has three or four parts of 0 to 65535 each, and a missing fourth part counts as 0, so
// 1.2.3 comes before 1.2.3.1. Parts are compared as numbers: 1.10.0 is above 1.9.9. Two parts, a
// letter, 65536 or an empty text give code 3 and no output.
TEST(QxtoolVersion, CompareOrdersByTheLibrarysVersionKey) {
  const struct {
    std::string a, b;
    int exit_code;
    std::string out;
  } rows[] = {
      {"1.2.3", "1.2.3", 0, "0\n"},
      {"1.2.3", "1.2.4", 0, "-1\n"},
      {"1.10.0", "1.9.9", 0, "1\n"},
      {"1.2.3", "1.2.3.1", 0, "-1\n"},
      {"40000.0.0", "1.0.0", 0, "1\n"},  // a major part with the top bit of the key
      {"65535.65535.65535.65535", "0.0.0", 0, "1\n"},
      {"0.0.0", "0.0.1", 0, "-1\n"},
      {"1.2", "1.0.0", 3, ""},
      {"1.0.0", "1.0.x", 3, ""},
      {"1.0.65536", "1.0.0", 3, ""},
      {"", "1.0.0", 3, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.a + " vs " + row.b);
    const ToolResult r = RunTool({"version", "compare", row.a, row.b});
    EXPECT_EQ(row.exit_code, r.exit_code) << r.err;
    EXPECT_EQ(row.out, r.out);
    EXPECT_EQ(row.exit_code != 0, Has(r.err, "is not a version")) << r.err;
  }
  // The key holds 16 bits for each part, the major part on top: 40000 is 0x9c40 and 1 is 0x0001.
  // The first key has its highest bit set, so it must be compared as unsigned or it would come out
  // below the second.
  EXPECT_EQ("{\"order\":1,\"a\":\"0x9c40000000000000\",\"b\":\"0x0001000000000000\"}\n",
            RunTool({"version", "compare", "--json", "40000.0.0", "1.0.0"}).out);
}

// A missing folder is an error with code 4 and must still be missing afterwards. A folder that
// exists but can't take the shortcut gives code 5, with the full path of the shortcut in the
// message.
TEST(QxtoolLnk, CreateNeverMakesTheFolderAndNamesThePathOfEveryWriteError) {
  qxtest::Sandbox sandbox;
  const std::string missing = sandbox.Sub("folders/nowhere");
  ToolResult r = RunTool({"lnk", "create", missing, "G", "C:\\G\\g.exe"});
  EXPECT_EQ(4, r.exit_code);
  EXPECT_TRUE(Has(r.err, "qxtool: " + missing + ": No such file or directory")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string desk = sandbox.Sub("desk");
  ASSERT_TRUE(qxtest::MakeDirs(desk + "/G.lnk"));  // a folder where the shortcut would go
  r = RunTool({"lnk", "create", desk, "G", "C:\\G\\g.exe"});
  EXPECT_EQ(5, r.exit_code);
  EXPECT_TRUE(Has(r.err, "qxtool: " + desk + "/G.lnk: cannot write the shortcut: ")) << r.err;
  // The system's own reason has to reach the user, so the error must be picked up before something
  // else overwrites it.
  EXPECT_FALSE(Has(r.err, "unknown cause")) << r.err;

  // The name becomes a file name inside the folder. A separator, ".." or an empty name would point
  // elsewhere or nowhere, and is refused as a bad argument.
  for (const char* name : {"a/b", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(2, RunTool({"lnk", "create", desk, name, "C:\\G\\g.exe"}).exit_code);
  }
  r = RunTool({"lnk", "create", "--json", desk, "H", "C:\\G\\g.exe"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_TRUE(Has(r.out, "H.lnk")) << r.out;
  // A folder of this system gives the shortcut's path in this system's form.
  r = RunTool({"lnk", "create", desk, "I", "C:\\G\\g.exe"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(desk + "/I.lnk\n", r.out);
  // Not a shortcut: read, but rejected.
  ASSERT_TRUE(qxtest::WriteFile(desk + "/junk.lnk", "not a link"));
  r = RunTool({"lnk", "read", desk + "/junk.lnk"});
  EXPECT_EQ(3, r.exit_code);
  EXPECT_TRUE(Has(r.err, "junk.lnk: not a shortcut")) << r.err;
}

// Both ways to write a folder are accepted, the path on this system and the drive form. The
// sandbox's "drives/c:" stands for "C:\", so the two Empty rows mean the same folder, while Q: has
// nothing behind it. The message repeats the folder exactly as it was given.
TEST(QxtoolUpdateIni, AMissingFolderOrFileIsNotFound) {
  qxtest::Sandbox sandbox;
  const std::string empty = sandbox.Sub("drives/c:/Empty");
  ASSERT_TRUE(qxtest::MakeDirs(empty));
  const struct {
    std::string dir;
    const char* err;
  } rows[] = {
      {sandbox.Sub("drives/c:/Nowhere"), "no such folder"},
      {"C:\\Nowhere", "no such folder"},
      {"Q:\\Unmapped", "no such folder"},
      {empty, "holds no update.ini"},
      {"C:\\Empty", "holds no update.ini"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dir);
    const ToolResult r = RunTool({"updateini", "show", row.dir});
    EXPECT_EQ(4, r.exit_code);
    EXPECT_TRUE(Has(r.err, "qxtool: " + row.dir + ": " + row.err)) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
