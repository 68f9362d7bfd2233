/*
 * Keeps a bounded log of events as finished JSON text, which readers follow by number. Publish
 * numbers and appends under one lock, so the deque is in ascending order, and WaitAfter sleeps
 * until last_ passes the reader's number, the time is up or the hub closes. Closing is final.
 */
#include "UiHub.h"

#include <chrono>
#include "winport/Sync.h"

namespace qxui {
namespace {

// Milliseconds since 1970, for the page to show the time of day of each event.
long long WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint64_t EventHub::Publish(const std::string& kind, const std::string& data_json) {
  winport::MutexLock lock(mu_);
  const uint64_t seq = ++last_;
  // The kind goes in unescaped and the data as it is, so the caller must pass a kind without
  // quotes or backslashes and valid JSON.
  std::string text = "{\"seq\":" + std::to_string(seq) + ",\"kind\":\"" + kind +
                     "\",\"at\":" + std::to_string(WallMs()) + ",\"data\":" + data_json + "}";
  events_.emplace_back(seq, std::move(text));
  while (events_.size() > keep_) events_.pop_front();
  changed_.notify_all();
  return seq;
}

std::vector<std::pair<uint64_t, std::string>> EventHub::WaitAfter(uint64_t after, int wait_ms) {
  winport::MutexLock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // One fixed deadline covers every wake-up, so spurious ones do not lengthen the wait.
  while (!closed_ && last_ <= after && changed_.wait_until(lock, deadline) == std::cv_status::no_timeout) {
  }
  std::vector<std::pair<uint64_t, std::string>> out;
  if (closed_) return out;
  for (const auto& e : events_) {
    if (e.first > after) out.push_back(e);
  }
  return out;
}

uint64_t EventHub::Last() const {
  winport::MutexLock lock(mu_);
  return last_;
}

void EventHub::Close() {
  winport::MutexLock lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

bool EventHub::Closed() const {
  winport::MutexLock lock(mu_);
  return closed_;
}

}  // namespace qxui
