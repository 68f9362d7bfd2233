// Fuzzes the three-part version rule against the C library's swscanf with " %d.%d.%d%n %n":
// for ASCII text whose digit runs cannot overflow an int, both must agree on validity and on the
// numbers. Any other text must be handled without fault, and an accepted text always has its three
// numbers in range.
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "UpdateConfig/GameUpdateConfig.h"
#include "winport/TextCodec.h"

namespace {

bool ComparableWithScanf(const std::wstring& text) {
  size_t run = 0;
  for (wchar_t c : text) {
    if (c == 0 || c > 0x7E) return false;
    run = (c >= L'0' && c <= L'9') ? run + 1 : 0;
    if (run > 6) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = winport::text::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  int a = -1, b = -1, c = -1;
  const bool ours = CGameUpdateConfig::ParseVersionText(text, &a, &b, &c);
  if (ours && (a < 0 || a > 65534 || b < 0 || b > 65534 || c < 0 || c > 65534)) abort();
  if (ComparableWithScanf(text)) {
    int x = 0, y = 0, z = 0, n1 = -1, n2 = -1;
    const int converted = swscanf(text.c_str(), L" %d.%d.%d%n %n", &x, &y, &z, &n1, &n2);
    const bool theirs = converted == 3 && n2 == static_cast<int>(text.size()) && x >= 0 && x <= 65534 &&
                        y >= 0 && y <= 65534 && z >= 0 && z <= 65534;
    if (ours != theirs) abort();
    if (ours && (a != x || b != y || c != z)) abort();
  }
  return 0;
}
