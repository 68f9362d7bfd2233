// CGameCenter's process supervision: starting and stopping programs, the running and repair
// process lists, and the five-second run status watch. Host thread only; the lists take no lock.
#include <algorithm>

#include "GameCenter/GameCenter.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"

namespace {

const wchar_t kUnit[] = L"GameCenter";
constexpr unsigned int kRunStatusWatchMs = 5000;

// Building a std::wstring from a null pointer is undefined, so a missing path or command line is
// logged as empty text.
std::wstring Text(const wchar_t* p) { return p ? std::wstring(p) : std::wstring(); }

// Only the main executable can be tied to process_dir; the other names count wherever they run.
// One main process and two of another name give 3, so the result reaches 0 only when all of them
// are gone.
int RunningCount(const RunningProcessInfo& entry) {
  int n = CommonUtils::GameRunningCount(entry.process_name, entry.match_dir ? entry.process_dir : std::wstring());
  for (const std::wstring& other : entry.other_names) n += CommonUtils::GameRunningCount(other, std::wstring());
  return n;
}

// The fast pass looks at entries seen running (and negative counts), the slow pass at the others.
bool SkippedBy(bool fast, int count) { return fast ? count == 0 : count > 0; }

// Both Add methods look here before they append, which keeps one entry per game id. The pointer
// refers to the list's own entry and is valid until that entry is erased.
RunningProcessInfo* FindEntry(std::list<RunningProcessInfo>& list, unsigned int game_client_id) {
  for (RunningProcessInfo& entry : list) {
    if (entry.game_client_id == game_client_id) return &entry;
  }
  return nullptr;
}

}  // namespace

unsigned __int64 CGameCenter::StartProcess(unsigned int gameClientId, const RunProcessParam& param) {
  QXLOG(kLogInfo, kUnit, L"StartProcess processpath:%s gameclientid:%u command:%s", Text(param.app_path), gameClientId,
        CQXGameStarterAdapter::MaskTokens(Text(param.command_line)));
  unsigned __int64 r = CSingleton<CQXGameStarterAdapter>::Instance().RunProcess(param);
  const bool handed = StartResultType(r) == kStartResultGameStarterType && StartResultCode(r) == kStartResultGameStarterCode;
  if (r != 0) QXLOG(kLogError, kUnit, L"RunProcess errtype:%d errcode:%d", StartResultType(r), StartResultCode(r));
  // No process of a start that failed will ask for the game's run-game tokens.
  if (r != 0 && !handed) CSingleton<CQXAgentAdapter>::Instance().DropRunGameTokensOfGame(gameClientId);
  return r;
}

int CGameCenter::StopProcess(const std::wstring& processDir, const std::wstring& processName, bool matchDir) {
  // Runs before the stop so that the stop works with the adjusted token; the stop is tried
  // whatever this call achieves.
  CommonUtils::AdjustProcessTokenPrivilege();
  return CommonUtils::StopProcess(processName, matchDir ? processDir : std::wstring());
}

int CGameCenter::GetProcessCount(const std::wstring& processDir, const std::wstring& processName,
                                 unsigned int gameClientId, std::vector<std::wstring>& otherNames, bool matchDir) {
  if (processDir.empty() || processName.empty()) {
    QXLOG(kLogError, kUnit, L"GetProcessCount 参数错误 processdir len:%d processname len:%d gameclientid:%d ",
          static_cast<int>(processDir.size()), static_cast<int>(processName.size()), gameClientId);
    return 0;
  }
  RunningProcessInfo entry{processDir, processName, otherNames, gameClientId, 0, matchDir};
  return RunningCount(entry);
}

void CGameCenter::AddRunningProcess(const std::wstring& processDir, const std::wstring& processName,
                                    unsigned int gameClientId, std::vector<std::wstring>& otherNames, int count,
                                    bool matchDir) {
  // A known game keeps the directory, names and match_dir it was first added with; only the count
  // changes. That count also picks the pass: 0 waits for the slow one, a positive count is
  // examined by the fast one, which drops the entry if no process is found.
  if (RunningProcessInfo* entry = FindEntry(running_processes_, gameClientId)) {
    entry->count = count;
    return;
  }
  running_processes_.push_back({processDir, processName, otherNames, gameClientId, count, matchDir});
}

bool CGameCenter::RemoveRunningProcess(unsigned int gameClientId) {
  const size_t before = running_processes_.size();
  running_processes_.remove_if([gameClientId](const RunningProcessInfo& e) { return e.game_client_id == gameClientId; });
  return running_processes_.size() != before;
}

void CGameCenter::AddRunningRepairProcess(const std::wstring& processName, unsigned int gameClientId, int count) {
  if (RunningProcessInfo* entry = FindEntry(repair_processes_, gameClientId)) {
    entry->count = count;
    return;
  }
  // Repair tools are matched by name alone, hence the empty directory and match_dir false.
  repair_processes_.push_back({std::wstring(), processName, {}, gameClientId, count, false});
}

void CGameCenter::CheckProcess(bool fast) {
  NotifyStep(fast ? SupervisionStep::kFastProcessCheck : SupervisionStep::kSlowProcessCheck);
  // Events fire after the walk: a host slot may call back into the lists (StopGame with refresh
  // runs a pass of its own) without invalidating this one.
  struct Change {
    unsigned int game_client_id;
    int count;
    bool quit;
  };
  std::vector<Change> changes;
  for (auto it = running_processes_.begin(); it != running_processes_.end();) {
    if (SkippedBy(fast, it->count)) {
      ++it;
      continue;
    }
    int n = RunningCount(*it);
    // An entry at 0 that still counts 0 ends here and stays in the list, waiting for its first
    // process.
    if (n == it->count) {
      ++it;
      continue;
    }
    // The old count is compared before it is overwritten below. Going from 2 to 1 sets quit
    // although a process remains, from 1 to 3 does not; the host tells a full exit by the count of
    // 0 in the event.
    changes.push_back({it->game_client_id, n, n < it->count});
    if (n == 0) {
      it = running_processes_.erase(it);
    } else {
      it->count = n;
      ++it;
    }
  }
  for (const Change& change : changes) {
    ProtoValue payload;
    if (change.quit) {
      payload = ProtoValue(ProtoValue::objectValue);
      payload["process_quit"] = 1;
    }
    FireGameEvent(EVT_PROCESS_QUIT, static_cast<unsigned int>(change.count), static_cast<long>(change.game_client_id),
                  payload);
  }
}

// An entry that reaches 0 stays listed, so a later slow pass can see the tool again. A rise from 0
// to 1, or a drop from 2 to 1, is stored without an event.
void CGameCenter::CheckRepairProcess(bool fast) {
  std::vector<unsigned int> ended;
  for (RunningProcessInfo& entry : repair_processes_) {
    if (SkippedBy(fast, entry.count)) continue;
    int n = CommonUtils::GameRunningCount(entry.process_name, std::wstring());
    if (n == entry.count) continue;
    entry.count = n;
    if (n == 0) ended.push_back(entry.game_client_id);
  }
  for (unsigned int id : ended) FireGameEvent(EVT_REPAIR_PROCESS_QUIT, 0, static_cast<long>(id));
}

void CGameCenter::StartGameRunStatusCheck(unsigned int gameClientId) {
  unsigned int now = GetTickCount();
  for (GameRunStatusWatch& watch : run_status_watches_) {
    // A repeated start restarts the five seconds instead of adding a second watch, so the game
    // gets one event for both calls.
    if (watch.game_client_id == gameClientId) {
      watch.start_tick = now;
      return;
    }
  }
  run_status_watches_.push_back({gameClientId, now});
}

void CGameCenter::CheckGameRunStatus() {
  unsigned int now = GetTickCount();
  std::vector<unsigned int> ended;
  for (auto it = run_status_watches_.begin(); it != run_status_watches_.end();) {
    // Unsigned subtraction stays right when the tick count wraps: start 0xFFFFFF00 and now 0x1400
    // give 0x1500, or 5376 ms, which ends the watch. Exactly 5000 ms does not.
    if (static_cast<unsigned int>(now - it->start_tick) > kRunStatusWatchMs) {
      ended.push_back(it->game_client_id);
      it = run_status_watches_.erase(it);
    } else {
      ++it;
    }
  }
  // The expired watches are already gone from the list, so a handler may start a new one for the
  // same game.
  for (unsigned int id : ended) FireGameEvent(EVT_GAME_RUN_STATUS, 0, static_cast<long>(id));
}
