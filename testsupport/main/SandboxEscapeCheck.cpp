// Writes a log file where the platform would put it without QX_PLATFORM_ROOT, that is in the
// user's own log folder: the test main must report it (the CTest test expects its message).
#include <gtest/gtest.h>

#include "testsupport/TempDir.h"
#include "winport/Environment.h"

TEST(SandboxEscape, LogFolderOfTheUser) {
  qxtest::EnvScope env;
  env.Unset("QX_PLATFORM_ROOT");
  const std::string dir = winport::env::LogDir();
  ASSERT_TRUE(qxtest::WriteFile(dir + "/escape.log", "x"));
}
