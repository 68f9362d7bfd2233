// A server game list answer: converted as the game center does, then read by a catalogue. The
// conversion either fails cleanly or gives text whose every game section becomes a record, and
// gives the same as the conversion on the whole parsed tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "frame/Singleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    CSingleton<FileLogger>::Instance().SetEnabled(false);
    return true;
  }();
  (void)quiet;
  const std::string body = CGameCenter::StripByteOrderMark(std::string(reinterpret_cast<const char*>(data), size));
  std::wstring text;
  const bool converted = CGameCenter::ConvertGameList(body, text);
  // The piecewise reading and the whole tree agree on every answer.
  std::wstring whole;
  if (CGameCenter::ConvertGameListWholeTree(body, whole) != converted || whole != text) std::abort();
  if (!converted) {
    if (!text.empty()) std::abort();
    return 0;
  }
  GameLocalInfoMgr catalogue;
  catalogue.SetGameListText(text);
  std::vector<unsigned int> ids;
  catalogue.ReadGameList(L"/nonexistent-dir-for-fuzzing/gamelist.ini", false, &ids);
  if (ids.size() != catalogue.Reader()->Records().size()) std::abort();
  for (unsigned int id : ids) {
    if (id == 0 || catalogue.GetGameListItemInfo(id) == nullptr) std::abort();
  }
  return 0;
}
