// Game list text (file bytes in any encoding) through ReadGameListEx: records are sorted by Index
// and carry nonzero ids.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "BaseCore/Logger.h"
#include "Config/GameListReader.h"
#include "QXCommonLib/IniParser.h"
#include "frame/Singleton.h"
#include "winport/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    CSingleton<FileLogger>::Instance().SetEnabled(false);
    return true;
  }();
  (void)quiet;
  const std::wstring text =
      winport::ini::Document::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size)).ToText();
  CIniParser parser;
  parser.ParseContent(text);
  CGameListReader reader;
  std::vector<unsigned int> ids;
  CGameListReader::ReadGameListEx(parser, &ids, &reader);
  // A second reading replaces the records and keeps the sticky members.
  CGameListReader::ReadGameListEx(parser, &ids, &reader);
  const auto& records = reader.Records();
  if (ids.size() != records.size()) std::abort();
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i]->Id == 0 || records[i]->Id != ids[i]) std::abort();
    if (i > 0 && records[i - 1]->Index > records[i]->Index) std::abort();
  }
  return 0;
}
