// The headers of a small Windows program, for tests of how files are told apart: winport takes it
// for a program that Wine runs, though it holds no code.
#pragma once

#include <cstdint>
#include <string>

namespace qxtest {

// An x86 executable by default; |machine| 0x8664 makes it x86-64, |flags| 0x2102 a DLL.
inline std::string MinimalWindowsImage(uint16_t machine = 0x014C, uint16_t flags = 0x0102) {
  std::string image(0x200, '\0');
  auto put = [&image](size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  image[0] = 'M';
  image[1] = 'Z';
  put(0x3C, 0x40, 4);  // where the PE header starts
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  const bool x64 = machine == 0x8664;
  put(0x44, machine, 2);
  put(0x46, 1, 2);                   // one section
  put(0x54, x64 ? 0xF0 : 0xE0, 2);  // the optional header's size
  put(0x56, flags, 2);
  put(0x58, x64 ? 0x020B : 0x010B, 2);
  return image;
}

}  // namespace qxtest
