// A Windows game for the tests that run the real Wine. It prints, one a line and each starting
// with "qxwin_game ": "image=" its own path, "cmdline=" its command line, "cwd=" its working folder,
// "arg=" each argument after the program, then "ready"; then it runs for the milliseconds of
// "--run-ms N" and prints "end" before it exits with 0, or without that option until it is ended.
#include <windows.h>

#include <cwchar>
#include <string>

#include "WinOutput.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  PrintLine(L"qxwin_game image=" + std::wstring(path, n));
  PrintLine(L"qxwin_game cmdline=" + std::wstring(GetCommandLineW()));
  wchar_t cwd[MAX_PATH * 4];
  n = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  PrintLine(L"qxwin_game cwd=" + std::wstring(cwd, n));
  long run_ms = -1;
  for (int i = 1; i < argc; ++i) {
    PrintLine(L"qxwin_game arg=" + std::wstring(argv[i]));
    if (std::wcscmp(argv[i], L"--run-ms") == 0 && i + 1 < argc) run_ms = std::wcstol(argv[i + 1], nullptr, 10);
  }
  PrintLine(L"qxwin_game ready");
  if (run_ms < 0) {
    for (;;) Sleep(INFINITE);
  }
  Sleep(static_cast<DWORD>(run_ms));
  PrintLine(L"qxwin_game end");
  return 0;
}
