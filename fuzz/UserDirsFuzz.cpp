// The reader of the desktop's user-dirs.dirs on arbitrary text: a folder found is absolute (below
// the home folder given, or a path of its own) and holds no line break.
#include <cstddef>
#include <cstdint>
#include <string>

#include "winport/Environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"}) {
    const std::string dir = winport::env::UserDirFromText(text, key, "/users/someone");
    if (dir.empty()) continue;
    if (dir[0] != '/' || dir.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
