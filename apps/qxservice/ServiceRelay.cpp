// Messages between the main client and the games: the host commands that route a message from
// the main client to games (the adapter's routing members), and the games' own messages, which go
// on to the main client in the forwarded form.
#include <string>

#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/CommonUtils.h"
#include "Service.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace qxservice {

namespace {

// The numbers of the game protocol: the library and the games give them their meaning, so the
// main client can neither send them nor receive them forwarded.
bool IsGameProtocolNumber(unsigned int msg_no) {
  switch (msg_no) {
    case DM_G2I_LOGIN:
    case DM_I2G_NEED_LOGIN:
    case DM_G2I_LOGOUT:
    case DM_G2I_RUN_GAME_TOKEN:
    case DM_I2G_RUN_GAME_TOKEN:
    case DM_G2I_ACROSS_SERVER:
      return true;
    default:
      return false;
  }
}

// An unsigned 32-bit member; false when it is missing or not such a number.
bool Uint(const ProtoValue& message, const char* key, unsigned int& out) {
  const ProtoValue& v = message[key];
  if (!message.has_member(key) || !v.isInt() || v.integer() < 0 || v.integer() > 0xffffffffLL) return false;
  out = static_cast<unsigned int>(v.integer());
  return true;
}

// "msg_no" and "values" of a routing command; an empty text, or what is wrong with them.
std::string ReadMessage(const ProtoValue& message, int& msg_no, ProtoValue& values) {
  unsigned int number = 0;
  if (!Uint(message, "msg_no", number)) return "missing member msg_no";
  if ((number & kGameMsgBit) == 0 || number > 0xffff) return "msg_no must be a game message number (0x8000 to 0xffff)";
  if (IsGameProtocolNumber(number)) return "msg_no is a number of the game protocol";
  values = ProtoValue(ProtoValue::arrayValue);
  if (message.has_member("values")) {
    const ProtoValue& given = message["values"];
    if (!given.isArray()) return "values must be an array";
    for (size_t i = 0; i < given.size(); ++i) {
      const ProtoValue& v = given.at(i);
      const bool number_ok = v.isInt() && v.integer() >= 0 && v.integer() <= 0xffffffffLL;
      if (!number_ok && !v.isString()) return "values may hold unsigned 32-bit numbers and texts only";
      values.append(v);
    }
  }
  msg_no = static_cast<int>(number);
  return std::string();
}

}  // namespace

bool QxService::RunRelayCommand(const std::string& cmd, const ProtoValue& message, ProtoValue& answer) {
  static const char* const kCommands[] = {"msg-game",     "msg-game-id",   "msg-agent", "msg-process",
                                          "msg-my-games", "msg-all-games", "games-login"};
  bool known = false;
  for (const char* c : kCommands) known = known || cmd == c;
  if (!known) return false;
  auto fail = [&answer](const std::string& error) {
    answer["ok"] = 0;
    answer["error"] = error;
    return true;
  };
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  bool delivered = false;
  if (cmd == "games-login") {
    delivered = adapter.PostAllGameToLogin();
  } else {
    int msg_no = 0;
    ProtoValue values;
    const std::string bad = ReadMessage(message, msg_no, values);
    if (!bad.empty()) return fail(bad);
    unsigned int game_id = 0, svr_id = 0, role_id = 0, process = 0;
    if (cmd == "msg-game") {
      // Game id 0 means the signed-in user's games, as the adapter has it.
      if (!Uint(message, "game_id", game_id)) return fail("missing member game_id");
      if (message.has_member("svr_id") && !Uint(message, "svr_id", svr_id)) return fail("bad member svr_id");
      if (message.has_member("role_id") && !Uint(message, "role_id", role_id)) return fail("bad member role_id");
      delivered = adapter.PutMsgToGame(msg_no, values, game_id, svr_id, role_id);
    } else if (cmd == "msg-game-id") {
      if (!Uint(message, "game_id", game_id)) return fail("missing member game_id");
      // The adapter reports nothing for this form: delivered tells whether a game of that id is
      // logged in.
      for (const auto& [name, record] : adapter.GameAgents()) delivered = delivered || record.ui32GameId == game_id;
      adapter.PutMsgToAssignGameId(msg_no, values, game_id);
    } else if (cmd == "msg-agent") {
      const ProtoValue& name = message["agent_name"];
      const std::string agent_name = name.isString() || name.isBin() ? name.bin() : std::string();
      if (!CommonUtils::IsGameAgentName(agent_name)) return fail("agent_name must name a game agent");
      delivered = CSingleton<CQXAgent>::Instance().IsAgentExist(agent_name);
      adapter.PutMsgToAssignGameName(msg_no, values, agent_name);
    } else if (cmd == "msg-process") {
      if (!Uint(message, "process_number", process)) return fail("missing member process_number");
      delivered = adapter.PutMsgToGameProcess(msg_no, values, process);
    } else if (cmd == "msg-my-games") {
      delivered = adapter.PutMsgToMyGames(msg_no, values);
    } else {
      delivered = adapter.PutMsgToAllGames(msg_no, values, message["only_without_record"].integer() != 0);
    }
    QXLOG(kLogInfo, kServiceUnit, L"%s 0x%x: %s", winport::text::Utf8ToWide(cmd), static_cast<unsigned int>(msg_no),
          delivered ? L"posted" : L"no game reached");
  }
  ProtoValue result(ProtoValue::objectValue);
  result["delivered"] = delivered ? 1 : 0;
  answer["ok"] = 1;
  answer["result"] = result;
  return true;
}

void QxService::ForwardGameMessage(unsigned int msg_no, void* sender, const ProtoValue& values) {
  // Only a game's own messages: the game protocol's are the library's (a token question carries
  // its token), and an agent that is no game has nothing to say to the main client.
  if ((msg_no & kGameMsgBit) == 0 || IsGameProtocolNumber(msg_no)) return;
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  const std::string name = agent.GetAgentNameByAgtId(sender);
  if (!CommonUtils::IsGameAgentName(name)) return;
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  const bool forwarded = agent.ForwardMsgToQXMain(static_cast<int>(msg_no), sender, values);
  QXLOG(kLogInfo, kServiceUnit, L"game message 0x%x of %s (uid %u, role %u) to the main client: %s", msg_no,
        winport::text::Utf8ToWide(name), adapter.GetUidByAgtId(sender), adapter.GetRoleIdByAgtId(sender),
        forwarded ? L"forwarded" : L"no main client");
}

}  // namespace qxservice
