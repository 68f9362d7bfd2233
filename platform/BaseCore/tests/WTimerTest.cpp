/*
 * Checks WTimer against a clock the test moves by hand, so no real time passes. Advance moves the
 * clock and then runs the thread's message loop until idle; due timers call Sink::OnWTimer, which
 * logs the timer's name. The sink can also kill or destroy a timer in the middle of a tick, the
 * hardest case for the timer code.
 */
#include "BaseCore/WTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/TestClock.h"
#include "winport/MessageLoop.h"

namespace {

// Records which timer ticked; may kill a timer (its own or another) from inside a tick.
struct Sink : ITimerEvent {
  std::vector<std::string> log;
  std::vector<std::pair<const WTimer*, std::string>> names;
  WTimer* kill_on_tick = nullptr;
  std::unique_ptr<WTimer>* destroy_on_tick = nullptr;

  void OnWTimer(WTimer& timer) override {
    std::string name = "?";
    for (auto& [t, n] : names) {
      // Timers are recognised through WTimer's own ==, so this lookup tests that operator too; an
      // unlisted timer is logged as "?".
      if (timer == *t) name = n;
    }
    log.push_back(name);
    if (kill_on_tick) {
      // Done after logging and then cleared, so the request acts on a single tick.
      kill_on_tick->KillTimer();
      kill_on_tick = nullptr;
    }
    if (destroy_on_tick) {
      // This may destroy the timer that is ticking, so |timer| must not be touched from here on.
      destroy_on_tick->reset();
      destroy_on_tick = nullptr;
    }
  }
};

class WTimerTest : public ::testing::Test {
 protected:
  void Advance(uint64_t ms) {
    // The whole step passes before the loop runs, which is how a busy thread looks to the timers:
    // several intervals can be overdue at once.
    clock_.Advance(ms);
    loop_.RunUntilIdle();
  }
  qxtest::ManualClockScope clock_;
  winport::MessageLoop& loop_ = winport::MessageLoop::ForCurrentThread();
};

TEST_F(WTimerTest, TicksEveryIntervalAndMergesMissedOnes) {
  Sink sink;
  WTimer t;
  sink.names = {{&t, "t"}};
  EXPECT_FALSE(t.IsStart());
  ASSERT_TRUE(t.SetTimer(&sink, 100));
  EXPECT_TRUE(t.IsStart());
  Advance(99);
  EXPECT_TRUE(sink.log.empty());
  Advance(1);
  EXPECT_EQ(sink.log.size(), 1u);
  // The clock goes from 100 to 450. The late tick runs there and the next is due at 550, not at
  // 500: 99 more gives nothing, 1 more fires.
  Advance(350);  // three and a half intervals while the thread was busy: one call
  EXPECT_EQ(sink.log.size(), 2u);
  Advance(99);
  EXPECT_EQ(sink.log.size(), 2u) << "the next tick is one interval after the merged one";
  Advance(1);
  EXPECT_EQ(sink.log.size(), 3u);
  t.KillTimer();
  EXPECT_FALSE(t.IsStart());
  Advance(1000);
  EXPECT_EQ(sink.log.size(), 3u);
}

TEST_F(WTimerTest, TellsTimersApartAndFiresInDueOrder) {
  Sink sink;
  WTimer slow, fast;
  sink.names = {{&slow, "slow"}, {&fast, "fast"}};
  ASSERT_TRUE(slow.SetTimer(&sink, 300));
  ASSERT_TRUE(fast.SetTimer(&sink, 100));
  EXPECT_FALSE(slow == fast);
  EXPECT_TRUE(slow != fast);
  Advance(300);  // fast was due at 100, slow at 300
  // Fast was due three times by 300 but is logged once, and first because its due time is earlier.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"fast", "slow"}));
  sink.log.clear();
  Advance(100);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"fast"}));
}

TEST_F(WTimerTest, KillInsideTickStopsIt) {
  Sink sink;
  WTimer a, b;
  sink.names = {{&a, "a"}, {&b, "b"}};
  ASSERT_TRUE(a.SetTimer(&sink, 100));
  ASSERT_TRUE(b.SetTimer(&sink, 100));
  sink.kill_on_tick = &b;  // a ticks first (same due time, started first) and kills b
  Advance(100);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(b.IsStart());
  sink.kill_on_tick = &a;  // a kills itself
  Advance(100);
  Advance(500);
  // The second "a" comes at 200, from the tick in which a kills itself; the 500 after that add
  // nothing.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"a", "a"}));
  EXPECT_FALSE(a.IsStart());
}

TEST_F(WTimerTest, DestroyedTimerNeverTicks) {
  Sink sink;
  auto t = std::make_unique<WTimer>();
  sink.names = {{t.get(), "t"}};
  ASSERT_TRUE(t->SetTimer(&sink, 50));
  sink.destroy_on_tick = &t;  // destroyed from inside its own tick
  Advance(50);
  EXPECT_EQ(t, nullptr);
  Advance(500);
  EXPECT_EQ(sink.log.size(), 1u);

  auto u = std::make_unique<WTimer>();
  ASSERT_TRUE(u->SetTimer(&sink, 50));
  // Destroyed before its first tick, whereas the timer above went during one; a late call would
  // raise the count to 2.
  u.reset();
  Advance(500);
  EXPECT_EQ(sink.log.size(), 1u);
}

TEST_F(WTimerTest, RestartAndBadArguments) {
  Sink sink;
  WTimer t;
  EXPECT_FALSE(t.SetTimer(nullptr, 100));
  // A null listener and a zero interval are refused and leave the timer stopped.
  EXPECT_FALSE(t.SetTimer(&sink, 0));
  EXPECT_FALSE(t.IsStart());
  ASSERT_TRUE(t.SetTimer(&sink, 100));
  Advance(60);
  ASSERT_TRUE(t.SetTimer(&sink, 100));  // restarts the interval from now
  // Now at 120, past the first due time of 100, yet silent: the restart at 60 moved it to 160,
  // which the next 40 reach.
  Advance(60);
  EXPECT_TRUE(sink.log.empty());
  Advance(40);
  EXPECT_EQ(sink.log.size(), 1u);
}

}  // namespace
