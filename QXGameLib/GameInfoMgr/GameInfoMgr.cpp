#include "GameInfoMgr/GameInfoMgr.h"

#include <algorithm>
#include <set>

#include "BaseCore/CodeConversion.h"
#include "Config/AppConfig.h"
#include "Config/GameListReader.h"
#include "Config/GameLocalInfoMgr.h"
#include "Config/RKPathMgr.h"
#include "GameCenter/GameCenter.h"
#include "QXCommonLib/NetToolThread.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/Sync.h"

namespace {

constexpr const wchar_t* kUnit = L"GameInfoMgr";
constexpr size_t kGameListPathRoom = 1024;
constexpr DWORD kSlowInitMs = 50;

// The registries that exist. A resolution completes on the network thread, possibly after the
// registry that started it was destroyed (only the singleton lives for the whole process), so the
// completion looks its context up here before touching it.
winport::Mutex& LiveMutex() {
  static winport::Mutex mu;
  return mu;
}
std::set<const CGameInfoMgr*>& LiveRegistries() QX_REQUIRES(LiveMutex()) {
  static std::set<const CGameInfoMgr*> live;
  return live;
}

}  // namespace

CGameInfoMgr::CGameInfoMgr() {
  winport::MutexLock lock(LiveMutex());
  LiveRegistries().insert(this);
}

CGameInfoMgr::~CGameInfoMgr() {
  {
    winport::MutexLock lock(LiveMutex());
    LiveRegistries().erase(this);
  }
  DestroyAllGameInfo();
  game_ids_.clear();
}

CGameInfoMgr::CGameInfoMgr(const CGameInfoMgr& other) {
  {
    winport::MutexLock lock(LiveMutex());
    LiveRegistries().insert(this);
  }
  CopyFrom(other);
}

CGameInfoMgr& CGameInfoMgr::operator=(const CGameInfoMgr& other) {
  // Without this test a self-assignment would destroy the instances it is about to copy.
  if (this != &other) {
    DestroyAllGameInfo();
    CopyFrom(other);
  }
  return *this;
}

void CGameInfoMgr::CopyFrom(const CGameInfoMgr& other) {
  games_.reserve(other.games_.size());
  for (const auto& game : other.games_) games_.push_back(std::make_unique<CGameInfo>(*game));
  by_id_ = other.by_id_;
  game_ids_ = other.game_ids_;
  first_retrieving_ = other.first_retrieving_;
  dns_started_ = other.dns_started_;
}

void CGameInfoMgr::InitAllGameListInfo() {
  const DWORD t0 = GetTickCount();
  GameLocalInfoMgr& catalogue = CSingleton<GameLocalInfoMgr>::Instance();

  std::wstring path = CSingleton<CRKPathMgr>::Instance().GetCommonDownloadConfigPath() + L"\\gamelist.ini";
  if (path.size() + 1 > kGameListPathRoom) path.resize(kGameListPathRoom - 1);  // as the fixed buffer cuts it
  catalogue.ReadGameList(path, false, &game_ids_);
  const DWORD t1 = GetTickCount();

  CGameListPublicInfo* list_info = catalogue.GetGameListPublicInfo();
  if (!dns_started_ && list_info && !list_info->DNSIp.empty() && !list_info->DNSHost.empty()) {
    dns_started_ = true;
    {
      winport::MutexLock lock(poster_mu_);
      dns_poster_ = winport::MessageLoop::ForCurrentThread().Poster();
    }
    const std::string host = CodeConversion::t2s(list_info->DNSHost);
    const std::string servers = CodeConversion::t2s(list_info->DNSIp);
    if (!CSingleton<CNetToolThread>::Instance().StartDNSResolve(this, host, servers, &DnsResultCallback)) {
      dns_started_ = false;  // no completion will come: try again next time
    }
  }
  const DWORD t2 = GetTickCount();

  if (list_info && list_info->qx_download_enabled) CSingleton<CGameCenter>::Instance().EnableP2P();
  const DWORD t3 = GetTickCount();

  // A reread finds most ids registered already; the first read adds them all.
  games_.reserve(game_ids_.size());
  by_id_.Reserve(game_ids_.size());
  for (unsigned int id : game_ids_) {
    if (FindGameInfo(id)) continue;
    auto info = std::make_unique<CGameInfo>();
    info->game_client_id_ = id;
    if (AddGameInfo(info.get())) info.release();
  }
  for (const auto& game : games_) game->game_list_info_ = catalogue.GetGameListItemInfo(game->game_client_id_);

  const DWORD t4 = GetTickCount();
  if (t4 - t0 > kSlowInitMs) {
    QXLOG(kLogInfo, kUnit, L"InitAllGameListInfo %u, %u,%u,%u,%u,%u", t2 - t0, t0, t1, t2, t3, t4);
  }
}

bool CGameInfoMgr::AddGameInfo(CGameInfo* info) {
  if (!info || FindGameInfo(info->game_client_id_)) return false;
  by_id_.Insert(info->game_client_id_, games_.size());
  games_.push_back(std::unique_ptr<CGameInfo>(info));
  return true;
}

CGameInfo* CGameInfoMgr::FindGameInfo(unsigned game_client_id) const {
  const size_t position = by_id_.Find(game_client_id);
  return position == GameIdIndex::kNone ? nullptr : games_[position].get();
}

CGameInfo* CGameInfoMgr::FindGameInfoByGameId(unsigned game_id) const {
  for (const auto& game : games_) {
    if (game->game_list_info_ && game->game_list_info_->GameId == game_id) return game.get();
  }
  return nullptr;
}

// Counts the stored game_running_ flags and looks at no process, so the answer is as fresh as the
// last UpdateGameRunningCount of each game.
int CGameInfoMgr::GetRunningGameCount() const {
  return static_cast<int>(
      std::count_if(games_.begin(), games_.end(), [](const auto& game) { return game->game_running_; }));
}

bool CGameInfoMgr::DestroyAllGameInfo() {
  by_id_.Clear();
  games_.clear();
  return true;
}

void CGameInfoMgr::RemoveNotInCanShowGames() {
  CGameListPublicInfo* list_info = CSingleton<GameLocalInfoMgr>::Instance().GetGameListPublicInfo();
  if (!list_info || list_info->CanShowGameList.empty()) return;
  if (CSingleton<CAppConfig>::Instance().IgnoreCanShowGameList) return;
  const std::set<int>& can_show = list_info->CanShowGameList;
  std::vector<bool> removed(games_.size(), false);
  std::vector<unsigned int> kept;
  for (unsigned int id : game_ids_) {
    const size_t position = by_id_.Find(id);
    if (position != GameIdIndex::kNone && can_show.count(static_cast<int>(id))) {
      kept.push_back(id);
      continue;
    }
    if (position != GameIdIndex::kNone) removed[position] = true;
  }
  game_ids_ = std::move(kept);
  // The kept instances close up in their order; the index follows them.
  std::vector<size_t> new_positions(games_.size(), GameIdIndex::kNone);
  size_t next = 0;
  for (size_t i = 0; i < games_.size(); ++i) {
    if (removed[i]) continue;
    new_positions[i] = next;
    if (next != i) games_[next] = std::move(games_[i]);  // deletes the removed instance there
    ++next;
  }
  games_.resize(next);
  by_id_.Renumber(new_positions);
}

void CGameInfoMgr::OnDNSResult(int code, const std::wstring& domain, const std::wstring& ip_list) {
  (void)domain;
  if (code != 0 || ip_list.empty()) return;
  std::vector<std::wstring> addresses;
  CodeConversion::Split(ip_list, L";", addresses);
  if (addresses.size() != 1) return;
  CGameListPublicInfo* list_info = CSingleton<GameLocalInfoMgr>::Instance().GetGameListPublicInfo();
  if (!list_info) return;
  const std::wstring& address = addresses.front();
  auto pack = list_info->pack_ip_list_by_ip.find(address);
  if (pack != list_info->pack_ip_list_by_ip.end()) {
    list_info->game_pack_ip_list = pack->second;
    QXLOG(kLogInfo, kUnit, L"OnDNSResult设置 game_pack_ip_list:%s", list_info->game_pack_ip_list);
  }
  auto version = list_info->version_ip_list_by_ip.find(address);
  if (version != list_info->version_ip_list_by_ip.end()) {
    list_info->game_version_ip_list_ = version->second;
    QXLOG(kLogInfo, kUnit, L"OnDNSResult设置 game_version_ip_list_:%s", list_info->game_version_ip_list_);
  }
}

void CGameInfoMgr::SetGameGrayUpdateInfo(unsigned game_client_id, bool granted, unsigned end_time,
                                         unsigned gray_id) {
  CGameInfo* game = FindGameInfo(game_client_id);
  // Values for an unknown client id are dropped, not kept for later, so the instance must exist
  // before this is called. The two setters below do the same.
  if (!game) return;
  game->gray_update_ = granted;
  game->gray_end_time_ = end_time;
  game->gray_id_ = gray_id;
}

void CGameInfoMgr::SetGameScriptGrayInfo(unsigned game_client_id, const ProtoValue& info) {
  if (CGameInfo* game = FindGameInfo(game_client_id)) game->script_gray_info_ = info;
}

void CGameInfoMgr::SetGameActivated(unsigned game_client_id, bool activated) {
  if (CGameInfo* game = FindGameInfo(game_client_id)) game->activated_ = activated;
}

// Returns a snapshot: games added later don't appear in it, and pointers to games removed later
// dangle.
std::vector<CGameInfo*> CGameInfoMgr::Games() const {
  std::vector<CGameInfo*> out;
  out.reserve(games_.size());
  for (const auto& game : games_) out.push_back(game.get());
  return out;
}

void CGameInfoMgr::DnsResultCallback(int code, void* context, const std::string& domain, const std::string& ip_list,
                                     const std::vector<std::wstring>& addresses) {
  (void)addresses;
  if (!context) return;
  auto* registry = static_cast<CGameInfoMgr*>(context);
  std::shared_ptr<winport::LoopPoster> poster;
  {
    winport::MutexLock live(LiveMutex());
    if (!LiveRegistries().count(registry)) return;  // destroyed meanwhile: dropped
    winport::MutexLock lock(registry->poster_mu_);
    poster = registry->dns_poster_;
  }
  if (!poster) return;
  poster->Post([registry, code, domain, ip_list] {
    {
      winport::MutexLock live(LiveMutex());
      if (!LiveRegistries().count(registry)) return;
    }
    // The registry is used on this thread only, so it cannot go away from here on.
    registry->HandleDnsResult(code, domain, ip_list);
  });
}

void CGameInfoMgr::HandleDnsResult(int code, const std::string& domain, const std::string& ip_list) {
  const std::wstring wide_domain = CodeConversion::utf82w(domain);
  const std::wstring wide_list = CodeConversion::utf82w(ip_list);
  const void* id = this;
  if (code == 0 && !ip_list.empty()) {
    QXLOG(kLogInfo, kUnit, L"dns_result_callback 解析成功, domain:%s, ip_list:%s, id:0x%x", wide_domain, wide_list, id);
  } else {
    dns_started_ = false;
    QXLOG(kLogInfo, kUnit, L"dns_result_callback 解析失败 code:%d, domain:%s ,id:0x%x", code, wide_domain, id);
  }
  OnDNSResult(code, wide_domain, wide_list);
}
