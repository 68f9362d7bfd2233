// The INI text model and CIniParser on arbitrary bytes: an unchanged document writes back the bytes
// it was read from; parse, write, parse again must give the same sections, keys and values, and a
// change must read back after a round trip; a text read in place must answer as a copy of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QXCommonLib/IniParser.h"
#include "winport/IniDocument.h"

namespace {

using winport::ini::Document;

void Check(bool ok) {
  if (!ok) std::abort();
}

void SameContent(const Document& a, const Document& b) {
  auto sections = a.SectionNames();
  Check(sections == b.SectionNames());
  for (const auto& s : sections) {
    auto keys = a.KeyNames(s);
    Check(keys == b.KeyNames(s));
    for (const auto& k : keys) Check(a.Find(s, k) == b.Find(s, k));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Document doc = Document::FromBytes(bytes);
  // Written unchanged, a document gives back the very bytes it was read from (but for an odd last
  // byte of UTF-16 and a text of nothing but byte-order marks and NULs, which hold no line).
  const bool odd_utf16 = doc.encoding() == winport::ini::Encoding::kUtf16Le && size % 2 == 1;
  if (!odd_utf16 && !doc.ToText().empty()) Check(doc.ToBytes() == bytes);
  Document again = Document::FromBytes(doc.ToBytes());
  SameContent(doc, again);

  CIniParser parser;
  parser.ParseContent(doc.ToText());
  std::vector<std::wstring> listed;
  parser.GetAllSection(listed);
  Check(listed == doc.SectionNames());

  auto sections = doc.SectionNames();
  std::wstring section = sections.empty() ? std::wstring(L"fuzz") : sections.front();
  doc.Set(section, L"FuzzKey", L"fuzz value");
  Check(doc.Find(section, L"fuzzkey") == std::wstring_view(L"fuzz value"));
  Document changed = Document::FromBytes(doc.ToBytes());
  SameContent(doc, changed);
  changed.DeleteKey(section, L"FUZZKEY");
  Check(!changed.Find(section, L"FuzzKey"));
  changed.DeleteSection(section);
  Check(!changed.HasSection(section));
  SameContent(changed, Document::FromBytes(changed.ToBytes()));

  // A text read in place answers as a copy of it, also after a change.
  std::wstring wide;
  for (unsigned char c : bytes) wide.push_back(c == 0xFE ? wchar_t{0xFEFF} : static_cast<wchar_t>(c));
  Document copied = Document::FromText(wide);
  Document viewed = Document::ViewOfText(wide);
  Check(copied.ToText() == viewed.ToText() && copied.HasSections() == viewed.HasSections());
  SameContent(copied, viewed);
  copied.Set(section, L"FuzzKey", L"fuzz value");
  viewed.Set(section, L"FuzzKey", L"fuzz value");
  Check(copied.ToText() == viewed.ToText());
  SameContent(copied, viewed);
  return 0;
}
