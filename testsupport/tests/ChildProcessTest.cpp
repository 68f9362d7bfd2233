// The tests' child-process runner, against real programs (sh, cat).
#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

using qxtest::ChildOptions;
using qxtest::ChildProcess;
using qxtest::ChildResult;
using qxtest::RunToEnd;

// Each row runs a real program to its end and compares status, output and error text. A signal
// shows as 128 plus its number, so SIGTERM gives 143.
TEST(RunToEnd, CollectsWhatTheProgramLeft) {
  qxtest::TempDir dir;
  ChildOptions in_dir;
  in_dir.cwd = dir.path();
  ChildOptions bare;
  bare.argv0 = "named";
  // Replaces the environment instead of adding to it, which is why the row expects HOME to be
  // missing and prints "none".
  bare.env = std::vector<std::string>{"ONLY=this"};
  const std::string big(300000, 'x');  // more than a pipe holds, both ways
  const struct Row {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    ChildOptions options;
    int code;
    std::string out;
    std::string err;
  } rows[] = {
      {"outputs and status", "sh", {"-c", "printf 'a\\nb'; printf oops >&2; exit 3"}, "", {}, 3, "a\nb", "oops"},
      {"input echoed, larger than the pipes", "cat", {}, big, {}, 0, big, ""},
      {"output larger than a pipe, then the end at once", "sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x"}, "",
       {}, 0, big, ""},
      {"working folder", "sh", {"-c", "pwd"}, "", in_dir, 0, dir.path() + "\n", ""},
      {"argv[0] and the whole environment", "/bin/sh", {"-c", "echo $0 $ONLY ${HOME:-none}"}, "", bare, 0,
       "named this none\n", ""},
      {"ended by a signal", "sh", {"-c", "kill -TERM $$"}, "", {}, 128 + SIGTERM, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ChildResult run = RunToEnd(row.program, row.args, row.input, row.options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, row.code);
    EXPECT_EQ(run.out.size(), row.out.size());
    // Compared as a truth value so that a mismatch prints 200 characters, not all 300000.
    EXPECT_TRUE(run.out == row.out) << run.out.substr(0, 200);
    EXPECT_EQ(run.err, row.err);
  }
}

// Covers a path that does not exist, a file without execute permission and a bare name that no
// search finds. Both ways of starting must report the failure, and the child must not count as
// running.
TEST(RunToEnd, AProgramThatCannotStartIsNotStarted) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("not-a-program"), "text"));
  for (const std::string& program : {dir.Sub("missing"), dir.Sub("not-a-program"), std::string("qx-no-such-tool")}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(RunToEnd(program, {}).started);
    ChildProcess child;
    EXPECT_FALSE(child.Start(program, {}));
    EXPECT_FALSE(child.running());
  }
}

// Talks to a shell in turns: each read in the script blocks until the test writes a line, so the
// order of the steps is fixed.
TEST(ChildProcess, LinesInputAndTheEnd) {
  ChildProcess child;
  qxtest::TempDir dir;
  ASSERT_TRUE(child.Start("sh", {"-c", "echo ready; read a; echo got $a; read b; echo last $b >&2; printf tail"},
                          ChildOptions::StderrTo(dir.Sub("err"))));
  // Start returns once the program runs: the child is sh already, not a copy of this binary.
  char exe[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(child.pid()) + "/exe").c_str(), exe, sizeof exe);
  ASSERT_GT(n, 0);
  // readlink adds no closing zero, so the text is built from the returned length.
  EXPECT_NE(std::string(exe, static_cast<size_t>(n)), qxtest::SelfProgram());
  EXPECT_EQ(child.NextLine(), "ready");
  ASSERT_TRUE(child.WriteInput("one\n"));
  EXPECT_EQ(child.WaitForLine([](const std::string& l) { return l.rfind("got ", 0) == 0; }), "got one");
  ASSERT_TRUE(child.WriteInput("two\n"));
  EXPECT_EQ(child.Finish(), 0);
  // The last piece counts as a line although no newline ends it. "last two" is absent because the
  // error output goes to the file.
  EXPECT_EQ(child.Lines(), (std::vector<std::string>{"ready", "got one", "tail"}));
  EXPECT_EQ(qxtest::ReadFile(dir.Sub("err")), "last two\n");
  EXPECT_FALSE(child.WriteInput("late\n")) << "written after the end";

  // A child that ignores its input and runs on is killed at the bound.
  ChildProcess stubborn;
  // An ignored signal stays ignored across exec, so the sleep that replaces the shell is deaf to
  // SIGTERM as well.
  ASSERT_TRUE(stubborn.Start("sh", {"-c", "trap '' TERM; echo deaf; exec sleep 60"}));
  // Waiting for this line makes sure the trap is in place before the signal is sent.
  ASSERT_EQ(stubborn.NextLine(), "deaf");
  stubborn.Kill(SIGTERM);
  // The status must name SIGKILL, which shows that SIGTERM did not end the child and the bound
  // did.
  EXPECT_EQ(stubborn.Finish(300), 128 + SIGKILL);
}

}  // namespace
