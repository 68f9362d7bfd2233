// Arbitrary formats and arguments through QxStrFormat and QxStrFormatA.
//
// Input: pieces separated by NUL bytes. The first piece is the format (UTF-8; the wide formatter
// gets its decoded form). Each further piece, at most nine, is one argument whose first byte picks
// its kind and whose remaining bytes give its value: 'i' int, 'u' unsigned int, 'I' 64-bit signed,
// 'U' 64-bit unsigned, 'l' unsigned long, 'p' pointer (numbers little-endian from up to 8 bytes),
// 'w' wide text (UTF-8 decoded), 'n' narrow text, anything else an empty argument.
//
// Properties: no crash or undefined behaviour; the output is bounded by the format (each
// placeholder prints at most the bounded width plus its argument); the narrow result is UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "winport/TextCodec.h"

namespace {

uint64_t Number(const std::string& bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return v;
}

CQXOBJ MakeArg(const std::string& piece, size_t* text_size) {
  if (piece.empty()) return CQXOBJ();
  std::string rest = piece.substr(1);
  uint64_t n = Number(rest);
  switch (piece[0]) {
    case 'i': return CQXOBJ(static_cast<int>(static_cast<uint32_t>(n)));
    case 'u': return CQXOBJ(static_cast<unsigned int>(n));
    case 'I': return CQXOBJ(static_cast<__int64>(n));
    case 'U': return CQXOBJ(static_cast<unsigned __int64>(n));
    case 'l': return CQXOBJ(static_cast<unsigned long>(n));
    case 'p': return CQXOBJ(reinterpret_cast<const void*>(static_cast<uintptr_t>(n)));
    case 'w': {
      std::wstring w = winport::text::Utf8ToWide(rest);
      *text_size += w.size();
      return CQXOBJ(w);
    }
    case 'n': *text_size += rest.size(); return CQXOBJ(rest);
    default: return CQXOBJ();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  while (pieces.size() < 10) {
    size_t nul = input.find('\0', start);
    pieces.push_back(input.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  const std::string& fmt = pieces[0];
  size_t text_size = 0;
  std::vector<CQXOBJ> args;
  for (size_t i = 1; i < pieces.size(); ++i) args.push_back(MakeArg(pieces[i], &text_size));
  args.resize(9);

  std::wstring wfmt = winport::text::Utf8ToWide(fmt);
  std::wstring wide = CodeConversion::QxStrFormat(wfmt.c_str(), args[0], args[1], args[2], args[3], args[4],
                                                  args[5], args[6], args[7], args[8]);
  std::string narrow = CodeConversion::QxStrFormatA(fmt.c_str(), args[0], args[1], args[2], args[3], args[4],
                                                    args[5], args[6], args[7], args[8]);
  // A number prints at most 64 digits and signs beyond the bounded width of 4096.
  const size_t bound = wfmt.size() * (4096 + 70) + text_size * 4 + 16;
  if (wide.size() > bound) std::abort();
  if (narrow.size() > bound * 4) std::abort();
  if (!winport::text::IsValidUtf8(narrow)) std::abort();
  return 0;
}
