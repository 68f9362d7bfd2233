// The main of the test binaries that need no child mode of their own.
#include "testsupport/TestMain.h"

int main(int argc, char** argv) { return qxtest::RunTestsInSandbox(argc, argv); }
