// QxService: the host that brings the game library up, pumps its thread's message loop and takes
// it down again.
//
// Start runs the library's start-up order: the application configuration, the document folder,
// the two configuration databases, the agent endpoint and its adapters, the game center, the
// retrieval of the server game list; the registry is built and every game's install state is
// derived when the list arrives (event 519). Run pumps the loop until Stop is asked for (SIGTERM,
// SIGINT, event 655 unless the service keeps running, the main client's "quit" command, or a second
// service's "--stop"); SIGHUP fetches the game list again and reopens the log files. Stop takes
// everything down in the reverse order and closes the databases with every queued write committed.
//
// Threads: everything runs on the thread that called Start; signals reach it through a signalfd
// watched by its loop. One object per process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "QXAgent/Protocol.h"
#include "ServiceDerivation.h"
#include "ServiceGames.h"

class CShareMsg;

namespace qxservice {

// How the process was asked to end, for the log and the exit status.
enum class StopReason { kNone, kSignal, kMainClientGone, kCommand, kStartFailed };

struct ServiceOptions {
  // The registration text of the agent: this process's command line, which a service that is
  // already running receives and acts on.
  std::wstring command_line;
  // "--keep-running": the main client's departure (event 655) ends only its session (its signed-in
  // user, its alive check); the service goes on until a stop signal or a second service's "--stop".
  bool keep_running = false;
};

class QxService {
 public:
  explicit QxService(ServiceOptions options);
  QxService(const QxService&) = delete;
  QxService& operator=(const QxService&) = delete;

  // The start-up order up to the game list request. 0 when the service runs; 1 when a start step
  // failed (logged); kHandedOver when another service holds the agent name and was given this
  // command line.
  static constexpr int kHandedOver = -1;
  int Start();
  // For "--stop" and "--refresh": hands |command_line| to the running service without starting
  // anything. 0 when a service took it, 1 when none runs.
  static int HandOver(const std::wstring& command_line);
  // Pumps the loop until a stop was asked for, then stops. The exit status: 0 after a clean stop.
  int Run();
  // Asks the loop to stop (any reason); the stop itself runs from Run, on the loop thread.
  void RequestStop(StopReason reason);

  // --- reactions, on the loop thread (ServiceEvents.cpp) -------------------------------------
  void OnLibraryEvent(int id, unsigned int wparam, long lparam, const ProtoValue& payload);
  // Tells the main client the service has finished starting (0x101); a main client that was not
  // there yet is told at its first host command.
  void SendStartFinish();
  // An agent message no filter claimed (event 652).
  void OnUnclaimedMessage(unsigned int msg_no, long sender, const ProtoValue& values);
  // Event 496 or 497: the game's latest version, and its updater is done.
  void OnUpdateListResult(unsigned int game_client_id, const ProtoValue& payload);
  // --- the game list and the install states (ServiceDerivation.cpp) -------------------------
  // Event 519: rebuilds the registry and derives every game's install state; the main client is
  // notified of the event once they are derived, and after the first list, the start is finished.
  void OnGameListRetrieved(unsigned int wparam, long lparam);
  // The rebuild and derivation of the latest list, a task after the event.
  void HandleGameList(unsigned int wparam, long lparam);
  // Has the catalogue read the list's records off the loop, then rebuilds the registry from it
  // and starts deriving every game's install state in slices of the loop (a derivation under way
  // is dropped). Each game's state ("GameState") is
  // stored as it is derived, the count of derivations ("Service", "GameListRefreshes") after the
  // last; |then| runs after that.
  void RefreshGames(std::function<void()> then = nullptr);
  // Rebuilds the registry from the list read ahead and starts the derivation made for it.
  void Derive();
  // Whether a derivation is under way; |derived| and |total| (either may be null) get its progress.
  bool Deriving(size_t* derived, size_t* total) const;
  // Fetches the server game list again; its completion (event 519) rebuilds the registry.
  void RetrieveGameList();
  // A second service's command line (event 653): "--stop" stops this one, "--refresh" refreshes.
  void OnSecondInstance(const std::wstring& command_line);
  // Event 655: stops the service, or with keep_running ends the main client's session only.
  void OnMainClientGone();

  // --- host commands (ServiceCommands.cpp) ---------------------------------------------------
  // Handles one message 0x100 and sends its answer to the main client. Returns the answer.
  ProtoValue HandleHostCommand(const ProtoValue& message);
  // The "games" command: every game, one ("game_client_id"), or a slice of the list ("first",
  // "count"); "total" counts the games asked for. An answer holds at most kGamesPageBytes of
  // games: when more were asked for, "next" is the "first" of the rest. "deriving" is 1 while the
  // install states are being derived ("derived" of them so far).
  void ListGames(const ProtoValue& message, ProtoValue& answer);
  // The commands on one game (ServiceGameCommands.cpp): fills |answer|'s "ok", "error", "result".
  void RunGameCommand(const std::string& cmd, CGameInfo& game, const ProtoValue& message, ProtoValue& answer);

  // --- messages to the main client (ServiceNotify.cpp) ---------------------------------------
  void SendToMainClient(const ProtoValue& message);
  void NotifyEvent(int id, unsigned int wparam, long lparam, const ProtoValue& payload);

  // --- starts handed to the game starter (ServiceStarterWatch.cpp) ---------------------------
  // The game starter reports each start (0x107). A start whose game starter went away without
  // reporting, or that waited kStarterReportMs, ends in an error result to the main client and
  // its token is dropped.
  static constexpr uint64_t kStarterGraceMs = 3000;    // for a started game starter to register
  static constexpr uint64_t kStarterReportMs = 30000;  // the longest wait for a report
  void OnHandedToGameStarter(unsigned int game_client_id, const std::wstring& token);
  void OnGameStarterResult(const ProtoValue& result);
  void CheckGameStarterStarts();
  // Every second: the starts handed to the game starter, and the game center's watches that the
  // host drives itself (the run status watches, 515; the repair tools, 529, counted like the
  // games: the ones known to run every second, the others every fifth second).
  void OnSecondTick();

  // --- the main client's presence and its user (ServiceMainClient.cpp) -----------------------
  // Peeks at the main client's messages before the library's channel handles them: a sign-in
  // (0x104) or sign-out (0x106) reaches OnUserSignedIn / OnUserSignedOut once the channel is done.
  // Installed before the adapters' filters; it never consumes a message.
  static bool PeekMainClientMessage(CShareMsg* msg, void* sender, CShareMsg* reply);
  // Starts the library's alive check as soon as the main client's agent is there, so that a main
  // client that dies before its first message still ends the service (event 655).
  void WatchMainClient();
  void OnUserSignedIn(unsigned int uid, const std::wstring& account);
  void OnUserSignedOut();

  // --- messages between the main client and the games (ServiceRelay.cpp) --------------------
  // The host commands "msg-game", "msg-game-id", "msg-agent", "msg-process", "msg-my-games",
  // "msg-all-games" and "games-login": false when |cmd| is none of them.
  bool RunRelayCommand(const std::string& cmd, const ProtoValue& message, ProtoValue& answer);
  // A game message that no filter claimed goes on to the main client in the forwarded form.
  void ForwardGameMessage(unsigned int msg_no, void* sender, const ProtoValue& values);

  // --- the gray release (ServiceGray.cpp) ---------------------------------------------------
  // Asks the gray server for every game that takes part; |again| asks also the games asked for
  // the current user already.
  void AskGrayForGames(bool again);
  void AskGray(CGameInfo& game);
  // A grant belongs to the user it was asked for: another user's sign-in, or a sign-out, drops
  // every grant and the record of the games asked.
  void ForgetGrayGrants();
  // QX_GRAY_SERVERS, when set, becomes the gray server list of the configuration ("Login",
  // "GraySvrList" of the global database).
  void SeedGrayServers();
  // After a game's update list result: its first ask for the current user.
  void AskGrayAfterUpdateList(CGameInfo& game);
  // Event 520: the answer stored in the game ("grant", "gray_id").
  void OnGrayAnswer(unsigned int game_client_id, const ProtoValue& answer);
  // The host command "gray-finish".
  void FinishGrayUpdate(CGameInfo& game, ProtoValue& answer);

  // --- repair tools (ServiceRepair.cpp) ------------------------------------------------------
  // The host command "repair": starts the game's repair tool in its folder and watches it.
  void RunRepairTool(CGameInfo& game, ProtoValue& answer);
  // After a derivation: a game whose repair tool runs already is watched (529 when it ends).
  void WatchRunningRepairTools();
  // Event 529: the game's state is derived again, now that its repair tool is gone.
  void OnRepairToolEnded(unsigned int game_client_id);

  // --- the first second of a direct start (ServiceStartWatch.cpp) ---------------------------
  // A start whose process exits with a status from 1 to 128 within kStartGraceMs did not happen
  // (a missing library ends a program with 127 at once): the main client gets a failed run-game
  // result (0x109) with the status, the token is dropped and the process watch that the start
  // made is removed (unless it counted a process). A death by a signal is no failed start.
  static constexpr uint64_t kStartGraceMs = 1000;
  // |process| is the started process's handle, which the watch closes.
  void WatchDirectStart(unsigned int game_client_id, const std::wstring& token, bool made_watch, void* process);
  void CheckDirectStarts();

  bool GameListHandled() const { return game_list_handled_; }
  // Why Start returned 1, with what to do about it ("" otherwise).
  const std::wstring& StartFailure() const { return start_failure_; }

 private:
  bool InstallSignalWatch();
  void Stop();
  std::wstring GameInfoUrl() const;

  ServiceOptions options_;
  std::wstring start_failure_;
  StopReason stop_reason_ = StopReason::kNone;
  int signal_fd_ = -1;
  bool started_ = false;
  bool game_list_handled_ = false;
  bool start_finish_sent_ = false;
  uint64_t start_ms_ = 0;
  uint64_t watch_timer_ = 0;  // OnSecondTick
  unsigned int ticks_ = 0;    // of watch_timer_
  uint64_t list_timer_ = 0;   // the server game list, every "GameListPeriod" minutes
  struct PendingStart {
    uint64_t since_ms;
    std::wstring token;
  };
  std::map<unsigned int, PendingStart> starter_starts_;  // by game client id
  InstallOrigins origins_;                               // of the last derivation
  std::unique_ptr<InstallDerivation> derivation_;        // the derivation under way or just finished
  uint64_t derivations_ = 0;                             // derivations started
  bool preparing_ = false;                               // the list's records are being read ahead
  uint64_t lists_retrieved_ = 0;                         // game list events (519) received
  std::set<unsigned int> gray_asked_;                    // games asked for the current user
  std::set<unsigned int> gray_ask_again_;                // to ask once their pending query ends
  struct DirectStart {
    uint64_t since_ms;
    std::wstring token;
    void* process;    // handle of the started process (CloseHandle)
    bool made_watch;  // the start made the game's process watch
  };
  std::multimap<unsigned int, DirectStart> direct_starts_;  // by game client id, in their first second
  uint64_t start_timer_ = 0;                             // CheckDirectStarts, while there are some
};

// The one service of this process (set by its constructor), for the event slot.
QxService* CurrentService();

// The unit name of the service's own log lines.
extern const wchar_t kServiceUnit[];

}  // namespace qxservice
