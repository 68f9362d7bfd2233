/*
 * Hands the arguments to GoogleTest, then keeps the sandbox as a local, so that it outlives the
 * hook and all tests and can still be searched afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "testsupport/TestMain.h"

namespace qxtest {

int RunTestsInSandbox(int argc, char** argv, const std::function<void(ProcessSandbox&)>& before) {
  testing::InitGoogleTest(&argc, argv);
  ProcessSandbox sandbox;
  if (before) before(sandbox);
  int result = RUN_ALL_TESTS();
  for (const std::string& file : sandbox.Escaped()) {
    std::fprintf(stderr, "test wrote outside its sandbox, into the user's folders: $HOME/%s\n", file.c_str());
    result = 1;
  }
  return result;
}

}  // namespace qxtest
