/*
 * Runs GoogleTest in one sandbox for the whole process. A listener notes the children before a
 * test and ends the newer ones after it; files found in the sandbox's home afterwards fail the
 * run.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "testsupport/ChildProcess.h"
#include "testsupport/TestMain.h"

namespace qxtest {

namespace {

// Ends, after each test, every process the test started that still runs (see EndChildrenExcept).
class LeftoverProcessSweeper : public ::testing::EmptyTestEventListener {
 public:
  // Children that exist by now, such as those |before| started, are spared at the test's end.
  void OnTestStart(const ::testing::TestInfo&) override { before_ = ChildPids(); }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    EndChildrenExcept(before_, std::string(info.test_suite_name()) + "." + info.name());
  }

 private:
  std::set<pid_t> before_;
};

}  // namespace

int RunTestsInSandbox(int argc, char** argv, const std::function<void(ProcessSandbox&)>& before) {
  testing::InitGoogleTest(&argc, argv);
  BecomeChildReaper();
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverProcessSweeper());
  ProcessSandbox sandbox;
  if (before) before(sandbox);
  int result = RUN_ALL_TESTS();
  for (const std::string& file : sandbox.Escaped()) {
    std::fprintf(stderr, "test wrote outside its sandbox, into the user's folders: $HOME/%s\n", file.c_str());
    // Fails the binary even when the tests passed.
    result = 1;
  }
  return result;
}

}  // namespace qxtest
