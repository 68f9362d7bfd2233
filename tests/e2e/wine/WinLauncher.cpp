// A Windows game launcher for the tests that run the real Wine: started with
// "... --start NAME ARGS...", it starts NAME from its own folder with ARGS (given by its Windows
// path, as a launcher does), prints "qxwin_launcher started" and exits with 0 at once; 1 with
// "qxwin_launcher failed <error>" when the start fails, 2 without "--start NAME".
#include <windows.h>

#include <cwchar>
#include <string>

#include "WinOutput.h"

namespace {

// |arg| quoted for a Windows command line, so that the C runtime of the program splits it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int at = 1;
  while (at < argc && std::wcscmp(argv[at], L"--start") != 0) ++at;
  if (at + 1 >= argc) {
    PrintLine(L"qxwin_launcher failed: no --start NAME");
    return 2;
  }
  const std::wstring program = OwnFolder() + L"\\" + argv[at + 1];
  std::wstring cmd = Quote(program);
  for (int i = at + 2; i < argc; ++i) cmd += L" " + Quote(argv[i]);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    PrintLine(L"qxwin_launcher failed " + std::to_wstring(GetLastError()));
    return 1;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  PrintLine(L"qxwin_launcher started");
  return 0;
}
