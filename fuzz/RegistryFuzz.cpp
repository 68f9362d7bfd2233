// The .reg reader on arbitrary bytes (both formats, any encoding).
#include <cstddef>
#include <cstdint>
#include <string>

#include "winport/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  winport::reg::Tree tree;
  winport::reg::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size), &tree);
  // Every string value is whole wchar_t units ending in a NUL, as the query functions hand it out.
  for (const auto& entry : tree) {
    for (const auto& v : entry.second.values) {
      if (v.type != REG_SZ) continue;
      if (v.data.size() % sizeof(wchar_t) != 0 || v.data.size() < sizeof(wchar_t)) __builtin_trap();
      wchar_t last;
      __builtin_memcpy(&last, v.data.data() + v.data.size() - sizeof(wchar_t), sizeof last);
      if (last != L'\0') __builtin_trap();
    }
  }
  return 0;
}
