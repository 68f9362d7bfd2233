// Starts handed to the game starter: their reports, and the ones that never come.
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "Service.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"

namespace qxservice {

namespace {

// ERROR_PROCESS_ABORTED: the helper that was to start the game ended first.
constexpr unsigned int kStarterGoneError = 1067;
// ERROR_TIMEOUT
constexpr unsigned int kStarterTimeoutError = 1460;

}  // namespace

// Keeps one pending entry per game id. OnGameStarterResult removes it when a report arrives;
// CheckGameStarterStarts removes it when none does.
void QxService::OnHandedToGameStarter(unsigned int game_client_id, const std::wstring& token) {
  auto it = starter_starts_.find(game_client_id);
  // The assignment below overwrites an earlier entry, and with it the only copy of its token held
  // here, so a differing token is withdrawn first. An equal token stays, because the new entry
  // still uses it.
  if (it != starter_starts_.end() && it->second.token != token) {
    CSingleton<CQXAgentAdapter>::Instance().RemoveRunGameTokenInfo(it->second.token);
  }
  starter_starts_[game_client_id] = PendingStart{winport::NowMs(), token};
}

// Erasing the entry keeps CheckGameStarterStarts from reporting the same start again as timed out.
// A result without a pending entry is still logged and passed on.
void QxService::OnGameStarterResult(const ProtoValue& result) {
  const unsigned int id = static_cast<unsigned int>(result["ui32ProcessGameClientId"]);
  auto it = starter_starts_.find(id);
  if (it != starter_starts_.end()) {
    // A start that failed has no game to ask for the token.
    if (result["ui32ErrorCode"].integer() != 0) {
      CSingleton<CQXAgentAdapter>::Instance().RemoveRunGameTokenInfo(it->second.token);
    }
    starter_starts_.erase(it);
  }
  QXLOG(kLogInfo, kServiceUnit, L"game starter result for game %u: error %d", id,
        static_cast<int>(result["ui32ErrorCode"]));
  CSingleton<CQXAgentAdapter>::Instance().OnQS2IRunGameResult(result);
}

void QxService::CheckGameStarterStarts() {
  if (starter_starts_.empty()) return;
  const uint64_t now = winport::NowMs();
  const bool starter_alive = CQXGameStarterAdapter::IsQxGameStarterAgentExist();
  for (auto it = starter_starts_.begin(); it != starter_starts_.end();) {
    const uint64_t waited = now - it->second.since_ms;
    // A missing starter counts only after kStarterGraceMs, so a start just handed over is not
    // failed while the helper may still be coming up. With the starter alive, an entry waits until
    // kStarterReportMs.
    const bool gone = !starter_alive && waited >= kStarterGraceMs;
    if (!gone && waited < kStarterReportMs) {
      ++it;
      continue;
    }
    // The id is copied because the erase below destroys the entry, while the result built
    // afterwards still needs it.
    const unsigned int id = it->first;
    QXLOG(kLogError, kServiceUnit, L"the game starter did not report the start of game %u (%s)", id,
          gone ? L"it is gone" : L"time-out");
    CSingleton<CQXAgentAdapter>::Instance().RemoveRunGameTokenInfo(it->second.token);
    it = starter_starts_.erase(it);
    ProtoValue result(ProtoValue::objectValue);
    result["ui32ProtocolNum"] = static_cast<int>(kGsStartResult);
    result["ui32ProcessGameClientId"] = id;
    result["ui32ErrorCode"] = gone ? kStarterGoneError : kStarterTimeoutError;
    result["strError"] = gone ? "the game starter ended before it reported the start"
                              : "the game starter did not report the start in time";
    CSingleton<CQXAgentAdapter>::Instance().OnQS2IRunGameResult(result);
  }
}

}  // namespace qxservice
