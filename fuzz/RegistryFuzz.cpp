// The .reg reader on arbitrary bytes (both formats, any encoding).
#include <cstddef>
#include <cstdint>
#include <string>

#include "winport/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  winport::reg::Tree tree;
  winport::reg::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size), &tree);
  for (const auto& [name, key] : tree) {
    for (const auto& v : key.values) {
      if (v.type == REG_DWORD && v.data.size() != 4) __builtin_trap();
    }
  }
  return 0;
}
