// What the programs say when something is wrong: every message names the cause and what to do,
// and wrong input is refused rather than taken. One row a case, run as the real program in a
// sandbox of its own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "QXAgent/Protocol.h"
#include "testsupport/TempDir.h"
#include "winport/Environment.h"

namespace {

using e2e::Platform;

// The agent center of the sandbox, made readable by others: every agent refuses it.
void OpenUpTheAgentCenter(qxtest::Sandbox&) {
  // The path comes from the environment helper and not from the argument, so this has to run while
  // the row's sandbox exists, as the loop below sees to.
  const std::string center = winport::env::AgentCenterDir(kQXAgentCenterName);
  qxtest::MakeDirs(center);
  // The mode is set in a call of its own because chmod is not narrowed by the umask: the folder
  // ends up as 0755 exactly, with read and search for group and others.
  chmod(center.c_str(), 0755);
}

// Each row starts one program and checks two things: its exit status, and that the expected
// fragment occurs somewhere in what it wrote.
TEST(ProgramMessages, NameTheCauseAndTheRemedy) {
  const struct {
    const char* program;
    // Only a leading "@" is replaced, so "@/nowhere" becomes the sandbox root followed by
    // "/nowhere", and "@" alone becomes the root itself.
    std::vector<std::string> args;  // "@" stands for the row's sandbox folder
    // Runs before the program starts; nullptr leaves the sandbox as it was made.
    std::function<void(qxtest::Sandbox&)> setup;
    // In these rows 2 goes with a refused command line, 3 with input qxtool finds invalid, 5 with
    // a file it cannot write, and 1 with the other failures.
    int code;
    // Matched as a substring, so it may begin or end in the middle of a message. An "@" in it
    // stands for the sandbox root here too.
    const char* said;  // in standard output or standard error
  } kRows[] = {
      {"qxmain", {"watch"}, OpenUpTheAgentCenter, 1, "is not private to this user (it must be a folder of yours"},
      {"qxmain", {"games"}, OpenUpTheAgentCenter, 1, "run: chmod 700 "},
      {"qxmain", {"games"}, nullptr, 1,
       "the service agent su_im_name_ is not running: start the service (qxservice, or systemctl --user start "
       "qxservice)"},
      {"qxservice", {"--foreground"}, OpenUpTheAgentCenter, 1,
       "qxservice: start-up failed: agent registration failed in "},
      {"qxservice", {"--foreground"},
       [](qxtest::Sandbox& s) { qxtest::WriteFile(s.Sub("documents/VarneLauncher"), "a file"); }, 1,
       "qxservice: start-up failed: cannot open the configuration database "},
      // Every usage error says what is wrong, whichever form the options take.
      {"qxmain", {"signin", "--uid=7"}, nullptr, 2, "qxmain: signin: --uid and --account are needed"},
      {"qxmain", {"signin", "--uid=7", "--account=a", "--state"}, nullptr, 2, "qxmain: signin: --state needs a value"},
      {"qxmain", {"signin", "--uid", "99999999999", "--account", "a"}, nullptr, 2,
       "qxmain: signin: --uid: \"99999999999\" is not a number from 0 to 4294967295"},
      {"qxmain", {"signin", "--uid=7", "--account=a"}, nullptr, 1, "the service agent su_im_name_ is not running"},
      {"qxmain", {"run", "101"}, nullptr, 2,
       "qxmain: run: no password digest: set the environment variable QX_PSW_MD5, or give it on standard input"},
      {"qxservice", {"--foreground", "--stop"}, nullptr, 2,
       "qxservice: --stop talks to the running service and starts none: run it without --foreground"},
      {"qxservice", {"--frobnicate"}, nullptr, 2, "qxservice: unknown option --frobnicate\n(\"qxservice --help\" describes"},
      {"qxservice", {"--stop"}, nullptr, 1, "qxservice: no running service (start one with qxservice, or systemctl"},
      {"gamestarter", {"--frobnicate"}, nullptr, 2, "gamestarter: unknown option --frobnicate\n"},
      {"gamestarter", {"-t"}, nullptr, 2, "gamestarter: -t needs a value"},
      {"gamestarter", {"--agent-dir", "@/nowhere"}, nullptr, 2,
       "no agent center \"su_center_name_\" in it; give the folder that holds the running service's center"},
      {"sampleserver", {"--root", "@", "--rule", "x"}, nullptr, 2,
       "sampleserver: --rule \"x\": a rule is \"PATH ACTION [ARGS]\" with PATH starting with \"/\""},
      {"sampleserver", {"--root", "@", "--rule", "  "}, nullptr, 2, "the rule is empty; write it as"},
      {"sampleserver", {"--root", "@", "--rule", "/a slow 1"}, nullptr, 2,
       "bad arguments for \"slow\": it takes bytes per step"},
      {"sampleserver", {"--root", "@/nowhere"}, nullptr, 2,
       "sampleserver: --root @/nowhere: no such folder; give the folder whose files are served"},
      {"sampleserver", {"--root", "@", "--rules", "@"}, nullptr, 1, ": a folder, not a rules file"},
      {"qxdemo", {"frobnicate"}, nullptr, 2, "qxdemo: frobnicate: no such demo\n"},
      {"qxtool", {"version", "check", "1.2"}, nullptr, 3, "invalid: it has 2 parts; a version is three numbers"},
      {"qxtool", {"ini", "set", "@/no/such/folder/a.ini", "S", "K", "V"}, nullptr, 5,
       "the folder does not exist or its drive is not mapped: make the folder"},
      {"qxtool", {"updatelist", "parse", "@/list.txt"},
       [](qxtest::Sandbox& s) { qxtest::WriteFile(s.Sub("list.txt"), "1.0.2 main -url:a\n1.0.1 main -url:b\n"); }, 3,
       "at byte 18 a version above the previous one was expected, but \"1.0.1\" was found"},
      {"qxtool", {"gamelist", "convert", "@/list.json"},
       [](qxtest::Sandbox& s) { qxtest::WriteFile(s.Sub("list.json"), "{\"extData\": {\"games\": []}}"); }, 3,
       "the \"extData\" object holds no game and no list setting: nothing to convert"},
      {"qxtool", {"--gamelist", "f", "scan"}, nullptr, 2, "an option before the command takes its value as"},
  };
  for (const auto& row : kRows) {
    // A new sandbox for each row keeps what one setup did, such as the opened agent center, from
    // reaching the next. It is declared before the child, so it is destroyed after it.
    qxtest::Sandbox sandbox;
    std::vector<std::string> args;
    std::string shown;
    // Taken by value because the rows are const and the placeholder is replaced in the copy.
    for (std::string a : row.args) {
      if (a[0] == '@') a = sandbox.root() + a.substr(1);
      shown += " " + a;
      args.push_back(a);
    }
    // All rows fail at the same source lines, so the trace with the expanded command line is what
    // tells them apart.
    SCOPED_TRACE(row.program + shown);
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (row.setup) row.setup(sandbox);
    const std::string err_file = sandbox.Sub("stderr.txt");
    qxtest::ChildProcess child;
    // A program that does not start ends the whole test here, while a wrong status or message
    // below lets the remaining rows run.
    ASSERT_TRUE(child.Start(Platform::Program(row.program), args, qxtest::ChildOptions::StderrTo(err_file)));
    // Waiting comes before reading, so that the output is complete. A program that hangs is killed
    // after the bound and fails on its status.
    EXPECT_EQ(child.Finish(10000), row.code);
    std::string said = qxtest::ReadFile(err_file);
    // The lines come without their ends; putting them back lets a fragment that contains a newline
    // match standard output as well.
    for (const std::string& line : child.Lines()) said += line + "\n";
    std::string expected = row.said;
    // Only the first "@" is replaced, so a fragment can name the root once.
    if (expected.find('@') != std::string::npos) expected.replace(expected.find('@'), 1, sandbox.root());
    EXPECT_NE(said.find(expected), std::string::npos) << said;
  }
}

// The conventions of every program: help and version on standard output with exit status 0, and
// a bad option refused with exit status 2, the program's prefix and what is wrong.
TEST(ProgramMessages, EveryProgramHelpsTellsItsVersionAndRefusesABadOption) {
  const struct {
    const char* program;
    std::vector<std::string> bad;  // a command line with an unknown option
  } kRows[] = {
      {"qxtool", {"scan", "--no-such-option"}},
      {"qxmain", {"games", "--no-such-option"}},
      {"qxservice", {"--no-such-option"}},
      {"gamestarter", {"--no-such-option"}},
      {"samplegame", {"--no-such-option"}},
      {"sampleserver", {"--no-such-option"}},
      {"qxdemo", {"--no-such-option"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.program);
    // Not named again: it is here for the surroundings it sets up, which the three runs of a row
    // share.
    qxtest::Sandbox sandbox;
    const std::string program = Platform::Program(row.program);
    const std::string name = row.program;
    // Overwrites both strings at every call, so the checks after a run see that run alone, with
    // the two streams kept apart.
    auto run = [&](const std::vector<std::string>& args, std::string* out, std::string* err) {
      const qxtest::ChildResult result = qxtest::RunToEnd(program, args, "", {}, 10000);
      // Not an ASSERT, because a fatal gtest assertion returns without a value and this lambda
      // returns an int.
      EXPECT_TRUE(result.started);
      *out = result.out;
      *err = result.err;
      return result.exit_code;
    };
    std::string out, err;
    EXPECT_EQ(run({"--help"}, &out, &err), 0);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: the result is 0 or npos.
    EXPECT_EQ(out.rfind("usage: " + name + " ", 0), 0u) << out;
    EXPECT_EQ(run({"--version"}, &out, &err), 0);
    EXPECT_EQ(out.rfind(name + " ", 0), 0u) << out;
    EXPECT_EQ(run(row.bad, &out, &err), 2);
    EXPECT_EQ(err.rfind(name + ": ", 0), 0u) << err;
    // Searched for anywhere after the prefix, since a command's name may stand between them, as in
    // "qxmain: signin: --state needs a value".
    EXPECT_NE(err.find("unknown option --no-such-option"), std::string::npos) << err;
    // Still the output of the refused run: the complaint belongs on standard error alone.
    EXPECT_EQ(out, "");
  }
}

}  // namespace
