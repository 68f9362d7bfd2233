/*
 * Exercises CMsgProcessor from the outside: message order, the thread that handles messages,
 * refused posts, payload lifetime, restart and stopping from inside a handler. Tests post from
 * their own threads while the processor's worker runs OnMsg, which logs each message under a
 * mutex. To make queue states repeatable, a test can hold the worker inside a handler, fill the
 * queue behind it, then release it. Results are read after Drain, when no more messages are being
 * handled.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BaseCore/Thread.h"

namespace {

// Records what it handles and on which thread; can hold its thread inside a handler.
class Recorder : public CMsgProcessor {
 public:
  // Stopping here, rather than leaving it to the base destructor, matters because the worker calls
  // OnMsg and uses the mutex and log below, which are gone once this destructor has finished.
  ~Recorder() override { Stop(); }

  struct Seen {
    unsigned int message;
    uintptr_t wparam;
    intptr_t lparam;
    int payload;
    std::thread::id thread;
  };

  // Call it before posting the message to be held. The flag stays set until Release, so the worker
  // cannot get past that message.
  void HoldNext() {
    std::lock_guard<std::mutex> lock(mu_);
    hold_ = true;
  }
  // Waits (bounded) until a handler is being held, then lets it go.
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate also covers a handler that was held before this call, so no wake-up is lost.
    // After ten seconds the result is false and the test fails instead of hanging.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    hold_ = false;
    cv_.notify_all();
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  std::thread::id worker() {
    std::lock_guard<std::mutex> lock(mu_);
    return worker_;
  }

 protected:
  void OnThreadStart() override {
    std::lock_guard<std::mutex> lock(mu_);
    worker_ = std::this_thread::get_id();
  }
  void OnMsg(const Msg& m) override {
    std::unique_lock<std::mutex> lock(mu_);
    // Logged before the hold, so a held message already counts in seen(). A message without a
    // payload is recorded as -1.
    seen_.push_back(Seen{m.message, m.wparam, m.lparam, m.data ? static_cast<int>(m.data->value["n"]) : -1,
                         std::this_thread::get_id()});
    if (hold_) {
      held_ = true;
      cv_.notify_all();
      // Waiting gives up mu_, which lets the test thread call Release or seen() while the worker
      // is parked here.
      cv_.wait(lock, [&] { return !hold_; });
      held_ = false;
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
  std::thread::id worker_;
  bool hold_ = false;
  bool held_ = false;
};

CRefPtr<ProtoValueCount> Payload(int n) {
  CRefPtr<ProtoValueCount> p(new ProtoValueCount());
  p->value["n"] = n;
  return p;
}

TEST(MsgProcessorTest, HandlesEveryMessageInPostingOrderOnItsOwnThread) {
  Recorder r;
  ASSERT_TRUE(r.Start());
  EXPECT_FALSE(r.Start()) << "a running processor cannot start twice";
  constexpr int kPosters = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&r, t] {
      for (int i = 0; i < kEach; ++i) {
        // The message number names the poster (100 to 103) and the other three values all derive
        // from i, so a mixed-up field or payload shows.
        ASSERT_TRUE(r.PostMsg(100u + static_cast<unsigned>(t), static_cast<uintptr_t>(i), -i, Payload(i)));
      }
    });
  }
  for (auto& p : posters) p.join();
  r.Drain();
  EXPECT_FALSE(r.IsRunning());

  std::vector<Recorder::Seen> seen = r.seen();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kPosters * kEach));
  // Posters may interleave freely, so order is checked per poster: each count starts at 0 and must
  // match the next wparam.
  std::map<unsigned, int> next;
  for (const auto& s : seen) {
    EXPECT_EQ(s.thread, r.worker());
    EXPECT_NE(s.thread, std::this_thread::get_id());
    ASSERT_EQ(static_cast<int>(s.wparam), next[s.message]) << "out of order for poster " << s.message;
    EXPECT_EQ(s.lparam, -static_cast<intptr_t>(s.wparam));
    EXPECT_EQ(s.payload, static_cast<int>(s.wparam));
    ++next[s.message];
  }
}

TEST(MsgProcessorTest, PostMsgSaysWhenNothingWasQueued) {
  Recorder r;
  EXPECT_FALSE(r.PostMsg(1, 0, 0, Payload(1))) << "not started";
  ASSERT_TRUE(r.Start());
  // Message 0 is already with the worker and takes no queue room, so 1 to 3 fill the limit and 4
  // is refused. Four messages are therefore handled in the end.
  r.SetMaxQueued(3);
  r.HoldNext();
  ASSERT_TRUE(r.PostMsg(1, 0, 0, Payload(0)));
  ASSERT_TRUE(r.WaitHeld());  // the worker is inside the first message; the queue is empty
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(r.PostMsg(1, static_cast<uintptr_t>(i), 0, Payload(i)));
  EXPECT_FALSE(r.PostMsg(1, 4, 0, Payload(4))) << "queue full";
  EXPECT_EQ(r.Pending(), 3u);
  r.Release();
  r.Drain();
  EXPECT_EQ(r.seen().size(), 4u);
  EXPECT_FALSE(r.PostMsg(1, 5, 0, Payload(5))) << "stopped";

  // A processor can start again after it was drained.
  ASSERT_TRUE(r.Start());
  EXPECT_TRUE(r.PostMsg(2, 0, 0, CRefPtr<ProtoValueCount>()));
  r.Drain();
  // The log is kept across the restart: four earlier messages plus this one.
  ASSERT_EQ(r.seen().size(), 5u);
  EXPECT_EQ(r.seen().back().payload, -1);
}

TEST(MsgProcessorTest, PayloadLivesUntilHandledAndIsReleasedAfter) {
  struct Probe : ProtoValueCount {
    explicit Probe(std::atomic<int>* gone) : gone_(gone) {}
    ~Probe() override { ++*gone_; }
    std::atomic<int>* gone_;
  };
  // Declared outside the block so that it outlives the recorder and every probe that counts into
  // it.
  std::atomic<int> gone{0};
  {
    Recorder r;
    ASSERT_TRUE(r.Start());
    r.HoldNext();
    ASSERT_TRUE(r.PostMsg(1, 0, 0, Payload(0)));
    ASSERT_TRUE(r.WaitHeld());
    // The temporary reference ends with each statement, leaving the queue to keep the probe alive
    // behind the held message.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(r.PostMsg(2, 0, 0, CRefPtr<ProtoValueCount>(new Probe(&gone))));
    EXPECT_EQ(gone.load(), 0);
    r.Release();
    r.Drain();
    // Checked while the recorder still exists, so the releases come from handling and not from its
    // destruction.
    EXPECT_EQ(gone.load(), 10);
  }
  EXPECT_EQ(gone.load(), 10);
}

// A handler may stop its own processor (a fatal error found while handling a message).
class SelfStopper : public CMsgProcessor {
 public:
  ~SelfStopper() override { Stop(); }
  std::promise<void> stopped;

 protected:
  void OnMsg(const Msg&) override {
    Stop();
    // Reached only if Stop returns on the worker's own thread; if it waited for that thread to
    // end, the test's bounded wait would time out. A promise can be set once, so one handled
    // message is the limit.
    stopped.set_value();
  }
};

TEST(MsgProcessorTest, HandlerMayStopItsOwnProcessor) {
  SelfStopper p;
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(p.PostMsg(1, 0, 0, CRefPtr<ProtoValueCount>()));
  auto f = p.stopped.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(p.PostMsg(2, 0, 0, CRefPtr<ProtoValueCount>())) << "stopping";
  p.Stop();
  EXPECT_FALSE(p.IsRunning());
}

}  // namespace
