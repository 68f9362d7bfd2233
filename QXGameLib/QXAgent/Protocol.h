// The protocol of the platform's agents, in one place: the center and agent names, the names of
// the shared values, the message numbers and the protocol numbers ("ui32ProtocolNum") of every
// channel. The library, the service, the peer programs (qxmain, samplegame, gamestarter) and the
// tests all take them from here; none declares a number of its own. docs/agents.md describes
// each message.
//
// Constants only, no code: the game starter, which links no part of the game library, uses this
// header too (through the build target qxprotocol).
#pragma once

// ---- Names --------------------------------------------------------------------------------
constexpr char kQXAgentCenterName[] = "su_center_name_";       // the center of every agent
constexpr char kQXServiceAgentName[] = "su_im_name_";          // the service
constexpr char kQXMainAgentName[] = "su_qx_name_";             // the main client
constexpr char kGameStarterAgentName[] = "su_qx_gamestarter_"; // the game starter
// A game's agent: the prefix, the game's number in decimal digits, the suffix ("su_rkgame_7_name_").
constexpr char kGameAgentNamePrefix[] = "su_rkgame_";
constexpr char kGameAgentNameSuffix[] = "_name_";
// Shared values of the center.
constexpr char kQXServiceWindowValue[] = "sv_im_win_";     // the service's agent window
constexpr char kSignedInStateValue[] = "sv_im_state_";     // the signed-in user: state,
constexpr char kSignedInUidValue[] = "sv_im_uid_";         // uid
constexpr char kSignedInAccountValue[] = "sv_im_account_"; // and account

// ---- Message numbers ----------------------------------------------------------------------
// The JSON and forwarded forms of the main client and the game starter.
enum QXAgentMsgNo : unsigned int {
  DM_I2QS_JSON = 0x9600,     // main client to service: one narrow string of UTF-8 JSON
  DM_QS2I_JSON = 0x9601,     // service to main client: the same
  DM_QS2I_FORWARD = 0x9603,  // first value of a message forwarded to the main client
  DM_QS2GS_JSON = 0x9400,    // service to game starter: one narrow string of UTF-8 JSON
  DM_GS2QS_JSON = 0x9401,    // game starter to service, answered in the reply
};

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

// ---- Protocol numbers ("ui32ProtocolNum") -------------------------------------------------
// The main-client JSON messages.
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
  // The service's own messages (qxservice, docs/service.md), for what the channel has no form of.
  QS_HOST_ANSWER = 0x180,  // the answer to a host command (QXMAIN_HOST_MSG)
  QS_HOST_EVENT = 0x181,   // a library event the main client may show (update results, processes)
};

// The game starter channel.
enum GameStarterProtocol : int {
  kGsHeartBeat = 0x101,        // game starter to service
  kGsHeartBeatAnswer = 0x102,  // service to game starter
  kGsRetrieveTasks = 0x103,    // game starter to service: {"tasks": [ids]}
  kGsLaunchTask = 0x106,       // service to game starter
  kGsStartResult = 0x107,      // game starter to service
};
