/*
 * Splits Windows command lines into arguments, quotes single arguments for the way back, and
 * starts programs for ShellExecuteW. That call splits its parameter string with the same parser,
 * passes the pieces to Spawn, and translates the error into the small numbers ShellExecuteW
 * callers expect, where a result above 32 means success.
 */
#include "winport/Shell.h"

#include <sys/stat.h>

#include <cwctype>

#include "winport/Path.h"

namespace winport {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One argument by the backslash and quote rules, starting at a non-blank |i|.
std::wstring ParseArgument(std::wstring_view s, size_t* i) {
  std::wstring arg;
  bool quoted = false;
  size_t p = *i;
  while (p < s.size()) {
    wchar_t c = s[p];
    if (c == L'\\') {
      size_t n = 0;
      while (p < s.size() && s[p] == L'\\') {
        ++n;
        ++p;
      }
      // Backslashes are special only before a quote, where each pair gives one: \\" yields one
      // backslash and a quote that toggles quoting, \\\" yields one backslash and a literal quote.
      if (p < s.size() && s[p] == L'"') {
        arg.append(n / 2, L'\\');
        if (n % 2 == 1) {
          arg.push_back(L'"');
          ++p;
        }
        // an even count leaves the quote to the next round
      } else {
        arg.append(n, L'\\');
      }
      continue;
    }
    if (c == L'"') {
      if (quoted && p + 1 < s.size() && s[p + 1] == L'"') {
        arg.push_back(L'"');  // "" inside quotes is a literal quote; quoting goes on
        p += 2;
        continue;
      }
      quoted = !quoted;
      ++p;
      continue;
    }
    // Quotes keep blanks inside the argument; an unclosed quote runs to the end of the text.
    if (!quoted && IsBlank(c)) break;
    arg.push_back(c);
    ++p;
  }
  *i = p;
  return arg;
}

void ParseRest(std::wstring_view s, size_t i, std::vector<std::wstring>* out) {
  for (;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) return;
    // The character at i is not blank, so ParseArgument moves forward and the loop ends. A bare ""
    // still adds an empty argument.
    out->push_back(ParseArgument(s, &i));
  }
}

}  // namespace

std::wstring QuoteArgument(const std::wstring& arg) {
  // Backslashes alone need no quoting, as no quote follows them.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Doubles the backslashes before a quote and adds one to escape it, so \" is written as \\\".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // These precede the closing quote and would escape it unless doubled.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view s) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size()) return out;
  std::wstring program;
  bool quoted = false;
  for (; i < s.size(); ++i) {
    wchar_t c = s[i];
    if (c == L'"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsBlank(c)) break;
    program.push_back(c);
  }
  out.push_back(program);
  ParseRest(s, i, &out);
  return out;
}

std::vector<std::wstring> SplitArguments(std::wstring_view s) {
  std::vector<std::wstring> out;
  ParseRest(s, 0, &out);
  return out;
}

}  // namespace winport

namespace {

HINSTANCE Result(DWORD code) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code)); }

HINSTANCE Fail(DWORD ret, DWORD last_error) {
  SetLastError(last_error);
  return Result(ret);
}

}  // namespace

HINSTANCE ShellExecuteW(HWND /*hwnd*/, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int /*show*/) {
  if (operation && *operation) {
    std::wstring op = winport::proc::FoldCase(operation);
    // Only "open", in any letter case, is supported; a null or empty operation means the same.
    if (op != L"open") return Fail(31, ERROR_NO_ASSOCIATION);
  }
  if (!file || !*file) return Fail(2, ERROR_FILE_NOT_FOUND);
  std::vector<std::wstring> args;
  if (parameters) args = winport::SplitArguments(parameters);
  DWORD err = winport::proc::Spawn(file, args, directory ? std::wstring(directory) : std::wstring(), nullptr);
  switch (err) {
    case 0:
      SetLastError(0);
      return Result(42);
    case ERROR_FILE_NOT_FOUND:
      return Fail(2, ERROR_FILE_NOT_FOUND);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return Fail(3, ERROR_PATH_NOT_FOUND);
    case ERROR_NOT_ENOUGH_MEMORY:
      return Fail(8, ERROR_NOT_ENOUGH_MEMORY);
    case ERROR_BAD_EXE_FORMAT:
      return Fail(11, ERROR_BAD_EXE_FORMAT);
    case ERROR_ACCESS_DENIED: {
      // A document rather than a program: Windows would hand it to its associated application;
      // there is none here.
      std::string native = winport::path::ToNative(std::wstring(file));
      struct stat st;
      // A regular file without an execute bit for anyone counts as a document; otherwise the
      // refusal is reported as access denied.
      if (!native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & 0111)) {
        return Fail(31, ERROR_NO_ASSOCIATION);
      }
      return Fail(5, ERROR_ACCESS_DENIED);
    }
    default:
      // The return value is generic here, while GetLastError keeps the exact code.
      return Fail(5, err);
  }
}
