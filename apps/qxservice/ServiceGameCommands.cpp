// The host commands on one game: run, stop, check its update, open its folder, make its shortcuts.
#include <sys/random.h>

#include <string>

#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "PeerLink/ShareAgent.h"
#include "PeerLink/ShareValue.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/FileUtils.h"
#include "QXGameStarterAdapter/RunProcessParam.h"
#include "Service.h"
#include "ServiceGames.h"
#include "BaseCore/Logger.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

namespace qxservice {

namespace {

void Fail(ProtoValue& answer, const std::string& error) {
  answer["ok"] = 0;
  answer["error"] = error;
}

void Succeed(ProtoValue& answer, const ProtoValue& result = ProtoValue()) {
  answer["ok"] = 1;
  answer["result"] = result;
}

// 32 hexadecimal digits from the kernel's random source; empty when it cannot give them.
std::wstring NewRunGameToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return std::wstring();
    got += static_cast<size_t>(n);
  }
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// The account the main client published for the signed-in user; empty when nobody is signed in.
std::wstring SignedInAccount() {
  CShareAgent* agent = CSingleton<CQXAgent>::Instance().ShareAgent();
  CShareValue value;
  std::string account;
  if (!agent || !agent->GetValue(kSignedInAccountValue, value) || !value.GetStrAssign(account)) return std::wstring();
  return winport::text::Utf8ToWide(account);
}

// The text member |key| of |message|, empty when missing or not text.
std::wstring TextMember(const ProtoValue& message, const char* key) {
  const ProtoValue& v = message[key];
  return v.isString() || v.isBin() ? v.string() : std::wstring();
}

// Registers the game's process watch unless it has one; true when it made it.
bool WatchGameProcesses(CGameInfo& game) {
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  for (const RunningProcessInfo& entry : center.RunningProcesses()) {
    if (entry.game_client_id == game.game_client_id_) return false;
  }
  const CGameListItemInfo& record = *game.game_list_info_;
  const std::wstring real = game.GetGameRealProcessPath();
  const std::wstring dir = FileUtils::GetDirPath(real);
  const std::wstring name = FileUtils::GetFileName(real, false);
  std::vector<std::wstring> others = record.OtherRunningProcess.wide();
  const int running = center.GetProcessCount(dir, name, game.game_client_id_, others, record.NeedCheckRunPath);
  center.AddRunningProcess(dir, name, game.game_client_id_, others, running, record.NeedCheckRunPath);
  return true;
}

void RunGame(QxService& service, CGameInfo& game, const ProtoValue& message, ProtoValue& answer) {
  if (!game.installed_) return Fail(answer, "game not installed");
  if (game.repair_running_) return Fail(answer, "the game's repair tool runs");
  const std::wstring account = SignedInAccount();
  if (account.empty()) return Fail(answer, "no user signed in");
  const std::wstring digest = TextMember(message, "strPswMd5");
  if (digest.empty()) return Fail(answer, "missing member strPswMd5");
  const std::wstring token = NewRunGameToken();
  if (token.empty()) return Fail(answer, "no run-game token could be made");

  // Both travel in lines the library writes (the start's command line): no line may show them.
  AddLogSecret(token);
  AddLogSecret(digest);
  // The game asks for the login of its token right after it starts: register it first. Only a
  // program of the game's folder gets it: the launcher, the real game or one of its other
  // processes (a launcher hands the token on).
  ProtoValue login(ProtoValue::objectValue);
  login["strAccount"] = account;
  login["strPswMd5"] = digest;
  const CGameListItemInfo& record = *game.game_list_info_;
  RunGameTokenOwner owner;
  owner.game_client_id = game.game_client_id_;
  owner.game_dir = game.game_path_;
  for (const RecordText& program : {record.Process, record.RealProcess}) {
    if (!program.empty()) owner.process_names.push_back(FileUtils::GetFileName(program, false));
  }
  for (const std::wstring& other : record.OtherRunningProcess.wide()) owner.process_names.push_back(other);
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  adapter.AddRunGameTokenInfo(token, RUN_GAME_TOKEN_ACCOUNT, login, owner);

  // The watch counts the game's real process from the next supervision ticks on. A game watched
  // already keeps its count; a new watch starts from what runs now, so that neither reports a
  // start that did not happen.
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  const bool made_watch = WatchGameProcesses(game);
  center.StartGameRunStatusCheck(game.game_client_id_);

  std::wstring cmd = L"--token " + token + L" --game-id " + std::to_wstring(record.GameId);
  const std::wstring extra = TextMember(message, "args");
  if (!extra.empty()) cmd += L" " + extra;
  CloseHandle(winport::proc::TakeLastSpawnedProcess());  // of an earlier start of this thread
  const unsigned __int64 result = game.doRun(cmd);
  ProtoValue out(ProtoValue::objectValue);
  out["start_result_type"] = StartResultType(result);
  out["start_result_code"] = StartResultCode(result);
  const bool handed_to_starter = StartResultType(result) == kStartResultGameStarterType &&
                                 StartResultCode(result) == kStartResultGameStarterCode;
  out["via"] = result == 0 ? "direct" : handed_to_starter ? "gamestarter" : "none";
  if (handed_to_starter) {
    // The game starter reports its start later (message 0x107, or event 483).
    QXLOG(kLogInfo, kServiceUnit, L"game %u handed to the game starter", game.game_client_id_);
    service.OnHandedToGameStarter(game.game_client_id_, token);
    return Succeed(answer, out);
  }
  if (result != 0) {
    // No game will ask for the token of a start that failed.
    adapter.DropRunGameTokensOfGame(game.game_client_id_);
    if (made_watch) center.RemoveRunningProcess(game.game_client_id_);
    answer["result"] = out;
    return Fail(answer, "start failed");
  }
  QXLOG(kLogInfo, kServiceUnit, L"game %u started", game.game_client_id_);
  // The start said yes; a program that cannot run ends within its first second.
  if (HANDLE process = winport::proc::TakeLastSpawnedProcess()) {
    service.WatchDirectStart(game.game_client_id_, token, made_watch, process);
  }
  Succeed(answer, out);
}

// Asks for the game's update list now; the result comes later as event 496 (497 for a game
// without an installed version), which the main client receives as a notification.
void CheckUpdate(CGameInfo& game, ProtoValue& answer) {
  if (!game.installed_ || game.game_path_.empty()) return Fail(answer, "game not installed");
  if (game.repair_running_) return Fail(answer, "the game's repair tool runs");
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  ProtoValue session(ProtoValue::objectValue);
  session["get_version_for_what"] = 0;
  session["support_gray"] = game.IsSupportGrayUpdate() ? 1 : 0;
  const unsigned __int64 result = center.DoGetLatestVersion(game.game_path_, game.game_client_id_, session);
  if (result == CGameCenter::kUpdateBusy) return Fail(answer, "an update check of this game is under way");
  if (result != 0) return Fail(answer, "the update check could not start");
  Succeed(answer);
}

}  // namespace

void QxService::RunGameCommand(const std::string& cmd, CGameInfo& game, const ProtoValue& message,
                               ProtoValue& answer) {
  if (cmd == "run") {
    RunGame(*this, game, message, answer);
  } else if (cmd == "stop") {
    game.StopGame(false);
    Succeed(answer);
  } else if (cmd == "folder") {
    if (game.OpenGamePath()) {
      Succeed(answer);
    } else {
      Fail(answer, game.installed_ ? "the folder could not be opened" : "game not installed");
    }
  } else if (cmd == "shortcuts") {
    if (!game.installed_) return Fail(answer, "game not installed");
    game.UpdateShortCut();
    Succeed(answer);
  } else if (cmd == "update") {
    CheckUpdate(game, answer);
  } else if (cmd == "repair") {
    RunRepairTool(game, answer);
  } else if (cmd == "gray-finish") {
    FinishGrayUpdate(game, answer);
  } else {
    Fail(answer, "unknown command " + cmd);
  }
}

}  // namespace qxservice
