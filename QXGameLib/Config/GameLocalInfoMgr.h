// GameLocalInfoMgr: the catalogue of games defined by the game list.
//
// Reached through CSingleton<GameLocalInfoMgr>::Instance(). It owns the game list reader (made by
// the first ReadGameList and kept until unload) and answers the host's questions about the games.
// Look-ups walk the records in list order (sorted by Index) and take the first match. Before the
// first ReadGameList every query that needs the list answers null, 0, "" or false.
//
// Two kinds of id: the game client id (a record's Id) and the game id (a record's GameId); each
// operation says which one it takes.
//
// No lock: reading the list and querying it run on the thread that drives the game registry and
// never overlap. Record pointers stay valid until the next ReadGameList.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BaseCore/PackedText.h"
#include "BaseCore/ProtoValue.h"
#include "Config/GameListReader.h"

// Bit masks tested against a record's GameType, and the type in which GameFactionAlias is
// returned. Their values are the host's: the catalogue only masks and returns them.
enum GAME_TYPE : int {};
enum GAME_FACTION_ALIAS : int {};

class GameLocalInfoMgr {
 public:
  GameLocalInfoMgr();
  ~GameLocalInfoMgr();
  GameLocalInfoMgr(const GameLocalInfoMgr&) = delete;
  GameLocalInfoMgr& operator=(const GameLocalInfoMgr&) = delete;

  // Reads the list: the held game list text when it parses, else the file |path|. |ids|, when
  // given, receives the Id of every record in list order.
  void ReadGameList(const std::wstring& path, bool isTestAccount, std::vector<unsigned int>* ids);
  bool IsTestAccountGameLocalInfo();

  CGameListItemInfo* GetGameListItemInfo(unsigned int clientId);
  CGameListPublicInfo* GetGameListPublicInfo();
  bool HasGame(unsigned int gameId);
  bool IsGameAbandoned(unsigned int gameId);
  unsigned int GameIdToClientId(unsigned int gameId);
  unsigned int ClientIdToGameId(unsigned int clientId);
  std::wstring GetGameShortName(unsigned int gameId);
  std::wstring GetGameShortNameByClientId(unsigned int clientId);
  unsigned int GetGameIdByShortName(const std::wstring& name);
  unsigned int GetGameClientIdByShortName(const std::wstring& name);
  std::wstring GetGameOfficialUrl(unsigned int clientId);
  GAME_FACTION_ALIAS GetGameFactionAlias(int gameId);
  bool IsHasGameType(unsigned int gameId, GAME_TYPE type);
  unsigned int GetGameIconId(unsigned int id);
  bool ShowRemarkFirst(unsigned int id);
  bool EnableSmallAcc(unsigned int id);
  int GetGameIndex(unsigned int value);
  // Whether the file at |path| holds a game section with a nonzero "Id" and a "Name" (read through
  // the profile functions); false when no list has been read yet.
  bool IsGameListLegal(const std::wstring& path);
  // Appends the Id of every record in list order (|ids| is not emptied first).
  void GeAllGameClientId(std::vector<unsigned int>& ids);
  // Appends, for every address that starts with a CommonHostToIp name, the address with that name
  // replaced by each of the name's replacement prefixes. The addresses given stay in front.
  bool AddIpUrlToVector(std::vector<std::wstring>& urls);
  // Marks the game ids of a server array as mobile ("pc_or_mobile" 2) or not.
  void AddGameInfoFromServer(const ProtoValue& games);
  bool IsMobileGame(unsigned int gameId);
  bool IsNewFactionModel(unsigned int id);
  void AddGameToNewFactionModel(unsigned int id);

  // The game list text built from the server's last answer; empty until then. ReadGameList
  // parses it in preference to the file. It is held as UTF-8 (a quarter of its decoded size),
  // deflated once it has been read (CPackedText); a text given wide is encoded, characters that
  // are no Unicode scalar becoming U+FFFD.
  std::wstring GetGameListText() const;
  void SetGameListText(const std::wstring& text);
  // The text as UTF-8, which the caller keeps as long as it needs it. Never null.
  std::shared_ptr<const std::string> GameListUtf8() const { return game_list_text_.Get(); }
  // The text as it is now, for reading a piece at a time.
  CPackedText::Snapshot GameListView() const { return game_list_text_.View(); }
  void SetGameListUtf8(std::string text);
  // Takes the text |text| has built (it is left empty); false, with the text held kept, when the
  // packing failed (out of memory).
  bool SetGameListUtf8(CPackedText::Writer& text);

  // Reads the records of the held game list text on a thread of its own, so that a large list
  // does not hold up this thread's loop, then calls |ready| from that loop. The next ReadGameList
  // takes those records instead of reading the text again, unless the text was replaced
  // meanwhile; everything else it does (the list-wide settings, the test address and its event,
  // the ids, the logs) it does as always, on its caller's thread. A second call lets the first
  // one's |ready| go uncalled. |ready| is never called once the catalogue is gone.
  void PrepareGameList(std::function<void()> ready);
  // The records read ahead for the text held now, or null; taken once. For ReadGameList.
  std::unique_ptr<CPreparedGameList> TakePreparedGameList();

  // The reader, or null before the first ReadGameList.
  CGameListReader* Reader() { return reader_.get(); }

 private:
  void UpdateIsMobileGame(unsigned int gameId, bool mobile);
  // The first record with |clientId| / |gameId|; null when none or no list.
  CGameListItemInfo* FindByClientId(unsigned int clientId);
  CGameListItemInfo* FindByGameId(unsigned int gameId);
  // The record found through a game id: the first record with that GameId gives a client id, and
  // the first record with that Id is the answer.
  CGameListItemInfo* FindThroughGameId(unsigned int gameId);

  CPackedText game_list_text_;  // UTF-8
  uint64_t text_version_ = 0;   // counts the texts set
  // The read ahead under way (its thread, and which call it is) and the last one finished.
  std::thread preparer_;
  uint64_t preparations_ = 0;
  std::unique_ptr<CPreparedGameList> prepared_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // what the posted results check
  std::unique_ptr<CGameListReader> reader_;
  std::set<unsigned int> new_faction_model_;
  std::set<unsigned int> mobile_games_;
  bool test_account_ = false;
};
