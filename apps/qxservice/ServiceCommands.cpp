// The host commands of the main client: JSON messages 0x100 (event 654) with a "cmd" member.
// Every command gets one answer (QS_HOST_ANSWER) with the same "cmd" and "seq"; a malformed
// command, an unknown command or an unknown game gets an answer with "ok" 0 and an "error" text.
#include <string>

#include "GameInfoMgr/GameInfoMgr.h"
#include "Service.h"
#include "ServiceGames.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace qxservice {

namespace {

struct Answer {
  ProtoValue value{ProtoValue::objectValue};
  void Fail(const std::string& error) {
    value["ok"] = 0;
    value["error"] = error;
  }
  void Succeed(const ProtoValue& result) {
    value["ok"] = 1;
    value["result"] = result;
  }
};

// The game a command names with "game_client_id"; null (and |answer| failed) when the member is
// missing or names no game of the registry.
CGameInfo* CommandGame(const ProtoValue& message, Answer& answer) {
  if (!message.has_member("game_client_id") || !message["game_client_id"].isInt()) {
    answer.Fail("missing member game_client_id");
    return nullptr;
  }
  const long long id = message["game_client_id"].integer();
  CGameInfo* game = id > 0 && id <= 0xffffffffLL
                        ? CSingleton<CGameInfoMgr>::Instance().FindGameInfo(static_cast<unsigned int>(id))
                        : nullptr;
  if (!game || !game->game_list_info_) {
    answer.Fail("unknown game " + std::to_string(id));
    return nullptr;
  }
  return game;
}

}  // namespace

ProtoValue QxService::HandleHostCommand(const ProtoValue& message) {
  Answer answer;
  answer.value["ui32ProtocolNum"] = static_cast<int>(QS_HOST_ANSWER);
  const std::string cmd = message["cmd"].isString() || message["cmd"].isBin() ? message["cmd"].bin() : std::string();
  answer.value["cmd"] = cmd;
  if (message.has_member("seq")) answer.value["seq"] = message["seq"];
  QXLOG(0, kServiceUnit, L"host command %s", winport::text::Utf8ToWide(cmd.substr(0, 64)));

  CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
  if (cmd.empty()) {
    answer.Fail("missing member cmd");
  } else if (cmd == "games") {
    ProtoValue games(ProtoValue::arrayValue);
    for (CGameInfo* game : registry.Games()) {
      if (!game->game_list_info_) continue;
      auto origin = origins_.find(game->game_client_id_);
      games.append(DescribeGame(*game, origin == origins_.end() ? nullptr : &origin->second));
    }
    answer.Succeed(games);
  } else if (cmd == "refresh") {
    // The answer says the retrieval started; its end comes as the notification of event 519.
    RetrieveGameList();
    answer.Succeed(ProtoValue());
  } else if (cmd == "quit") {
    answer.Succeed(ProtoValue());
    RequestStop(StopReason::kCommand);
  } else if (cmd == "run" || cmd == "stop" || cmd == "update" || cmd == "folder" || cmd == "shortcuts" ||
             cmd == "repair" || cmd == "gray-finish") {
    if (CGameInfo* game = CommandGame(message, answer)) RunGameCommand(cmd, *game, message, answer.value);
  } else if (RunRelayCommand(cmd, message, answer.value)) {
    // a message for games: answered by the relay
  } else {
    answer.Fail("unknown command " + cmd);
  }
  SendToMainClient(answer.value);
  return answer.value;
}

}  // namespace qxservice
