// The command-line splitter on arbitrary text; arguments quoted the standard way split back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winport/Shell.h"
#include "winport/TextCodec.h"

namespace {

// Quotes one argument so that the Windows rules give it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text = winport::text::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::wstring> whole = winport::SplitCommandLine(text);
  std::vector<std::wstring> args = winport::SplitArguments(text);
  std::wstring joined;
  for (const auto& a : args) joined += (joined.empty() ? L"" : L" ") + Quote(a);
  if (winport::SplitArguments(joined) != args) __builtin_trap();
  (void)whole;
  return 0;
}
