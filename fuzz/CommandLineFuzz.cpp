// The command-line splitter on arbitrary text; arguments quoted by QuoteArgument split back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winport/Shell.h"
#include "winport/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text = winport::text::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  // Run only to see that it survives the text; its result is not compared with anything.
  std::vector<std::wstring> whole = winport::SplitCommandLine(text);
  std::vector<std::wstring> args = winport::SplitArguments(text);
  std::wstring joined;
  // An empty argument must quote to visible text, or it would vanish from the joined line and the
  // comparison below would trap.
  for (const auto& a : args) joined += (joined.empty() ? L"" : L" ") + winport::QuoteArgument(a);
  if (winport::SplitArguments(joined) != args) __builtin_trap();
  (void)whole;
  return 0;
}
