// CQXAgentAdapter: the running games' agents and the channel to the main client.
//
// Reached through CSingleton<CQXAgentAdapter>::Instance(). Init hooks the adapter's message filter
// into the agent endpoint (CQXAgent). The filter handles:
//   - 0x9600 from "su_qx_name_" (the main client; the sender as the agent library authenticated
//     it): the main-client JSON channel (QXMainChannel.cpp);
//   - game messages (numbers with bit 0x8000) from agents named "su_rkgame_<n>_name_": login,
//     logout, run-game token, move to another server (GameProtocol.cpp).
// Every other message, and every game message except an answered run-game token, goes on to the
// later filters and, unclaimed, to the host as event 652.
//
// The adapter keeps one GameAgent record per logged-in game agent, keyed and ordered by agent
// name, from its login to its logout or the end of its agent: a record whose agent went away
// without logging out is dropped before the records are consulted (routing, the list sent to the
// main client, every game message, the alive timer's tick), so a later process that registers the
// same name must log in again. Next to the records the adapter holds the run-game tokens that the
// host registers before a launch (at most 101, oldest trimmed first). It routes host messages to games in the typed-value form (QXAgentAdapter.cpp).
//
// Threads: everything runs on the thread that drives the agent endpoint (the host's thread); the
// alive timer ticks there. Nothing is locked.
//
// Secrets: run-game tokens and password digests are kept only in memory and are never written to
// a log line or a dump. A token answers once (the answer consumes it), and only to a game agent
// whose process runs one of the programs of the token's owner (RunGameTokenOwner); anything else
// gets the answer of an unknown token. The tokens of a game whose start failed are dropped at
// once (DropRunGameTokensOfGame).
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "BaseCore/WTimer.h"

class CShareMsg;

// Game message numbers (bit 0x8000 marks a game message).
enum QXGameMsgNo : unsigned int {
  DM_G2I_LOGIN = 0x8001,
  DM_I2G_NEED_LOGIN = 0x8002,
  DM_G2I_LOGOUT = 0x8003,
  DM_G2I_RUN_GAME_TOKEN = 0x8007,
  DM_I2G_RUN_GAME_TOKEN = 0x8008,
  DM_G2I_ACROSS_SERVER = 0x800b,
};
constexpr unsigned int kGameMsgBit = 0x8000;

// Protocol numbers ("ui32ProtocolNum") of the main-client JSON messages.
enum QXMainProtocol : unsigned int {
  QXMAIN_HOST_MSG = 0x100,          // main client to service: for the host, event 654
  QXMAIN_QS_START_FINISH = 0x101,   // service to main client
  QXMAIN_QUIT = 0x102,              // main client to service: the service is to exit
  QXMAIN_GAME_AGENT_INFO = 0x103,   // service to main client: "GameAgentInfo"
  QXMAIN_SIGN_IN = 0x104,           // main client to service: "state", "uid", "account"
  QXMAIN_FORWARD_CMD = 0x105,       // service to main client: "cmd"
  QXMAIN_SIGN_OUT = 0x106,          // main client to service
  QXMAIN_AUTO_LOGIN = 0x107,        // service to main client: "loginInfo"
  QXMAIN_RUN_GAME_RESULT = 0x109,   // service to main client: "runGameResult"
  QXMAIN_GAME_START_TIME = 0x111,   // service to main client: "StatisticsGameStartTime"
};

// Shared values that publish the signed-in user.
extern const char kSignedInStateValue[];    // "sv_im_state_"
extern const char kSignedInUidValue[];      // "sv_im_uid_"
extern const char kSignedInAccountValue[];  // "sv_im_account_"

enum RUN_GAME_TOKEN_TYPE : int {
  RUN_GAME_TOKEN_ACCOUNT = 1,  // carries an account login; the only kind answered
};

// The game a run-game token was made for: only a process that runs one of |process_names| from
// |game_dir| or a folder below it may present the token (matched like the process supervision
// matches a game's processes, CommonUtils::IsProcessOfProgram), so a launcher that hands the
// token to the real game, and a Windows game run through the runner, keep getting their login.
// An owner without folder or names matches no process.
struct RunGameTokenOwner {
  unsigned int game_client_id = 0;
  std::wstring game_dir;                   // Windows form or native
  std::vector<std::wstring> process_names;  // image names, compared ignoring case
};

struct RunGameTokenInfo {
  RUN_GAME_TOKEN_TYPE type;
  std::wstring token;  // compared exactly
  ProtoValue info;     // "strAccount", "strPswMd5", "strTmpAccount", "strTmpPswMd5"
  RunGameTokenOwner owner;
};

class CQXAgentAdapter : public ITimerEvent {
 public:
  struct GameAgent {
    std::string agentName;
    unsigned int ui32GameId = 0;
    unsigned int ui32GameSvrId = 0;
    unsigned int ui32RoleId = 0;
    unsigned int ui32Uid = 0;
    std::wstring sAccount;
    unsigned int ui32AcrossGameSvrId = 0;
    unsigned int ui32AcrossRoleId = 0;
    // The registration that logged in (its agent id): a later process that registers the same
    // name is another agent and inherits nothing.
    void* agentId = nullptr;
  };

  // The number of run-game tokens kept: adding trims the oldest while more than this many
  // remain before the new one is appended.
  static constexpr size_t kMaxTokensBeforeAdd = 100;

  CQXAgentAdapter();
  ~CQXAgentAdapter() override;
  CQXAgentAdapter(const CQXAgentAdapter&) = delete;
  CQXAgentAdapter& operator=(const CQXAgentAdapter&) = delete;

  // Life cycle. Init appends the filter to CQXAgent's list (always true); UnInit removes it.
  bool Init();
  void UnInit();
  void SetSelfUid(unsigned int uid);
  unsigned int GetSelfUid() const { return self_uid_; }

  // Answers from the record of the sender's agent name; 0 or empty without record.
  unsigned int GetRoleIdByAgtId(void* agentId);
  unsigned int GetUidByAgtId(void* agentId);
  std::wstring GetAccountByAgtId(void* agentId);
  std::string GetAgentNameByAgtId(void* agentId);

  // Routing; every message goes out in the typed-value form with |msgNo|.
  bool PutMsgToGame(int msgNo, const ProtoValue& value, unsigned int gameId, unsigned int svrId, unsigned int roleId);
  bool PutMsgToAssignGameId(int msgNo, const ProtoValue& value, unsigned int gameId);
  bool PutMsgToAssignGameName(int msgNo, const ProtoValue& value, const std::string& agentName);
  bool PutMsgToGameProcess(int msgNo, const ProtoValue& value, unsigned int processNumber);
  bool PutMsgToMyGames(int msgNo, const ProtoValue& value);
  bool PutMsgToAllGames(int msgNo, const ProtoValue& value, bool onlyWithoutRecord);
  bool PostAllGameToLogin();

  // Run-game tokens. A token added without owner is answered to no process.
  void AddRunGameTokenInfo(const std::wstring& token, RUN_GAME_TOKEN_TYPE type, const ProtoValue& info,
                           const RunGameTokenOwner& owner = RunGameTokenOwner());
  RunGameTokenInfo* GetRunGameTokenInfo(const std::wstring& token);
  void RemoveRunGameTokenInfo(const std::wstring& token);
  // A start of the game failed, or its process ended at once: no process of it will ask for the
  // tokens registered for it, so they are dropped (every token whose owner has that game client id).
  void DropRunGameTokensOfGame(unsigned int gameClientId);

  // The message filter (true: consumed).
  bool OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply);

  // Main-client channel.
  void OnShareAgentQXMainMsg(CShareMsg* msg, void* sender, CShareMsg* reply);
  void OnQS2IQsStartFinish();
  void OnQS2IGameAgentInfo();
  void OnQS2IForwardCmd(const std::wstring& cmd);
  void OnQS2IQxAutoLogin(const ProtoValue& loginInfo);
  void OnQS2IRunGameResult(const ProtoValue& result);
  void OnQS2IStatisticsGameStartTime(const ProtoValue& value);
  void SetCanForwardCmdToQXMain(bool can);
  bool IsCanForwardCmdToQXMain();
  void StartTimerCheckQXMainAlive();
  // Stops the alive check until the next inbound main-client message starts it again (a host that
  // outlives its main client ends the client's session this way, instead of hearing 655 each second).
  void StopTimerCheckQXMainAlive();
  bool IsQXMainAliveTimerRunning() const { return alive_timer_.IsStart(); }
  void OnWTimer(WTimer& timer) override;
  void CheckQXMainAlive();

  // For the host and tests: the records in name order (read only) and the tokens in list order.
  const std::map<std::string, GameAgent>& GameAgents() const { return game_agents_; }
  const std::list<RunGameTokenInfo>& RunGameTokens() const { return run_game_tokens_; }
  // Back to the initial state: self uid 0, no record, no token, alive timer stopped.
  void Reset();

 private:
  GameAgent* GetGameAgent(const std::string& agentName);
  GameAgent* GetGameAgent(unsigned int gameId, unsigned int svrId, unsigned int roleId);
  bool GetGameAgent(unsigned int gameId, std::list<GameAgent*>& out);
  GameAgent* GetGameAgentByAgtId(void* agentId);
  // Drops the records whose agent is gone (its registration ended, or another took its name).
  void ForgetGoneGameAgents();

  // The game messages of the filter, one per number (GameProtocol.cpp).
  void OnGameLogin(CShareMsg& msg, const std::string& agentName, void* sender);
  void OnGameLogout(const std::string& agentName);
  bool OnGameRunGameToken(CShareMsg& msg, const std::string& agentName, void* sender);
  void OnGameAcrossServer(CShareMsg& msg, const std::string& agentName);

  unsigned int self_uid_ = 0;
  std::map<std::string, GameAgent> game_agents_;
  std::list<RunGameTokenInfo> run_game_tokens_;
  WTimer alive_timer_;
  bool can_forward_ = false;
};
