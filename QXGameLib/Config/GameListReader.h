// The game list ("gamelist.ini") and its reader.
//
// The list is INI text: a "MoreGame" section of list-wide settings, a "Debug" section with two
// network flags, and one section per game whose "Id" is a nonzero integer (the section's name means
// nothing). CGameListReader turns it into one CGameListItemInfo per game, sorted by Index, and one
// CGameListPublicInfo for the list-wide settings.
//
// The reader reads, in order of preference: the game list text that the catalogue holds (built from
// the server's answer by the game center), the file through CIniParser, and, when the parser cannot
// open the file, the file through the profile functions (an older procedure that reads almost the
// same keys). Nothing is reported to the caller: a list that cannot be read is an empty list.
//
// Ownership: the reader owns its records; record pointers stay valid until the next reading. The
// public record lives as long as the reader and keeps some members from one reading to the next
// (see CGameListPublicInfo). No lock: callers never run two readings at once, nor read records while
// a reading replaces them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BaseCore/PackedText.h"
#include "BaseCore/ProtoValue.h"
#include "Config/GameIdIndex.h"
#include "Config/RecordText.h"

class CIniParser;
class GameLocalInfoMgr;
namespace winport {
namespace ini {
class Document;
}  // namespace ini
}  // namespace winport

// One game of the list. Members carry the names of their keys. A new record has every integer 0,
// every flag false and every text, list, set and ProtoValue empty; the reader then gives each key
// its default when the key is absent (noted where it is not 0, false or empty).
struct CGameListItemInfo {
  unsigned int Id = 0;      // game client id; never 0 in a record of the list
  unsigned int GameId = 0;  // game id used by the servers and the games
  RecordText Name;          // when empty, no further key of the section is read
  RecordText Gate;        // short name ("0" when absent in the older procedure)
  RecordText WorkDir;
  RecordText Process;  // file name of the main process
  RecordText BinDir;
  RecordText RealProcess;
  RecordText OldUpdater;
  RecordText UpdaterProcess;
  RecordText RepairProcess;
  RecordText WndNameKey;
  bool CheckRepairProgress = false;  // default 1
  RecordText InstallUrl2;          // "InstallUrl" when "InstallUrl2" is empty
  RecordText OfficialUrl;
  RecordTextList NewsUrlList;  // "NewsUrl2" (default "about:blank"), then these pieces
  RecordTextList NotInstalledNewsUrl;
  RecordTextList NewsUrl3;
  bool Private = false;
  RecordText PreviewText;
  int Period = 0;
  bool ToTest = false;
  long long ToTestTime = 0;
  bool BootRealProcess = false;
  bool I18nSupport = false;
  int ChsTipPeriod = 0;  // default 1
  bool CanReinstall = false;
  bool AutoUpdate = false;
  RecordText SkinUrl2;
  RecordText SkinHash2;
  RecordText GameSettingPathName;
  RecordText UploadLogProcedurePath;
  RecordText NotOpenDownloadMsgTip;
  RecordText NotOpenEnterGameMsgTip;
  RecordText MinScriptVerCanAutoLogin;
  bool CheckDump = false;
  bool MobileGame = false;
  bool SingleRun = false;
  bool MinAfterLaunch = false;
  bool WriteUserInfo = false;
  int NeedCommand = 0;
  int AutoLogin = 0;        // default 1
  int RunAfterInstall = 0;  // default 1
  bool VerifyStart = false;
  bool UseMedia = false;
  bool UseP2P = false;
  bool UseVarneSeed = false;  // default 1
  bool AlwaysAutoLogin = false;
  bool VideoConVertor = false;
  bool NeedAuthentication = false;
  bool NeedQXRunning = false;
  bool SupportCloudSync = false;
  bool AutoUploadPicture = false;
  int GuideClientId = 0;
  int InstallFromUpdateGame = 0;
  RecordText MinVersionInstallFromUpdateGame;
  RecordText MinVersionForNoCheckSpecial;
  RecordText MaxVersionForNoCheckSpecial;
  RecordText IncludeUpdateUrlForSpecialCheck;
  RecordText ExcludeUpdateUrlForSpecialCheck;
  bool RunNeedResDone = false;
  bool NeedGameDaemon = false;
  // "LowestPcConfig": "value;text[;flag]".
  int lowest_pc_value = 0;
  RecordText lowest_pc_text;
  bool lowest_pc_flag = false;
  bool RequestLogin = false;
  RecordText RedistDir;
  RecordText RedistCmdFiles;
  RecordText RedistCmdFilesExcute;
  bool NeedPsw = false;
  RecordTextList HistoryName;  // empty pieces kept
  RecordText NewPlayerInstallTip;          // read by ReadGameListEx only
  RecordText HaveRelateGameInstallTip;     // read by ReadGameListEx only
  RecordText NotHaveRelateGameInstallTip;  // read by ReadGameListEx only
  int RelateGameClientId = 0;                // read by ReadGameListEx only
  bool GameBuy = false;
  int GameFactionAlias = 0;  // a GAME_FACTION_ALIAS value
  int GameType = 0;          // a bit set of GAME_TYPE values
  std::vector<int> RecommendGame;
  RecordIntSet ForceRunAsAdminOSList;  // pieces that convert to 0 are left out
  RecordText ForceGameStarterName;    // read by ReadGameListEx only; "gx3.exe" for game 1008
  RecordText CheckGameIncludeFiles;
  RecordText CheckGameExcludeFiles;
  RecordText IgnoreNoDeltaFiles;
  bool NeedNonRootDir = false;
  bool NeedCheckRunPath = false;
  bool ScriptGray = false;
  ProtoValue ExtraRunParam;  // JSON
  RecordTextList OtherRunningProcess;
  int SupportDownNoforce = 0;
  long long LimitDownNoforceSpeed = 0;  // read as a 32-bit integer, widened with its sign
  bool SupportDownGameFile = false;     // default 1
  bool HttpGray = false;                // default 1
  RecordText BugReportProcess;
  RecordText RequireQxMinVersion;  // read by ReadGameListEx only; emptied when not a version
  int Index = 0;                     // sort key of the list
  int Type = 0;
  int UseThirdCDN = 0;
  int GameSignType = 0;
};

// The list-wide settings. Sticky members: game_pack_ip_list and game_version_ip_list_ keep their
// first non-empty value; net_type keeps its value when neither network flag is set;
// CommonHostToIp keeps its value when the key is empty; the two maps only grow.
struct CGameListPublicInfo {
  int net_type = 0;  // 1 for "MiddleNet", 2 for "Intranet"
  bool qx_download_enabled = true;
  std::wstring game_pack_ip_list;
  std::wstring game_version_ip_list_;
  std::map<std::wstring, std::wstring> version_ip_list_by_ip;  // "Ip<net>" -> "VersionIpList<net>"
  std::map<std::wstring, std::wstring> pack_ip_list_by_ip;     // "Ip<net>" -> "PackIpList<net>"
  std::wstring DNSIp;
  std::wstring DNSHost;
  std::vector<int> EnableSmallAccountGames;  // read by ReadGameListEx only
  std::vector<int> ForceCommendGame;
  std::vector<int> GameShowedOnOtherGames;
  std::set<int> CanShowGameList;  // zero values stay in the set
  std::wstring Version;
  ProtoValue CommonHostToIp;  // {"prefix": ["replacement prefix", ...], ...}
  ProtoValue QXServiceConfig;
};

// The records of one game list text, read ahead of the reading that takes them, on any thread
// (GameLocalInfoMgr::PrepareGameList): the same records as a reading of that text would make.
class CPreparedGameList {
 public:
  // Reads the records of |text|, a piece at a time; |version| tells which of the catalogue's
  // texts it is.
  CPreparedGameList(const CPackedText::Snapshot& text, uint64_t version);
  ~CPreparedGameList();  // the records that no reading took
  CPreparedGameList(const CPreparedGameList&) = delete;
  CPreparedGameList& operator=(const CPreparedGameList&) = delete;

  uint64_t version() const { return version_; }
  // Whether the text has a header line (else a reading reads the file instead).
  bool HasSections() const;
  // Tests read texts in pieces of |bytes| (0: the usual size) to cut them at many places.
  static void SetPieceForTesting(size_t bytes);

 private:
  friend class CGameListReader;
  struct Source;  // the list-wide sections
  uint64_t version_;
  std::unique_ptr<Source> source_;           // null for an empty text
  std::vector<CGameListItemInfo*> records_;  // owned, in the text's order
};

class CGameListReader {
 public:
  CGameListReader() = default;
  ~CGameListReader();
  CGameListReader(const CGameListReader&) = delete;
  CGameListReader& operator=(const CGameListReader&) = delete;

  // Fills |reader| from |catalogue|'s game list text when it parses, else from the file |path|
  // (INI parser first, then the profile functions). |ids|, when given, receives the Id of every
  // record in list order.
  static void ReadGameList(const std::wstring& path, std::vector<unsigned int>* ids, CGameListReader* reader,
                           GameLocalInfoMgr* catalogue);
  // Fills |reader| from a parser that already holds the list.
  static void ReadGameListEx(CIniParser& parser, std::vector<unsigned int>* ids, CGameListReader* reader);
  // Fills |reader| from the file |path| through the profile functions (the older procedure, used
  // when the parser cannot open the file): values are cut at 2047 characters, the section list at
  // 20480, and the keys that only ReadGameListEx reads keep their construction values.
  static void ReadGameListOlder(const std::wstring& path, std::vector<unsigned int>* ids, CGameListReader* reader);

  // Sorted by Index, smallest first. Owned.
  const std::vector<CGameListItemInfo*>& Records() const { return game_list_; }
  // The first record in list order with that Id / GameId; null when none.
  CGameListItemInfo* FirstWithId(unsigned int id) const { return At(first_by_id_.Find(id)); }
  CGameListItemInfo* FirstWithGameId(unsigned int gameId) const { return At(first_by_game_id_.Find(gameId)); }
  CGameListPublicInfo& PublicInfo() { return public_info_; }
  const CGameListPublicInfo& PublicInfo() const { return public_info_; }

 private:
  // ReadGameListEx on a source of values (a document, or a text read a section at a time). A
  // source reading text it does not own is made to own it before anything outside the reading
  // runs.
  // |prepared|, when given, holds the records of the source's text, read ahead: they are taken
  // instead of being read again.
  template <typename Source>
  static void ReadFromSource(Source& source, std::vector<unsigned int>* ids, CGameListReader* reader,
                             CPreparedGameList* prepared = nullptr);
  void ClearRecords();
  // Sort and id output shared by both procedures.
  void FinishReading(std::vector<unsigned int>* ids);
  CGameListItemInfo* At(size_t position) const {
    return position == GameIdIndex::kNone ? nullptr : game_list_[position];
  }

  std::vector<CGameListItemInfo*> game_list_;
  CGameListPublicInfo public_info_;
  // The first record of each Id and GameId, built at the end of each reading, so that a look-up
  // of every game costs no walk of the list.
  GameIdIndex first_by_id_;
  GameIdIndex first_by_game_id_;
};
