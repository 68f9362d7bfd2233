// Main of the profile tests. With "--ini-child MODE ..." the binary is one of the writer
// processes that the multi-process tests start (ProfileProcessTest.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/TestMain.h"

int RunProfileChild(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--ini-child") == 0) return RunProfileChild(argc - 2, argv + 2);
  return qxtest::RunTestsInSandbox(argc, argv);
}
