// "qxdemo events": a message loop with a thread timer that fires a few events through the event
// processor to a registered slot, which prints them.
#include <cstdio>

#include "BaseCore/CodeConversion.h"
#include "QXCommonLib/QXEventProcessor.h"
#include "frame/Events.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

namespace {
// Shared by the timer callback, which counts it up and stops at 3, and the closing line of
// RunEventsDemo.
int g_ticks = 0;

void CALLBACK_OnTick(HWND, UINT, UINT_PTR id, DWORD tick) {
  ++g_ticks;
  ProtoValue payload;
  payload["tick"] = g_ticks;
  payload["timer_id"] = static_cast<unsigned long long>(id);
  payload["tick_count"] = static_cast<unsigned int>(tick);
  FireGameEvent(EVT_GAME_RUN_STATUS, static_cast<unsigned int>(g_ticks), 0, payload);
  // The third tick fires a second event, so a run makes four: three run status events and one list
  // event. The timer is killed by the id the callback was given, and Quit lets loop.Run() return.
  if (g_ticks == 3) {
    FireGameEvent(EVT_GAME_LIST_RETRIEVED, 0, 0);
    KillTimer(nullptr, id);
    winport::MessageLoop::ForCurrentThread().Quit();
  }
}
}  // namespace

namespace qxdemo {

int RunEventsDemo() {
  winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
  // Registered before the timer starts, so that the slot is there for the first tick; kAnyEvent
  // lets this one slot take both kinds of event.
  qx_event_process_.Register(QXEventProcessorImpl::kAnyEvent,
                             MakeQXSlot([](int id, unsigned int wparam, long lparam, const ProtoValue& payload) {
                               std::wstring line = CodeConversion::QxStrFormat(
                                   L"event %d %s wparam=%u lparam=%d tick=%d", id,
                                   std::string(QXGameEventName(id)), wparam, lparam,
                                   static_cast<int>(payload["tick"]));
                               std::printf("%s\n", winport::text::WideToUtf8(line).c_str());
                             }));
  // Without a window the timer belongs to this thread, and its callback runs from within
  // loop.Run(). The returned id, not the 522 passed in, names it.
  UINT_PTR id = SetTimer(nullptr, 522, 100, CALLBACK_OnTick);
  std::printf("thread timer %lu started, every 100 ms\n", static_cast<unsigned long>(id));
  loop.Run();
  std::printf("demo done after %d ticks\n", g_ticks);
  return 0;
}

}  // namespace qxdemo
