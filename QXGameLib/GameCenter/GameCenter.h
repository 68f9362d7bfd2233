// CGameCenter: the services that belong to no single game.
//
// Reached through CSingleton<CGameCenter>::Instance(). This unit holds the object's life cycle
// (InitGame / UnInitGame), the one-second supervision timer that drives the periodic checks, and
// the retrieval of the server game list, whose JSON answer becomes game list text for the
// catalogue and event 519 for the host.
//
// Threads: every member runs on the host's thread. The supervision timer is a thread timer of the
// thread that called InitGame and fires while that thread pumps its winport::MessageLoop; the
// game list completion arrives there too (CHttpCommand delivers on the starting thread). No
// member is locked.
//
// Ownership: the game center owns its two request objects (made by InitGame, destroyed by
// UnInitGame). Its destructor neither stops the timer nor the requests: the host calls UnInitGame
// before unloading.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/PackedText.h"
#include "BaseCore/ProtoValue.h"
#include "QXGameStarterAdapter/RunProcessParam.h"
#include "winport/Types.h"

class CHttpCommand;
class CUpdater;

// ---- process supervision (GameCenterProcess.cpp) ------------------------------------------
// One watched game (running process list) or repair tool (repair process list); a list holds at
// most one entry per game client id.
struct RunningProcessInfo {
  std::wstring process_dir;
  std::wstring process_name;              // the executable's file name
  std::vector<std::wstring> other_names;  // further executables that count for the game
  unsigned int game_client_id = 0;
  int count = 0;           // the number last counted, or the number the caller gave
  bool match_dir = false;  // count only processes that run from process_dir
};

// A five-second run status watch of one game.
struct GameRunStatusWatch {
  unsigned int game_client_id = 0;
  unsigned int start_tick = 0;  // GetTickCount milliseconds
};

class CGameCenter {
 public:
  CGameCenter();
  ~CGameCenter();
  CGameCenter(const CGameCenter&) = delete;
  CGameCenter& operator=(const CGameCenter&) = delete;

  // Makes the two request objects and starts the supervision timer; a second call does nothing.
  // Always true.
  bool InitGame();
  // Stops the timer and destroys the request objects (their transfers are cancelled). Watch
  // lists, pending queries and updaters are kept. Always 0.
  int UnInitGame();
  // Turns the downloader switch on; nothing turns it off.
  void EnableP2P();
  bool IsP2PEnabled() const { return downloader_enabled_; }
  bool IsInitialised() const { return initialised_; }

  // Starts the retrieval of the server game list from |url|; |text| has no effect. Does nothing
  // before InitGame. Always true.
  bool RetrieveGameList(const std::wstring& url, const std::wstring& text);
  // Converts the stored game list body, hands a non-empty text to the catalogue and fires event
  // 519 with |errorType| and |errorCode| (3 and -1 when the answer is not a valid game list).
  void OnGameListRetrieveDone(int errorType, int errorCode);

  // The completion of the game list request: removes a UTF-8 byte-order mark, logs the answer,
  // stores it as the game list body and calls OnGameListRetrieveDone.
  static void OnGameListRetrieved(void* context, const std::string& body, int errorType, int errorCode);
  // The same completion taking the body over, as the game list request calls it: the answer is
  // held once (as the game list body) while the list it brings is read.
  static void OnGameListBodyRetrieved(void* context, std::string&& body, int errorType, int errorCode);

  // A member of a server answer that the conversion left out of the game list text, because its
  // line would have changed the text's structure: a line break (CR or LF) in its name or its text
  // value, a name that would start a section line ("[" after blanks) or hold "=" (another key).
  // A settings member whose own name holds a line break is left out whole (|member| empty).
  struct RefusedListMember {
    std::string section;  // the game's section name (its Id in decimal), or the settings member's name
    std::string member;   // the member's name as in the answer (UTF-8)
    std::string reason;   // in plain words: "a line break in its value", ...
  };
  // The game list text of a server answer (UTF-8 JSON without byte-order mark), as UTF-8: false
  // when the answer is not a valid server game list (the text is then empty). Touches no state of the game
  // center or the catalogue; writes the names of settings sections to the trace log. Members
  // that would change the text's structure are left out, each with a log line (level 2), and
  // listed in |refused| when given; the other members and records are kept.
  static bool ConvertGameList(const std::string& body, std::string& utf8,
                              std::vector<RefusedListMember>* refused = nullptr);
  // The same text built into |text| as it is made: never held plain whole (CPackedText::Writer).
  static bool ConvertGameList(const std::string& body, CPackedText::Writer& text,
                              std::vector<RefusedListMember>* refused = nullptr);
  // The same text decoded (wide characters).
  static bool ConvertGameList(const std::string& body, std::wstring& text,
                              std::vector<RefusedListMember>* refused = nullptr);
  // The same conversion on the parsed tree of the whole answer. ConvertGameList uses it for the
  // answers its piecewise reading leaves aside; public so that tests can compare both ways.
  static bool ConvertGameListWholeTree(const std::string& body, std::wstring& text,
                                       std::vector<RefusedListMember>* refused = nullptr);
  // |body| without a leading UTF-8 byte-order mark.
  static std::string StripByteOrderMark(const std::string& body);

  std::string GameListBody() const { return *game_list_body_.Get(); }

  // The game's update configuration ("update.ini" in |game_dir|); see
  // UpdateConfig/GameUpdateConfig.h for the rules (GameCenterUpdateConfig.cpp forwards there).
  // Writers return 0 on success, 1 on bad arguments, 2020 when the patch folder cannot be made.
  int PrepareForTheFirstUpdate(const std::wstring& game_dir, unsigned int game_client_id,
                               const std::wstring& update_url);
  int UpdateGameUpdateUrl(const std::wstring& game_dir, unsigned int game_client_id,
                          const std::wstring& update_url);
  int SetMiniGame(const std::wstring& game_dir, bool mini);
  std::wstring GetCurrentVersion(const std::wstring& game_dir);
  std::wstring GetCurrentScriptVersion(const std::wstring& game_dir);
  std::wstring GetUpdateUrl(const std::wstring& game_dir);
  std::wstring GetHashUrl(const std::wstring& game_dir);
  std::wstring GetResourceUrl(const std::wstring& game_dir);
  std::wstring GetCDNResourceUrl(const std::wstring& game_dir);

  // ---- process supervision (GameCenterProcess.cpp) ------------------------------------------
  // Starts a program through the game starter adapter; the start result. Nothing is watched
  // here: the host registers the game with AddRunningProcess.
  unsigned __int64 StartProcess(unsigned int gameClientId, const RunProcessParam& param);
  // Ends the processes of that name (in |processDir| when |matchDir|); the common library's result.
  int StopProcess(const std::wstring& processDir, const std::wstring& processName, bool matchDir);
  // The running count of a game; 0 (with a log line) when the directory or the name is empty.
  int GetProcessCount(const std::wstring& processDir, const std::wstring& processName, unsigned int gameClientId,
                      std::vector<std::wstring>& otherNames, bool matchDir);
  // Starts watching a game, or only sets the count of its entry.
  void AddRunningProcess(const std::wstring& processDir, const std::wstring& processName, unsigned int gameClientId,
                         std::vector<std::wstring>& otherNames, int count, bool matchDir);
  // Ends the watch of a game without an event (a start that failed); false when none was there.
  bool RemoveRunningProcess(unsigned int gameClientId);
  void AddRunningRepairProcess(const std::wstring& processName, unsigned int gameClientId, int count);
  // One pass over the running process list: the fast pass (|fast| true) recounts games seen
  // running, the slow one the others. A changed count fires 514; a count of 0 ends the watch.
  void CheckProcess(bool fast);
  // The same over the repair list; a count that drops to 0 fires 529. Repair entries stay.
  void CheckRepairProcess(bool fast);
  void StartGameRunStatusCheck(unsigned int gameClientId);
  // Ends the watches older than 5000 ms, firing 515 for each.
  void CheckGameRunStatus();
  const std::list<RunningProcessInfo>& RunningProcesses() const { return running_processes_; }
  const std::list<RunningProcessInfo>& RepairProcesses() const { return repair_processes_; }
  const std::list<GameRunStatusWatch>& RunStatusWatches() const { return run_status_watches_; }
  // ---- end of process supervision ---------------------------------------------------------------

  // ---- updaters (GameCenterUpdater.cpp) ------------------------------------------------------
  // At most one updater per game client id, from a successful start until StopUpdateGame. The
  // results are unsigned 64-bit: 0, or the error type in the high and the error code in the low
  // 32 bits: (3, 2001) a first installation without address, (3, 2003) the game already has an
  // updater, (3, 4294967295) the updater could not be made or prepared.
  static constexpr unsigned __int64 kUpdateNoAddress = (3ull << 32) | 2001;
  static constexpr unsigned __int64 kUpdateBusy = (3ull << 32) | 2003;
  static constexpr unsigned __int64 kUpdateFailed = (3ull << 32) | 0xFFFFFFFFull;
  // Fetches the update list of the version installed in |gamePath|; the result arrives as event
  // 496 (or 497 for a game whose installed version is 0.0.1).
  unsigned __int64 DoGetLatestVersion(const std::wstring& gamePath, unsigned int gameClientId,
                                      const ProtoValue& session);
  // The first-installation form: the update list of |url| (white-space separated addresses) read
  // as version 0.0.1; the result arrives as event 497.
  unsigned __int64 DoFirstInstallUpdate(const std::wstring& gamePath, unsigned int gameClientId,
                                        const std::wstring& url, const ProtoValue& session);
  // Stops, removes and destroys the game's updater; the second argument has no effect. Always 0.
  unsigned __int64 StopUpdateGame(unsigned int gameClientId, bool);
  // A copy of the session kept by the game's updater; null without updater.
  ProtoValue GetUpdaterSession(unsigned int gameClientId);
  // 0 for a game of the registry; else 1 for 997, 2 for 990, 991, 993 to 996, 998, 999; else -1.
  int GetUpdaterType(unsigned int gameClientId);
  // The game's updater (owned by the game center), or null.
  CUpdater* FindUpdater(unsigned int gameClientId) const;
  // The game whose updater may use the forwarding address of "update.ini" (0: none).
  void SetForwardGameId(unsigned int gameClientId) { forward_game_id_ = gameClientId; }
  unsigned int GetForwardGameId() const { return forward_game_id_; }

  // ---- gray release (GameCenterGray.cpp) ----------------------------------------------------
  // A query counts as timed out once the tick count advanced by more than this since it was sent.
  static constexpr unsigned int kGrayQueryTimeoutMs = 3000;
  // Sends the eligibility query |url| for the game, unless one is pending. Always true. Its
  // answer, or the time-out, fires event 520 once.
  bool GetGameGrayInfo(const std::wstring& url, unsigned int gameClientId);
  // Ends the game's pending query and fires event 520 with |body| parsed as JSON (null when it is
  // not JSON). Called by the query's completion.
  void OnGetGameGrayInfoDone(int errorType, int errorCode, const std::wstring& body, unsigned int gameClientId);
  // Ends the queries that timed out, firing event 520 with a null payload for each. Called every
  // second by the supervision timer.
  void CheckHttpGrayUrl();
  // Sends the finish report |url|; dropped outside InitGame .. UnInitGame.
  void NotifyHttpGrayFinish(const std::wstring& url, unsigned int gameClientId);
  // The base addresses of the gray server (filled by the game instances from the configuration).
  std::list<std::wstring>& GrayServerList() { return gray_server_list_; }
  bool HasPendingGrayQuery(unsigned int gameClientId) const { return pending_gray_.count(gameClientId) != 0; }
  // The completions of the two gray requests; |context| carries the game client id.
  static void OnGrayInfoRetrieved(void* context, const std::string& body, int errorType, int errorCode);
  static void OnGrayFinishReported(void* context, const std::string& body, int errorType, int errorCode);
  // ---- end of updaters and gray release -----------------------------------------------------

  // One tick of the supervision timer (normally called by the timer once a second).
  void OnSupervisionTick();
  // Ticks done since the process started.
  static int SupervisionTicks();

  // What a tick did, in order (the tests of the timer observe it through CGameCenterTesting,
  // GameCenterTesting.h).
  enum class SupervisionStep { kFastProcessCheck, kGrayTimeoutCheck, kSlowProcessCheck };
  using SupervisionObserver = void (*)(SupervisionStep step);
  friend class CGameCenterTesting;

 private:
  void NotifyStep(SupervisionStep step);
  // ---- updaters (GameCenterUpdater.cpp) ------------------------------------------------------
  unsigned __int64 DoUpdaterWork(const ProtoValue& params);
  CUpdater* CreateUpdater(const ProtoValue& params);
  // A gray query that waits for its answer.
  struct PendingGrayQuery {
    unsigned int sent_tick = 0;             // GetTickCount milliseconds
    std::unique_ptr<CHttpCommand> request;  // destroying it cancels the transfer and its callback
  };

  // Declaration order is the object's layout; the units of process supervision, gray release and
  // the updaters add their members at the places marked.
  std::list<std::wstring> gray_server_list_;  // base addresses of the gray server
  bool initialised_ = false;                  // between InitGame and UnInitGame
  // ---- process supervision: running processes, run status watches, repair processes --------
  std::list<RunningProcessInfo> running_processes_;
  std::list<GameRunStatusWatch> run_status_watches_;
  std::list<RunningProcessInfo> repair_processes_;
  // ---- end of process supervision members -------------------------------------------------
  CHttpCommand* game_list_request_ = nullptr;  // owned
  // gray release: pending gray queries by game client id
  std::map<unsigned int, PendingGrayQuery> pending_gray_;
  CHttpCommand* gray_finish_request_ = nullptr;  // owned
  CPackedText game_list_body_;                   // UTF-8 JSON of the last answer
  bool downloader_enabled_ = false;              // read by the game instances; never turned off
  // updaters by game client id, owned
  std::map<unsigned int, std::unique_ptr<CUpdater>> updaters_;
  unsigned int forward_game_id_ = 0;
};
