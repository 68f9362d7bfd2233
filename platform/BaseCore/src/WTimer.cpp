#include "BaseCore/WTimer.h"

#include "winport/MessageLoop.h"

WTimer::~WTimer() { KillTimer(); }

bool WTimer::SetTimer(ITimerEvent* sink, uint32_t ms) {
  if (!sink || ms == 0) return false;
  KillTimer();
  winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
  loop_ = &loop;
  id_ = loop.AddTimer(ms, [this, sink] { sink->OnWTimer(*this); });
  return true;
}

void WTimer::KillTimer() {
  if (id_ == 0) return;
  // The loop of this thread; when the thread's loop is already gone there is nothing to cancel.
  winport::MessageLoop* loop = winport::MessageLoop::Current();
  if (loop && loop == loop_) loop->CancelTimer(id_);
  id_ = 0;
  loop_ = nullptr;
}
