// CGameInfoMgr: the registry of game instances, one CGameInfo per game client id of the catalogue.
//
// Reached through CSingleton<CGameInfoMgr>::Instance(). Used on the host's thread only. The
// registry owns its instances; pointers it hands out stay valid until DestroyAllGameInfo or
// RemoveNotInCanShowGames removes them. Log lines name the unit "GameInfoMgr".
//
// The one-time name resolution of the catalogue's DNS host runs on the common library's network
// thread; its completion is posted to the message loop of the thread that called
// InitAllGameListInfo, so the catalogue's address lists and the registry's flag are only ever
// touched on the host's thread. A completion whose loop is gone, or whose registry was destroyed
// meanwhile, is dropped.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "Config/GameIdIndex.h"
#include "GameInfoMgr/GameInfo.h"
#include "winport/Sync.h"

namespace winport {
class LoopPoster;
}

class CGameInfoMgr {
 public:
  CGameInfoMgr();
  ~CGameInfoMgr();
  // A copy gets its own instances (deep copies); it never shares ownership with the original.
  CGameInfoMgr(const CGameInfoMgr& other);
  CGameInfoMgr& operator=(const CGameInfoMgr& other);

  // Reads the game list file of the common download configuration folder into the catalogue,
  // starts the name resolution once, turns the game center's downloader switch on when the
  // catalogue allows it, makes an instance for every new client id and links every instance to
  // its record (null when the game left the list).
  void InitAllGameListInfo();

  // False for null or a client id that is registered already (the caller keeps a refused
  // instance); otherwise the registry takes ownership.
  bool AddGameInfo(CGameInfo* info);
  CGameInfo* FindGameInfo(unsigned game_client_id) const;
  // The first instance with a record whose GameId is |game_id|.
  CGameInfo* FindGameInfoByGameId(unsigned game_id) const;
  bool IsNormalGameClientId(unsigned game_client_id) const { return FindGameInfo(game_client_id) != nullptr; }
  int GetRunningGameCount() const;
  bool DestroyAllGameInfo();
  // Drops the games the catalogue's CanShowGameList does not name (unless the set is empty or the
  // application configuration ignores it), and the ids without an instance.
  void RemoveNotInCanShowGames();
  // Applies a resolved address: when |ip_list| is one address that the catalogue's maps know, the
  // package and version address lists become the mapped ones.
  void OnDNSResult(int code, const std::wstring& domain, const std::wstring& ip_list);

  bool IsFirstRetrievingGameList() const { return first_retrieving_; }
  void SetFirstRetrievingGameList(bool retrieving) { first_retrieving_ = retrieving; }

  void SetGameGrayUpdateInfo(unsigned game_client_id, bool granted, unsigned end_time, unsigned gray_id);
  void SetGameScriptGrayInfo(unsigned game_client_id, const ProtoValue& info);
  void SetGameActivated(unsigned game_client_id, bool activated);

  // The instances in the order of creation (not owned by the caller).
  std::vector<CGameInfo*> Games() const;
  // Client ids in the catalogue's order.
  const std::vector<unsigned int>& GameIds() const { return game_ids_; }
  bool IsDNSStarted() const { return dns_started_; }

  // The name-resolution completion with the common library's callback signature. Runs on the
  // network thread; forwards to the host thread of |context| (a CGameInfoMgr).
  static void DnsResultCallback(int code, void* context, const std::string& domain, const std::string& ip_list,
                                const std::vector<std::wstring>& addresses);

 private:
  // The completion's work, on the host's thread.
  void HandleDnsResult(int code, const std::string& domain, const std::string& ip_list);
  void CopyFrom(const CGameInfoMgr& other);

  // In the order of creation.
  std::vector<std::unique_ptr<CGameInfo>> games_;
  // The position in games_ of each instance by the client id it was added with, so that a
  // catalogue of many games is looked up, not walked.
  GameIdIndex by_id_;
  std::vector<unsigned int> game_ids_;
  bool first_retrieving_ = false;
  bool dns_started_ = false;

  winport::Mutex poster_mu_;
  std::shared_ptr<winport::LoopPoster> dns_poster_ QX_GUARDED_BY(poster_mu_);
};
