// The .lnk reader on arbitrary bytes; a link it reads is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "winport/ShellLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  winport::shelllink::LinkData link;
  if (!winport::shelllink::Parse(bytes, &link)) return 0;
  // Targets with NUL or a leading "/" (a native path, rewritten with backslashes) do not round-trip.
  if (link.target.find(L'\0') != std::wstring::npos || link.target[0] == L'/') return 0;
  for (const std::wstring* s : {&link.description, &link.relative_path, &link.working_dir, &link.arguments,
                                &link.icon_location}) {
    if (s->find(L'\0') != std::wstring::npos) return 0;
  }
  winport::shelllink::LinkData again;
  if (!winport::shelllink::Parse(winport::shelllink::Build(link), &again)) __builtin_trap();
  if (again.target != link.target || again.arguments != link.arguments || again.working_dir != link.working_dir ||
      again.description != link.description || again.icon_location != link.icon_location) {
    __builtin_trap();
  }
  return 0;
}
