// WTimer: a repeating timer on the message loop of the thread that starts it.
#pragma once

#include <cstdint>

class WTimer;

class ITimerEvent {
 public:
  virtual ~ITimerEvent() = default;
  // Called every interval until KillTimer, on the thread that started the timer, while it pumps.
  virtual void OnWTimer(WTimer& timer) = 0;
};

// Owner thread only: SetTimer, KillTimer and the destructor must run on the thread that pumps the
// timer's loop. Killing the timer from inside its own OnWTimer is allowed.
class WTimer {
 public:
  WTimer() = default;
  ~WTimer();
  WTimer(const WTimer&) = delete;
  WTimer& operator=(const WTimer&) = delete;

  // (Re)starts the timer; false when |sink| is null or |ms| is 0.
  bool SetTimer(ITimerEvent* sink, uint32_t ms);
  void KillTimer();
  bool IsStart() const { return id_ != 0; }
  // Tells which timer fired.
  bool operator==(const WTimer& other) const { return this == &other; }
  bool operator!=(const WTimer& other) const { return this != &other; }

 private:
  uint64_t id_ = 0;
  void* loop_ = nullptr;
};
