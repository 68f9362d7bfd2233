// ShellExecuteW for the "open" verb, and the Windows command-line splitting it relies on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "winport/Process.h"
#include "winport/Types.h"

#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#endif

// Starts |file| with the arguments |parameters| in |directory| (null or empty: the current one).
// Only "open" (or a null verb) on a program is supported; the show flag has no effect. Returns a
// value above 32 on success; otherwise 2, 3, 5, 8, 11 (bad program, last error 193) or 31 (not a
// program and no other verb, last error 1155), with the last error set.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show);

namespace winport {

// Splits a whole command line the way a Windows program's C runtime does: the first argument (the
// program) ends at blanks outside quotes, its quotes are removed and its backslashes are literal;
// the rest follow the backslash and quote rules. Leading blanks are skipped. Any thread.
std::vector<std::wstring> SplitCommandLine(std::wstring_view command_line);
// Splits arguments only (every argument follows the backslash and quote rules).
std::vector<std::wstring> SplitArguments(std::wstring_view arguments);
// One argument in the form that SplitArguments gives back unchanged: as it is when it holds no
// blank or quote and is not empty, else quoted with its quotes and the backslashes before them
// escaped. Any thread.
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace winport
