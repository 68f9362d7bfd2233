// The first second of a direct start: a program that cannot run (a missing library makes the
// loader end it with status 127) ends at once, which the start result cannot tell.
#include <string>

#include "GameCenter/GameCenter.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "Service.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/Process.h"

namespace qxservice {

namespace {

// ERROR_PROCESS_ABORTED: the game ended before it could run.
constexpr unsigned int kEndedAtOnceError = 1067;
// How often the starts in their first second are looked at.
constexpr uint32_t kStartCheckMs = 50;

// The count of the game's process watch; 0 without one.
int WatchedCount(unsigned int game_client_id) {
  for (const RunningProcessInfo& e : CSingleton<CGameCenter>::Instance().RunningProcesses()) {
    if (e.game_client_id == game_client_id) return e.count;
  }
  return 0;
}

}  // namespace

void QxService::WatchDirectStart(unsigned int game_client_id, const std::wstring& token, bool made_watch,
                                 void* process) {
  direct_starts_.emplace(game_client_id, DirectStart{winport::NowMs(), token, process, made_watch});
  if (!start_timer_) {
    start_timer_ = winport::MessageLoop::ForCurrentThread().AddTimer(kStartCheckMs, [this] { CheckDirectStarts(); });
  }
}

void QxService::CheckDirectStarts() {
  const uint64_t now = winport::NowMs();
  for (auto it = direct_starts_.begin(); it != direct_starts_.end();) {
    DWORD status = STILL_ACTIVE;
    if (!GetExitCodeProcess(it->second.process, &status)) status = STILL_ACTIVE;
    const bool ended = status != STILL_ACTIVE;
    // Statuses above 128 are deaths by a signal (a stop, a kill), which supervision reports as
    // the end of a game that ran.
    const bool failed = ended && status != 0 && status <= 128;
    if (!ended && now - it->second.since_ms < kStartGraceMs) {
      ++it;
      continue;
    }
    const unsigned int id = it->first;
    const DirectStart start = it->second;
    CloseHandle(start.process);
    it = direct_starts_.erase(it);
    // A program that ended well at once handed over to another (a launcher) or was quick.
    if (!failed) continue;
    QXLOG(kLogError, kServiceUnit, L"game %u ended at once with status %u: its start failed", id,
          static_cast<unsigned int>(status));
    CSingleton<CQXAgentAdapter>::Instance().RemoveRunGameTokenInfo(start.token);
    if (start.made_watch) {
      // The watch is the game's: another start of it still in its first second takes it over,
      // and one that counted a process goes on (that process ends with its own event).
      auto other = direct_starts_.find(id);
      if (other != direct_starts_.end()) {
        other->second.made_watch = true;
      } else if (WatchedCount(id) == 0) {
        CSingleton<CGameCenter>::Instance().RemoveRunningProcess(id);
      }
    }
    ProtoValue result(ProtoValue::objectValue);
    result["ui32ProtocolNum"] = static_cast<int>(kGsStartResult);
    result["ui32ProcessGameClientId"] = id;
    result["ui32ErrorCode"] = kEndedAtOnceError;
    result["ui32ExitCode"] = static_cast<unsigned int>(status);
    result["strError"] = "the game ended at once with exit status " + std::to_string(status);
    CSingleton<CQXAgentAdapter>::Instance().OnQS2IRunGameResult(result);
  }
  if (direct_starts_.empty() && start_timer_) {
    winport::MessageLoop::ForCurrentThread().CancelTimer(start_timer_);
    start_timer_ = 0;
  }
}

}  // namespace qxservice
