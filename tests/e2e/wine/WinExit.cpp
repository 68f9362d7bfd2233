// A Windows program for the tests that run the real Wine: exits at once with the status given as
// its first argument (0 without one).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) { return argc > 1 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 0; }
