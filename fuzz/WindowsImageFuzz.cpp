// The Windows program headers check on arbitrary file starts: only the "MZ" mark makes a file a
// Windows program, and a runnable image stays runnable whatever follows its headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "winport/Process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using winport::proc::WindowsImage;
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const WindowsImage image = winport::proc::InspectWindowsImage(head);
  const bool marked = size >= 2 && data[0] == 'M' && data[1] == 'Z';
  if ((image == WindowsImage::kNotWindows) == marked) __builtin_trap();
  if (image == WindowsImage::kRunnable &&
      winport::proc::InspectWindowsImage(std::string(head) + std::string(64, '\xFF')) != WindowsImage::kRunnable) {
    __builtin_trap();
  }
  return 0;
}
