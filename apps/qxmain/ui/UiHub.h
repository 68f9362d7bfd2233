// The timeline of "qxmain ui": the events the page shows (messages from the service and the
// games, what the main client sent, the service coming and going), numbered in order, the last
// |keep| of them kept so that a page that (re)connects gets what it missed.
//
// Publish runs on the loop thread; the readers are the server's threads, one per open event
// stream. Every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include "winport/Sync.h"

namespace qxui {

class EventHub {
 public:
  explicit EventHub(size_t keep = 2000) : keep_(keep) {}

  // Appends {"seq":N,"kind":KIND,"at":MS,"data":DATA} (|data_json| is JSON text) and wakes every
  // reader. Returns N (from 1 on).
  uint64_t Publish(const std::string& kind, const std::string& data_json);
  // The events after |after|, waiting at most |wait_ms| for the first; empty after the time or once
  // the hub is closed. An |after| older than what is kept gets the oldest kept.
  std::vector<std::pair<uint64_t, std::string>> WaitAfter(uint64_t after, int wait_ms);
  // The number of the last event (0 before the first).
  uint64_t Last() const;
  // Wakes every reader for good: the program ends.
  void Close();
  bool Closed() const;

 private:
  const size_t keep_;
  mutable winport::Mutex mu_;
  winport::ConditionVariable changed_;
  std::deque<std::pair<uint64_t, std::string>> events_ QX_GUARDED_BY(mu_);
  uint64_t last_ QX_GUARDED_BY(mu_) = 0;
  bool closed_ QX_GUARDED_BY(mu_) = false;
};

}  // namespace qxui
