// The service's derivation of every game's install state, and what follows a new game list.
#include "ServiceDerivation.h"

#include "Config/ConfigDB.h"
#include "Config/GameLocalInfoMgr.h"
#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "Service.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/Path.h"

namespace qxservice {

namespace {

// Stores |game|'s install state ("GameState") in the global configuration database.
void RecordInstallState(const CGameInfo& game) {
  if (!game.game_list_info_) return;
  g_GlobalConfigDB.SetValue(L"GameState", std::to_wstring(game.game_client_id_), InstallStateText(game));
}

// Counts a finished derivation ("Service", "GameListRefreshes"). Queued after the states: a
// database left by a killed service holds a prefix of the queue, so a stored count vouches for
// the states stored before it.
void CountRefresh() {
  const int refreshes = g_GlobalConfigDB.GetIntValue(L"Service", L"GameListRefreshes", 0);
  g_GlobalConfigDB.SetValue(L"Service", L"GameListRefreshes", refreshes + 1);
}

}  // namespace

InstallDerivation::InstallDerivation(InstallOrigins* origins, std::function<void()> done)
    : origins_(origins), done_(std::move(done)) {
  std::shared_ptr<winport::LoopPoster> poster = winport::MessageLoop::ForCurrentThread().Poster();
  std::weak_ptr<bool> alive = alive_;
  reader_ = std::thread([this, poster, alive] {
    // The pass is this thread's alone until the post below hands it back; the first slice runs
    // from the loop, so after this constructor.
    CGameInfo::ReadSearchSources(pass_);
    poster->Post([this, alive] {
      auto still = alive.lock();
      if (!still || !*still) return;
      reader_.join();  // its last act was this post
      sources_read_ = true;
      if (started_) Slice();
    });
  });
}

void InstallDerivation::Start(const std::function<void()>& prepare) {
  if (prepare) prepare();
  total_ = CSingleton<CGameInfoMgr>::Instance().Games().size();
  CSingleton<CGameSettings>::Instance().DeferWrites();
  SetTmpDataWriteBehind(true);
  saving_ = true;
  started_ = true;
  if (sources_read_) PostSlice();
}

InstallDerivation::~InstallDerivation() {
  *alive_ = false;
  if (reader_.joinable()) reader_.join();
  // What was saved still goes to the file.
  if (saving_) {
    CSingleton<CGameSettings>::Instance().EndDeferredWrites(nullptr);
    SetTmpDataWriteBehind(false);
  }
}

void InstallDerivation::PostSlice() {
  std::weak_ptr<bool> alive = alive_;
  winport::MessageLoop::ForCurrentThread().Post([this, alive] {
    auto still = alive.lock();
    if (still && *still) Slice();
  });
}

void InstallDerivation::Slice() {
  const auto deadline = std::chrono::steady_clock::now() + kSliceTime;
  const std::vector<CGameInfo*>& games = CSingleton<CGameInfoMgr>::Instance().Games();
  {
    GameSearchStrategy::SearchPass::Use use(pass_);
    // The games of a slice look in many of the same folders (the disks' game folders, the main
    // client's grandparent): each is listed once a slice.
    winport::path::ListingScope listings;
    // At least one game a slice, so that a slow game cannot stop the derivation.
    do {
      if (next_ >= games.size() || next_ >= total_) break;
      CGameInfo& game = *games[next_++];
      origins_->Set(game.game_client_id_, DeriveInstallState(game));
      RecordInstallState(game);
    } while (std::chrono::steady_clock::now() < deadline);
  }
  if (next_ < total_ && next_ < games.size()) {
    CSingleton<CGameSettings>::Instance().FlushWrites();
    return PostSlice();
  }
  total_ = next_;
  saving_ = false;
  // Finished once the settings and the games' temporary data files hold what was saved.
  SetTmpDataWriteBehind(false);
  std::weak_ptr<bool> alive = alive_;
  auto left = std::make_shared<int>(2);
  auto written = [this, alive, left] {
    auto still = alive.lock();
    if (still && *still && --*left == 0) Finish();
  };
  CSingleton<CGameSettings>::Instance().EndDeferredWrites([written](bool ok) {
    if (!ok) QXLOG(kLogError, kServiceUnit, L"the install paths found could not all be saved");
    written();
  });
  WhenTmpDataWritten(written);
}

void InstallDerivation::Finish() {
  finished_ = true;
  CountRefresh();
  std::function<void()> done = std::move(done_);
  done();  // may destroy this object
}

// --- QxService ---------------------------------------------------------------------------------

void QxService::OnGameListRetrieved(unsigned int wparam, long lparam) {
  if (wparam == 0) {
    QXLOG(kLogInfo, kServiceUnit, L"game list retrieved, errorType:%u errorCode:%d", wparam, static_cast<int>(lparam));
  } else {
    // The registry is still built: from the game list file, when there is one.
    QXLOG(kLogError, kServiceUnit, L"the game list could not be retrieved from %s, errorType:%u errorCode:%d",
          GameInfoUrl(), wparam, static_cast<int>(lparam));
  }
  // The registry is rebuilt in a task of its own: the list's conversion, which fired this event,
  // and the rebuild would otherwise hold the loop in one piece. The main client hears of the new
  // list once every state of it is derived.
  const uint64_t lists = ++lists_retrieved_;
  winport::MessageLoop::ForCurrentThread().Post([this, wparam, lparam, lists] {
    // A list that came meanwhile is the one to rebuild from.
    if (lists == lists_retrieved_) HandleGameList(wparam, lparam);
  });
}

void QxService::HandleGameList(unsigned int wparam, long lparam) {
  RefreshGames([this, wparam, lparam] {
    NotifyEvent(EVT_GAME_LIST_RETRIEVED, wparam, lparam, ProtoValue());
    if (!game_list_handled_) {
      game_list_handled_ = true;
      CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
      registry.SetFirstRetrievingGameList(false);
      int installed = 0;
      for (CGameInfo* game : registry.Games()) installed += game->installed_ ? 1 : 0;
      QXLOG(kLogInfo, kServiceUnit, L"first game list handled in %u ms: %u games, %d installed",
            static_cast<unsigned int>(winport::NowMs() - start_ms_),
            static_cast<unsigned int>(registry.Games().size()), installed);
      SendStartFinish();
    }
    AskGrayForGames(false);
  });
}

void QxService::RefreshGames(std::function<void()> then) {
  // A derivation under way ends here: the instances it works on are about to be replaced.
  derivation_.reset();
  const uint64_t generation = ++derivations_;
  derivation_ = std::make_unique<InstallDerivation>(&origins_, [this, generation, then = std::move(then)] {
    // The finished derivation goes once the loop is back (it is still on the stack), unless a new
    // one replaced it meanwhile.
    winport::MessageLoop::ForCurrentThread().Post([this, generation] {
      if (derivations_ == generation) derivation_.reset();
    });
    WatchRunningRepairTools();
    if (then) then();
  });
  // The list's records are read off the loop while the derivation reads its sources; until they
  // are, the registry keeps the games it has, and the service answers as deriving.
  preparing_ = true;
  CSingleton<GameLocalInfoMgr>::Instance().PrepareGameList([this, generation] {
    if (derivations_ != generation || !derivation_) return;
    preparing_ = false;
    Derive();
  });
}

void QxService::Derive() {
  derivation_->Start([this] {
    CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
    registry.InitAllGameListInfo();
    // The list may say which games the platform shows (unless the configuration ignores that).
    registry.RemoveNotInCanShowGames();
    origins_.Clear();
    origins_.Reserve(registry.Games().size());
    QXLOG(kLogInfo, kServiceUnit, L"deriving the install states of %u games",
          static_cast<unsigned int>(registry.Games().size()));
  });
}

bool QxService::Deriving(size_t* derived, size_t* total) const {
  if (preparing_) {
    if (derived) *derived = 0;
    if (total) *total = CSingleton<CGameInfoMgr>::Instance().Games().size();
    return true;
  }
  if (!derivation_) return false;
  if (derived) *derived = derivation_->derived();
  if (total) *total = derivation_->total();
  return !derivation_->finished();
}

}  // namespace qxservice
