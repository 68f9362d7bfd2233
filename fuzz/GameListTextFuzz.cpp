// Game list text (file bytes in any encoding) through ReadGameListEx: records are sorted by Index
// and carry nonzero ids. The bytes held by a catalogue as its UTF-8 text read as the document of
// their decoded text does, member for member, wherever the pieces it is read in are cut (their
// size comes from the input's first byte).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BaseCore/Logger.h"
#include "Config/GameListKeys.h"
#include "Config/GameListReader.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/IniParser.h"
#include "frame/Singleton.h"
#include "winport/IniDocument.h"
#include "winport/TextCodec.h"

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

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring decoded = winport::text::Utf8ToWide(bytes);
  if (!winport::ini::Document::FromText(decoded).HasSections()) return 0;  // the file would be read
  CIniParser whole;
  whole.ParseContent(decoded);
  CGameListReader expected;
  CGameListReader::ReadGameListEx(whole, &ids, &expected);
  CPreparedGameList::SetPieceForTesting(1 + static_cast<unsigned char>(bytes[0]) % 61);
  GameLocalInfoMgr catalogue;
  catalogue.SetGameListUtf8(std::string(bytes));
  std::vector<unsigned int> held_ids;
  catalogue.ReadGameList(L"/nonexistent-dir-for-fuzzing/gamelist.ini", false, &held_ids);
  if (held_ids != ids) std::abort();
  size_t count = 0;
  const GameListKey* keys = GameListKeys(&count);
  for (size_t r = 0; r < ids.size(); ++r) {
    const CGameListItemInfo& a = *expected.Records()[r];
    const CGameListItemInfo& b = *catalogue.Reader()->Records()[r];
    for (size_t k = 0; k < count; ++k) {
      if (!std::visit([&](auto member) { return a.*member == b.*member; }, keys[k].field)) std::abort();
    }
  }
  const CGameListPublicInfo& a = expected.PublicInfo();
  const CGameListPublicInfo& b = catalogue.Reader()->PublicInfo();
  if (a.Version != b.Version || a.DNSHost != b.DNSHost || a.DNSIp != b.DNSIp || a.net_type != b.net_type ||
      a.game_pack_ip_list != b.game_pack_ip_list || a.CanShowGameList != b.CanShowGameList) {
    std::abort();
  }
  return 0;
}
