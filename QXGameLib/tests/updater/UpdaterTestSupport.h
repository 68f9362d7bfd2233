// Helpers of the update side's tests: recorded events, games in the registry, pumping the loop.
#pragma once

#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "Config/GameListReader.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace updatertest {

// Refers to the sandbox that main hands over before the tests run, so it must not be called from a
// static initialiser.
const qxtest::Sandbox& ProcessSandbox();

inline std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }
inline std::string N(const std::wstring& s) { return winport::text::WideToUtf8(s); }

struct FiredEvent {
  int id;
  unsigned int wparam;
  long lparam;
  ProtoValue payload;
};

// Records events 496, 497 and 520 for the scope.
class EventLog {
 public:
  EventLog() {
    for (int id : {EVT_UPDATE_LIST_RESULT, EVT_LATEST_VERSION_RESULT, EVT_GAME_GRAY_INFO_RESULT}) {
      // The slot holds the address of this log, which is why the class cannot be copied and the
      // destructor must unregister.
      qx_event_process_.Register(id, MakeQXSlot([this](int event, unsigned int wparam, long lparam,
                                                      const ProtoValue& payload) {
                                   events.push_back({event, wparam, lparam, payload});
                                 }));
    }
  }
  ~EventLog() {
    for (int id : {EVT_UPDATE_LIST_RESULT, EVT_LATEST_VERSION_RESULT, EVT_GAME_GRAY_INFO_RESULT}) {
      qx_event_process_.UnRegister(id);
    }
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  // Pumps the loop until |n| events are recorded (bounded).
  bool WaitFor(size_t n) {
    // |n| is the total since the log was made, not the number of new events. More than |n| also
    // ends the wait, so a test that expects an exact number checks the size itself.
    return winport::MessageLoop::ForCurrentThread().RunUntil([&] { return events.size() >= n; }, 15000);
  }
  // A new event may move the elements; do not keep a reference to one while the loop runs.
  std::vector<FiredEvent> events;
};

// Games of the registry for the scope; records live here. Image names are unique to this run.
class Games {
 public:
  // The order matters: updaters are stopped while their games still exist, then the game objects
  // go, and records_ goes last because those objects point into it.
  ~Games() {
    for (unsigned id : ids_) CSingleton<CGameCenter>::Instance().StopUpdateGame(id, false);
    CSingleton<CGameInfoMgr>::Instance().DestroyAllGameInfo();
  }
  static std::string Exe() { return "h14game" + std::to_string(getpid()) + ".exe"; }
  CGameListItemInfo& Add(unsigned id) {
    // A deque leaves its elements in place when it grows at the end. With a vector, the next Add
    // could break the pointers held by earlier games and the reference returned here.
    records_.emplace_back();
    CGameListItemInfo& record = records_.back();
    record.Id = id;
    record.GameId = id + 1000;
    record.Name = L"Game";
    record.Gate = L"gate" + std::to_wstring(id);
    record.Process = W(Exe());
    auto* info = new CGameInfo();
    info->game_client_id_ = id;
    info->game_list_info_ = &record;
    // The manager holds the object from here on; DestroyAllGameInfo in the destructor ends this.
    CSingleton<CGameInfoMgr>::Instance().AddGameInfo(info);
    ids_.push_back(id);
    return record;
  }
  CGameInfo* Find(unsigned id) { return CSingleton<CGameInfoMgr>::Instance().FindGameInfo(id); }

 private:
  std::deque<CGameListItemInfo> records_;
  std::vector<unsigned> ids_;
};

// A game directory with "update.ini" and the main executable.
inline std::string MakeGameDir(const std::string& root, const std::string& version, const std::string& url,
                               const std::string& more = "") {
  // The same name stands in the record's Process, so folder and registry agree on the executable.
  qxtest::WriteFile(root + "/" + Games::Exe(), "x");
  // |more| lands inside [Setting] as it stands, so it must bring its own line ends.
  qxtest::WriteFile(root + "/update.ini",
                    "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=" + url + "\r\n" + more);
  return root;
}

}  // namespace updatertest
