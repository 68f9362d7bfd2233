// Arbitrary bytes through the text decoders of game data: UTF-8, UTF-16LE and code page 936.
//
// Properties: no crash or undefined behaviour; decoding never yields more characters than bytes;
// what is decoded encodes back to valid UTF-8 and decodes to the same text again; the UTF-16
// round trip of decoded text is exact; GBK output of any text decodes without growing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BaseCore/CodeConversion.h"
#include "winport/TextCodec.h"

namespace text = winport::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  std::wstring from_utf8 = text::Utf8ToWide(bytes);
  if (from_utf8.size() > bytes.size()) std::abort();
  std::string utf8 = text::WideToUtf8(from_utf8);
  if (!text::IsValidUtf8(utf8)) std::abort();
  if (text::Utf8ToWide(utf8) != from_utf8) std::abort();
  if (text::IsValidUtf8(bytes) && utf8 != bytes) std::abort();

  std::wstring from_utf16 = text::Utf16LeToWide(bytes);
  if (from_utf16.size() > bytes.size() / 2) std::abort();
  if (text::Utf16LeToWide(text::WideToUtf16Le(from_utf16)) != from_utf16) std::abort();

  std::wstring from_gbk = CodeConversion::s2t(bytes, 936);
  if (from_gbk.size() > bytes.size()) std::abort();
  std::string gbk = CodeConversion::t2s(from_gbk, 936);
  if (CodeConversion::s2t(gbk, 936).size() > gbk.size()) std::abort();
  // Wide input of any code point value (not only characters) is written safely.
  std::string as_gbk = CodeConversion::t2s(from_utf16 + from_utf8, 936);
  (void)as_gbk;
  return 0;
}
