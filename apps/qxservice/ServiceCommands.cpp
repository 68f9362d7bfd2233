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

// A count member of a host command: |fallback| when absent, -1 when it is not a number from 0 on.
long long CountMember(const ProtoValue& message, const char* name, long long fallback) {
  if (!message.has_member(name)) return fallback;
  if (!message[name].isInt() || message[name].integer() < 0) return -1;
  return message[name].integer();
}

}  // namespace

void QxService::ListGames(const ProtoValue& message, ProtoValue& answer) {
  // "game_client_id" asks for one game; "first" and "count" for a slice of the list, so that a
  // main client can take a long list in answers of a bounded size.
  Answer result;
  CGameInfo* only = nullptr;
  if (message.has_member("game_client_id") && !(only = CommandGame(message, result))) {
    answer["ok"] = 0;
    answer["error"] = result.value["error"];
    return;
  }
  const long long first = CountMember(message, "first", 0);
  const long long count = CountMember(message, "count", -2);
  if (first < 0 || count == -1) {
    answer["ok"] = 0;
    answer["error"] = "bad member first or count";
    return;
  }
  ProtoValue games(ProtoValue::arrayValue);
  long long index = 0;
  long long next = -1;  // the first game asked for that did not fit
  size_t bytes = 0;
  for (CGameInfo* game : CSingleton<CGameInfoMgr>::Instance().Games()) {
    if (!game->game_list_info_ || (only && game != only)) continue;
    const long long at = index++;
    if (at < first || (count >= 0 && at >= first + count) || next >= 0) continue;
    ProtoValue described = DescribeGame(*game, origins_.Find(game->game_client_id_));
    // Every answer holds at least one game: a single game always fits.
    const size_t size = DescribedGameBytesBound(described);
    if (games.size() > 0 && bytes + size > kGamesPageBytes) {
      next = at;
      continue;
    }
    bytes += size;
    games.append(described);
  }
  answer["ok"] = 1;
  answer["result"] = games;
  answer["total"] = index;
  if (next >= 0) answer["next"] = next;
  size_t derived = 0;
  size_t total = 0;
  const bool deriving = Deriving(&derived, &total);
  answer["deriving"] = deriving ? 1 : 0;
  answer["derived"] = static_cast<long long>(deriving ? derived : total);
}

ProtoValue QxService::HandleHostCommand(const ProtoValue& message) {
  Answer answer;
  answer.value["ui32ProtocolNum"] = static_cast<int>(QS_HOST_ANSWER);
  const std::string cmd = message["cmd"].isString() || message["cmd"].isBin() ? message["cmd"].bin() : std::string();
  answer.value["cmd"] = cmd;
  if (message.has_member("seq")) answer.value["seq"] = message["seq"];
  QXLOG(kLogInfo, kServiceUnit, L"host command %s", winport::text::Utf8ToWide(cmd.substr(0, 64)));

  if (cmd.empty()) {
    answer.Fail("missing member cmd");
  } else if (cmd == "games") {
    ListGames(message, answer.value);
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
