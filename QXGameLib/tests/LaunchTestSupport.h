// Helpers of the launch and supervision tests: uniquely named copies of the test child program,
// the events of the process supervision, and waiting for processes without sleeping.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/QXEventProcessor.h"
#include "frame/Events.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

namespace launchtest {

inline std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }
inline std::string N(const std::wstring& s) { return winport::text::WideToUtf8(s); }

inline std::string BinDir() { return qxtest::TestBinDir(); }

// An executable name no other test run on this machine uses: "<stem>_<pid>_<n>.exe".
inline std::string UniqueName(const std::string& stem) {
  static int counter = 0;
  return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".exe";
}

// Copies the test child program to |path| as an executable.
inline bool CopyChild(const std::string& path) {
  std::string bytes = qxtest::ReadFile(qxtest::TestProgram("qx_launch_child"));
  if (bytes.empty() || !qxtest::WriteFile(path, bytes)) return false;
  return chmod(path.c_str(), 0755) == 0;
}

// Children started by a test, ended at scope exit.
class Children {
 public:
  ~Children() {
    for (auto& pi : started_) End(pi);
  }
  // Starts |exe| with |args|; 0 or the Windows error.
  DWORD Start(const std::string& exe, const std::vector<std::wstring>& args = {}, PROCESS_INFORMATION* out = nullptr) {
    PROCESS_INFORMATION pi{};
    DWORD err = winport::proc::Spawn(W(exe), args, L"", &pi);
    if (err == 0) started_.push_back(pi);
    if (out) *out = pi;
    return err;
  }
  // Ends the |i|-th started child and waits until it is gone.
  void End(size_t i) { End(started_.at(i)); }

 private:
  static void End(PROCESS_INFORMATION& pi) {
    if (!pi.hProcess) return;
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    pi.hProcess = nullptr;
  }
  std::vector<PROCESS_INFORMATION> started_;
};

// The live count of |name| (a fresh walk of /proc).
inline int LiveCount(const std::wstring& name) {
  winport::proc::InvalidateSharedSnapshot();
  return CommonUtils::GameRunningCount(name, L"");
}

// Pumps the loop until |name| runs |count| times; false after the bound.
inline bool WaitForCount(const std::wstring& name, int count, uint32_t bound_ms = 10000) {
  return winport::MessageLoop::ForCurrentThread().RunUntil([&] { return LiveCount(name) == count; }, bound_ms);
}

struct Event {
  int id;
  unsigned int wparam;
  long lparam;
  ProtoValue payload;
};

// Records the events of the process supervision (and the start result) for the scope.
class SupervisionEvents {
 public:
  SupervisionEvents() {
    for (int id : kIds) {
      qx_event_process_.Register(id, MakeQXSlot([this](int event, unsigned int wparam, long lparam,
                                                        const ProtoValue& payload) {
                                   events.push_back({event, wparam, lparam, payload});
                                 }));
    }
  }
  ~SupervisionEvents() {
    for (int id : kIds) qx_event_process_.UnRegister(id);
  }
  std::vector<Event> Of(int id) const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.id == id) out.push_back(e);
    }
    return out;
  }
  std::vector<Event> events;

 private:
  static constexpr int kIds[] = {EVT_PROCESS_QUIT, EVT_GAME_RUN_STATUS, EVT_REPAIR_PROCESS_QUIT, EVT_GAME_START_RESULT};
};

}  // namespace launchtest
