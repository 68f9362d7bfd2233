// The service's start-up work without the service: the library calls of qxservice's start (the
// configuration, the document folder, the databases, the game center, the server game list, the
// registry and every game's InitInfo, the settings and temporary data written behind as the
// service writes them) made in one plain process without agents. Prints "done"
// when every install state is derived, then stops like the service. The baseline of the service
// start benchmark; it reads the same settings (QX_PLATFORM_ROOT, QX_GAME_INFO_URL).
#include <cstdio>
#include <cstdlib>

#include "Config/AppConfig.h"
#include "Config/ConfigDB.h"
#include "Config/GameSettings.h"
#include "Config/RKPathMgr.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "QXCommonLib/QXEventProcessor.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"

int main() {
  CSingleton<CAppConfig>::Instance().Load();
  CRKPathMgr& paths = CSingleton<CRKPathMgr>::Instance();
  paths.SetDocumentPath(winport::text::Utf8ToWide(winport::env::DocumentsDir()));
  if (!g_GlobalConfigDB.Load(paths.GetGlobalConfigDBPath()) ||
      !g_UserConfigDB.Load(paths.GetConfigUserDirPath() + L"\\user.db")) {
    return 1;
  }
  g_GlobalConfigDB.Start();
  g_UserConfigDB.Start();
  bool retrieved = false;
  qx_event_process_.Register(EVT_GAME_LIST_RETRIEVED,
                             MakeQXSlot([&](int, unsigned int, long, const ProtoValue&) { retrieved = true; }));
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  center.InitGame();
  CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
  registry.SetFirstRetrievingGameList(true);
  const char* url = getenv("QX_GAME_INFO_URL");
  center.RetrieveGameList(winport::text::Utf8ToWide(url ? url : ""), L"");
  if (!winport::MessageLoop::ForCurrentThread().RunUntil([&] { return retrieved; }, 60000)) return 1;
  registry.InitAllGameListInfo();
  {
    // One pass over the sources for all games, as the service derives them, with the settings and
    // the temporary data written behind and each folder listed once.
    CGameSettings& settings = CSingleton<CGameSettings>::Instance();
    settings.DeferWrites();
    SetTmpDataWriteBehind(true);
    GameSearchStrategy::SearchPass pass;
    GameSearchStrategy::SearchPass::Use use(pass);
    winport::path::ListingScope listings;
    for (CGameInfo* game : registry.Games()) {
      if (game->game_list_info_) game->InitInfo(true, 0);
    }
    SetTmpDataWriteBehind(false);
    int written = 0;
    settings.EndDeferredWrites([&](bool) { ++written; });
    WhenTmpDataWritten([&] { ++written; });
    if (!winport::MessageLoop::ForCurrentThread().RunUntil([&] { return written == 2; }, 60000)) return 1;
  }
  registry.SetFirstRetrievingGameList(false);
  std::printf("done %zu\n", registry.Games().size());
  std::fflush(stdout);
  qx_event_process_.UnRegister(EVT_GAME_LIST_RETRIEVED);
  center.UnInitGame();
  g_UserConfigDB.Close();
  g_GlobalConfigDB.Close();
  return 0;
}
