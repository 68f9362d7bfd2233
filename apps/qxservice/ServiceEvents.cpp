// What the service does with the library's events.
#include <string>

#include "Config/ConfigDB.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/JsonConvertor.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "Service.h"
#include "ServiceGames.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"
#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/Shell.h"

namespace qxservice {

void QxService::OnLibraryEvent(int id, unsigned int wparam, long lparam, const ProtoValue& payload) {
  switch (id) {
    case EVT_GAME_LIST_RETRIEVED:
      OnGameListRetrieved(wparam, lparam);
      break;
    case EVT_GAME_START_RESULT:
      OnGameStarterResult(payload);
      break;
    case EVT_UPDATE_LIST_RESULT:
    case EVT_LATEST_VERSION_RESULT:
      OnUpdateListResult(static_cast<unsigned int>(lparam), payload);
      NotifyEvent(id, wparam, lparam, payload);
      break;
    case EVT_PROCESS_QUIT:
    case EVT_GAME_RUN_STATUS:
    case EVT_GAME_GRAY_INFO_RESULT:
    case EVT_REPAIR_PROCESS_QUIT:
      QXLOG(kLogInfo, kServiceUnit, L"event %d (%s) wparam:%u lparam:%d", id,
            winport::text::Utf8ToWide(QXGameEventName(id)), wparam, static_cast<int>(lparam));
      // The game holds the answer, or its state after the repair, before the main client hears.
      if (id == EVT_GAME_GRAY_INFO_RESULT) OnGrayAnswer(static_cast<unsigned int>(lparam), payload);
      if (id == EVT_REPAIR_PROCESS_QUIT) OnRepairToolEnded(static_cast<unsigned int>(lparam));
      if (id == EVT_PROCESS_QUIT) {
        // The game's running state follows the count, before the main client hears of it and asks.
        CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(static_cast<unsigned int>(lparam));
        if (game) game->UpdateGameRunningCount();
      }
      NotifyEvent(id, wparam, lparam, payload);
      if (id == EVT_PROCESS_QUIT) CSingleton<CQXAgentAdapter>::Instance().OnQS2IGameAgentInfo();
      break;
    case EVT_AGENT_DUPLICATE:
      OnSecondInstance(payload["cmd"].string());
      break;
    case EVT_QXMAIN_JSON_MSG:
      // A main client that came after the start learns that the service is ready first.
      if (game_list_handled_ && !start_finish_sent_) SendStartFinish();
      HandleHostCommand(payload);
      break;
    case EVT_QXMAIN_GONE:
      OnMainClientGone();
      break;
    case EVT_AGENT_MSG_RECEIVED:
      OnUnclaimedMessage(wparam, lparam, payload);
      break;
    default:
      break;
  }
}

void QxService::OnMainClientGone() {
  if (!options_.keep_running) {
    QXLOG(kLogInfo, kServiceUnit, L"the main client is gone");
    RequestStop(StopReason::kMainClientGone);
    return;
  }
  // The session ends as a sign-out would; the next main client starts a new one (and learns the
  // start first, as a late main client does).
  QXLOG(kLogInfo, kServiceUnit, L"the main client is gone; its session ended, the service keeps running");
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  adapter.StopTimerCheckQXMainAlive();
  adapter.SetCanForwardCmdToQXMain(false);
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  agent.SetShareValueInt(kSignedInStateValue, 0);
  agent.SetShareValueInt(kSignedInUidValue, 0);
  agent.SetShareValueStr(kSignedInAccountValue, L"");
  OnUserSignedOut();
  start_finish_sent_ = false;
}

void QxService::SendStartFinish() {
  start_finish_sent_ = CSingleton<CQXAgent>::Instance().IsQXMainAgentExist();
  CSingleton<CQXAgentAdapter>::Instance().OnQS2IQsStartFinish();
}

void QxService::OnUnclaimedMessage(unsigned int msg_no, long sender, const ProtoValue& values) {
  // The values may carry a run-game token: only the number is logged.
  QXLOG(kLogInfo, kServiceUnit, L"unclaimed agent message 0x%x", msg_no);
  void* sender_id = reinterpret_cast<void*>(static_cast<intptr_t>(sender));
  ForwardGameMessage(msg_no, sender_id, values);
  if (msg_no != DM_GS2QS_JSON || !values.isArray() || values.size() == 0) return;
  // A start result of the game starter while the main client runs: the main client learns it in
  // the channel's own form.
  // Only the game starter's own agent reports starts: another agent of the user could otherwise
  // end a start it never made (and drop its token) or report one to the main client.
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  const std::string sender_name = agent.GetAgentNameByAgtId(sender_id);
  if (sender_name != kGameStarterAgentName) {
    QXLOG(kLogError, kServiceUnit, L"game starter message from agent %s, which is not the game starter, dropped",
          sender_name.c_str());
    return;
  }
  ProtoValue result;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(values.at(0).bin(), result) || !result.isObject()) return;
  if (static_cast<unsigned int>(result["ui32ProtocolNum"]) != static_cast<unsigned int>(kGsStartResult)) return;
  OnGameStarterResult(result);
}

void QxService::OnUpdateListResult(unsigned int game_client_id, const ProtoValue& payload) {
  const std::wstring latest = payload["latest_version"].string();
  QXLOG(kLogInfo, kServiceUnit, L"update list of game %u: latest %s, error type %d", game_client_id, latest,
        static_cast<int>(payload["error_type"]));
  if (CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(game_client_id)) {
    if (payload["error_type"].integer() == 0 && !latest.empty()) game->latest_version_ = latest;
    AskGrayAfterUpdateList(*game);
  }
  // The check is over: the game's next check (a refresh, the "update" command) makes a new updater.
  // The updater is still on the stack (it fired this event): it goes once the loop is back, unless
  // a new check replaced it meanwhile.
  CUpdater* done = CSingleton<CGameCenter>::Instance().FindUpdater(game_client_id);
  winport::MessageLoop::ForCurrentThread().Post([game_client_id, done] {
    CGameCenter& center = CSingleton<CGameCenter>::Instance();
    if (done && center.FindUpdater(game_client_id) == done) center.StopUpdateGame(game_client_id, false);
  });
}

void QxService::OnSecondInstance(const std::wstring& command_line) {
  const std::vector<std::wstring> args = winport::SplitCommandLine(command_line);
  bool stop = false;
  bool refresh = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--stop") stop = true;
    if (args[i] == L"--refresh") refresh = true;
  }
  QXLOG(kLogInfo, kServiceUnit, L"a second qxservice started (%s)",
        stop ? L"stop" : refresh ? L"refresh" : L"no action");
  if (refresh) RetrieveGameList();
  if (stop) RequestStop(StopReason::kCommand);
}

}  // namespace qxservice
