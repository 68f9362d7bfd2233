// The body of every test binary's main (library qxtestmain): initialises GoogleTest, runs the
// whole process in a ProcessSandbox, runs |before| (set-up that needs the sandbox) and every test,
// and fails the binary, naming the files, when a test wrote into the user's folders anyway.
// A binary with a main of its own (one that also serves as a child process) calls it after
// handling its child modes; every other test binary gets a main that only calls it.
#pragma once

#include <functional>

#include "testsupport/TempDir.h"

namespace qxtest {

int RunTestsInSandbox(int argc, char** argv, const std::function<void(ProcessSandbox&)>& before = {});

}  // namespace qxtest
