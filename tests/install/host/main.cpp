// A tiny host of the installed game library: converts a server game list, hands it to the
// catalogue and prints what the catalogue holds.
#include <cstdio>
#include <string>
#include <vector>

#include <BaseCore/ProtoValue.h>
#include <QXGameLib/Config/GameLocalInfoMgr.h>
#include <QXGameLib/GameCenter/GameCenter.h>
#include <QXGameLib/frame/Singleton.h>
#include <QXGameLib/frame/Version.h>
#include <winport/TextCodec.h>

int main() {
  const std::string answer = R"({"extData": {"games": [
      {"Id": 101, "GameId": 9101, "Name": "Star Saga", "Process": "starsaga.exe"},
      {"Id": 102, "GameId": 9102, "Name": "River Tale", "Process": "river.exe"}]}})";
  std::wstring text;
  if (!CGameCenter::ConvertGameList(answer, text)) return 1;
  GameLocalInfoMgr& catalogue = CSingleton<GameLocalInfoMgr>::Instance();
  catalogue.SetGameListText(text);
  std::vector<unsigned int> ids;
  catalogue.ReadGameList(L"", false, &ids);
  CGameListItemInfo* first = ids.empty() ? nullptr : catalogue.GetGameListItemInfo(ids.front());
  if (!first) return 2;
  std::printf("games: %zu\n", ids.size());
  std::printf("first: %s\n", winport::text::WideToUtf8(first->Name.wide()).c_str());
  std::printf("version: %s\n", QXGAMELIB_VERSION);
  return 0;
}
