// The headers of a Windows program (the DOS stub's "MZ" and the PE headers it points to).
#include <cstdint>

#include "winport/Process.h"

namespace winport {
namespace proc {

namespace {

uint32_t Le(std::string_view bytes, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

constexpr size_t kPeOffsetField = 0x3C;  // e_lfanew: where the PE signature starts
constexpr size_t kFileHeaderSize = 20;   // machine, sections, stamp, symbols (2), optional size, flags
constexpr uint32_t kMachineI386 = 0x014C;
constexpr uint32_t kMachineAmd64 = 0x8664;
constexpr uint32_t kMagicPe32 = 0x010B;
constexpr uint32_t kMagicPe32Plus = 0x020B;
constexpr uint32_t kFlagExecutable = 0x0002;
constexpr uint32_t kFlagDll = 0x2000;

}  // namespace

WindowsImage InspectWindowsImage(std::string_view head) {
  if (head.size() < 2 || head[0] != 'M' || head[1] != 'Z') return WindowsImage::kNotWindows;
  if (head.size() < kPeOffsetField + 4) return WindowsImage::kRefused;
  const uint64_t pe = Le(head, kPeOffsetField, 4);
  // The signature, the file header and the optional header's magic must lie within |head|.
  if (pe + 4 + kFileHeaderSize + 2 > head.size()) return WindowsImage::kRefused;
  const size_t at = static_cast<size_t>(pe);
  if (head.substr(at, 4) != std::string_view("PE\0\0", 4)) return WindowsImage::kRefused;
  const size_t file = at + 4;
  const uint32_t machine = Le(head, file, 2);
  const uint32_t sections = Le(head, file + 2, 2);
  const uint32_t optional_size = Le(head, file + 16, 2);
  const uint32_t flags = Le(head, file + 18, 2);
  const uint32_t magic = Le(head, file + kFileHeaderSize, 2);
  if (sections == 0 || optional_size < 2) return WindowsImage::kRefused;
  if (!(flags & kFlagExecutable) || (flags & kFlagDll)) return WindowsImage::kRefused;
  const bool x86 = machine == kMachineI386 && magic == kMagicPe32;
  const bool x64 = machine == kMachineAmd64 && magic == kMagicPe32Plus;
  return x86 || x64 ? WindowsImage::kRunnable : WindowsImage::kRefused;
}

}  // namespace proc
}  // namespace winport
