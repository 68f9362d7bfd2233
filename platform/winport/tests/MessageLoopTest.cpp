// The message loop, thread timers and message-only windows, driven by the manual clock.
#include "winport/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TestClock.h"
#include "winport/Clock.h"
#include "winport/Window.h"

namespace {

using winport::MessageLoop;

// What the timer callbacks saw, by timer id. Callbacks are plain functions, as Windows wants.
struct TickLog {
  // Guards the three lists, because a tick may be added on a worker thread while a test asks for
  // the size.
  std::mutex mu;
  // The three lists grow together in Add, so one index describes one tick. size() counts this
  // list, and a test that clears it alone starts the count again.
  std::vector<UINT_PTR> order;
  std::vector<DWORD> times;
  std::vector<std::thread::id> threads;
  UINT_PTR kill_in_tick = 0;  // a timer to kill from inside the next tick
  void Add(UINT_PTR id, DWORD time) {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(id);
    times.push_back(time);
    threads.push_back(std::this_thread::get_id());
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mu);
    return order.size();
  }
};
// A timer callback has no parameter for user data, so the log is reached through this pointer. It
// must name a live log for as long as a timer using these callbacks can fire.
TickLog* g_ticks = nullptr;

void CALLBACK_Tick(HWND, UINT msg, UINT_PTR id, DWORD time) {
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  // The tick is logged before the kill, so a timer that kills itself still leaves its last entry.
  g_ticks->Add(id, time);
  if (g_ticks->kill_in_tick) {
    EXPECT_TRUE(KillTimer(nullptr, g_ticks->kill_in_tick));
    // Reset so that one request kills one timer; a second kill of the same id would fail the check
    // above.
    g_ticks->kill_in_tick = 0;
  }
}

// The offset shows in the log which callback ran: a tick of timer 5 is logged as 1000005.
void CALLBACK_OtherTick(HWND, UINT, UINT_PTR id, DWORD time) { g_ticks->Add(id + 1000000, time); }

// Runs thread timers on the current thread's loop under a manual clock. A test starts timers with
// Start and moves time with Advance, which also pumps; nothing fires between those calls.
class ThreadTimerTest : public ::testing::Test {
 protected:
  ThreadTimerTest() { g_ticks = &log_; }
  ~ThreadTimerTest() override {
    // The loop belongs to the thread and outlives the test, so leftover timers have to go before
    // the log does. Failure is ignored, as a test may have killed some of them itself.
    for (UINT_PTR id : made_) KillTimer(nullptr, id);
    loop_.RunUntilIdle();
    g_ticks = nullptr;
  }
  UINT_PTR Start(UINT ms, TIMERPROC proc = CALLBACK_Tick, UINT_PTR requested = 0) {
    UINT_PTR id = SetTimer(nullptr, requested, ms, proc);
    EXPECT_NE(id, 0u);
    made_.push_back(id);
    return id;
  }
  void Advance(uint64_t ms) {
    // Time jumps in one step and the loop is pumped once afterwards, so a timer that came due
    // several times on the way has one merged tick to deliver.
    clock_.Advance(ms);
    loop_.RunUntilIdle();
  }

  // Declared first, so the manual clock is in place before the loop is fetched and goes away after
  // the other members. Ticks carry times counted from this 5000.
  qxtest::ManualClockScope clock_{5000};
  MessageLoop& loop_ = MessageLoop::ForCurrentThread();
  TickLog log_;
  std::vector<UINT_PTR> made_;
};

TEST_F(ThreadTimerTest, FireInDueOrderWithMissedExpirationsMerged) {
  UINT_PTR slow = Start(250);
  UINT_PTR fast = Start(100);
  UINT_PTR mid = Start(170);
  EXPECT_NE(slow, fast);
  EXPECT_NE(fast, mid);
  Advance(99);
  EXPECT_EQ(log_.size(), 0u);
  Advance(1);
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{fast}));
  // 900 ms pass in one step: fast was due at 200, mid at 170, slow at 250; each fires once.
  Advance(900);
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{fast, mid, fast, slow}));
  // A tick reports the time at which it was delivered, not the one at which it was due: mid was
  // due at 5170 but says 6000.
  for (DWORD t : log_.times) EXPECT_TRUE(t == 5100u || t == 6000u) << t;
  // Each timer's next expiry is one interval after the merged call.
  log_.order.clear();
  // Counted from the call at 6000, fast is due at 6100, mid at 6170 and slow at 6250, so this step
  // reaches fast alone.
  Advance(100);
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{fast}));
}

TEST_F(ThreadTimerTest, IdsAreNewNonzeroAndTheRequestedIdIsIgnored) {
  // 522 names no live timer, so it is not taken over, and asking for it twice gives two separate
  // timers.
  UINT_PTR a = Start(100, CALLBACK_Tick, 522);
  UINT_PTR b = Start(100, CALLBACK_Tick, 522);
  EXPECT_NE(a, b);
  Advance(100);
  // Timers due at the same moment fire in the order in which they were made.
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{a, b}));
  EXPECT_FALSE(SetTimer(nullptr, 0, 100, nullptr)) << "a thread timer needs a callback";
}

TEST_F(ThreadTimerTest, SetTimerOnALiveIdRestartsItWithTheNewCallback) {
  UINT_PTR a = Start(100);
  Advance(60);
  // Set again at 5060, the timer is due at 5160 and no longer at 5100. Nothing may fire at 5120,
  // and the tick at 5160 must come through the new callback under the same id.
  EXPECT_EQ(SetTimer(nullptr, a, 100, CALLBACK_OtherTick), a);
  Advance(60);
  EXPECT_EQ(log_.size(), 0u) << "the interval restarted";
  Advance(40);
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{a + 1000000}));
}

TEST_F(ThreadTimerTest, KillTimerInsideATick) {
  UINT_PTR first = Start(100);
  UINT_PTR second = Start(100);
  log_.kill_in_tick = second;  // first ticks, kills second before its turn
  // Both timers are due when the pass begins, so the kill must also stop a tick that was already
  // waiting for its turn.
  Advance(100);
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{first}));
  log_.kill_in_tick = first;  // first kills itself
  Advance(100);
  // A long step after the self-kill shows that no further tick was scheduled.
  Advance(1000);
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{first, first}));
  EXPECT_FALSE(KillTimer(nullptr, first)) << "already dead";
  EXPECT_FALSE(KillTimer(nullptr, second));
}

TEST_F(ThreadTimerTest, ThreadTimerCallsNeverReachOtherTimers) {
  // A window timer and a thread timer of the same thread: killing or resetting a thread timer id
  // must never touch the window's timer, whatever ids the loop gave them internally.
  static std::atomic<int> window_ticks{0};
  // Static because the window procedure below has no captures to reach a local through, and reset
  // because a repeated run in the same process would find the old count.
  window_ticks = 0;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_TIMER) ++window_ticks;
    return 0;
  };
  wc.lpszClassName = L"ThreadTimerNeighbour";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  UINT_PTR thread_timer = Start(100);
  ASSERT_EQ(SetTimer(hwnd, 1, 100, nullptr), 1u);
  // The ids right after the thread timer's are the likeliest to hit the window timer if both kinds
  // shared one numbering. Each guess must fail, and the window's tick below must still arrive.
  for (UINT_PTR guess = thread_timer + 1; guess < thread_timer + 4; ++guess) {
    EXPECT_FALSE(KillTimer(nullptr, guess)) << guess;
  }
  Advance(100);
  EXPECT_EQ(window_ticks.load(), 1);
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassW(wc.lpszClassName, nullptr));
}

// A tick that pumps the loop itself (waiting for a reply) lets the other due timers fire inside
// it; they must not fire a second time when the outer pass goes on.
TEST_F(ThreadTimerTest, NestedPumpInsideATickFiresEachDueTimerOnce) {
  // Static for the same reason: a callback without captures cannot see the fixture's loop.
  static MessageLoop* loop = nullptr;
  loop = &loop_;
  UINT_PTR pumping = Start(100, [](HWND, UINT, UINT_PTR id, DWORD time) {
    g_ticks->Add(id, time);
    loop->RunUntilIdle();
  });
  UINT_PTR other = Start(100);
  UINT_PTR third = Start(100);
  Advance(100);
  // The pumping timer logs itself before it pumps, so it comes first. The inner pass then fires
  // the other two, and the outer pass must find nothing left to do.
  EXPECT_EQ(log_.order, (std::vector<UINT_PTR>{pumping, other, third}));
  Advance(100);
  // The second round adds one tick for each timer, which shows that the nested pass left all three
  // scheduled.
  EXPECT_EQ(log_.size(), 6u);
}

TEST(TickCountTest, WrapsAtTwoToTheThirtySecond) {
  TickLog log;
  g_ticks = &log;
  // Starts 0x1000 ms before the 32-bit count wraps. The timer of 0x2000 ms is therefore due 0x1000
  // ms after the wrap, where its 32-bit due time is smaller than the start.
  winport::InstallManualClock(0xFFFFF000u);
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  DWORD start = GetTickCount();
  EXPECT_EQ(start, 0xFFFFF000u);
  UINT_PTR id = SetTimer(nullptr, 0, 0x2000, CALLBACK_Tick);
  ASSERT_NE(id, 0u);
  winport::AdvanceManualClock(0x1000);
  loop.RunUntilIdle();
  EXPECT_EQ(GetTickCount(), 0u);
  EXPECT_EQ(log.size(), 0u);
  winport::AdvanceManualClock(0x1000);
  loop.RunUntilIdle();
  ASSERT_EQ(log.size(), 1u) << "a timer spanning the wrap still fires";
  EXPECT_EQ(log.times[0], 0x1000u);
  EXPECT_EQ(GetTickCount() - start, 0x2000u) << "unsigned subtraction measures across the wrap";
  // The 64-bit count keeps the carry that GetTickCount loses: 0xFFFFF000 + 0x2000 = 0x100001000.
  EXPECT_EQ(GetTickCount64(), 0x100001000ull);
  winport::AdvanceManualClock(0x2000);
  loop.RunUntilIdle();
  EXPECT_EQ(log.size(), 2u);
  // The timer goes while the manual clock and the log still exist, so that no tick can reach a log
  // that has left the scope.
  EXPECT_TRUE(KillTimer(nullptr, id));
  winport::UninstallManualClock();
  g_ticks = nullptr;
}

TEST(ManualClockTest, DueTimerWakesARunningLoop) {
  // A zero-interval timer is due at once: Run must fire it without anything else waking the loop.
  qxtest::ManualClockScope clock;
  TickLog log;
  g_ticks = &log;
  // The other thread has a loop of its own, and the manual clock stands still, so Run can return
  // only if the timer that is already due fires and quits it.
  auto ran = std::async(std::launch::async, [] {
    MessageLoop& loop = MessageLoop::ForCurrentThread();
    UINT_PTR id = SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR tid, DWORD) {
      KillTimer(nullptr, tid);
      MessageLoop::ForCurrentThread().Quit();
    });
    loop.Run();
    return id;
  });
  EXPECT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The future of std::async waits for its thread when destroyed, so a stuck loop would hang the
  // whole run. Moving the clock gives it a reason to wake after the failure has been recorded.
  if (ran.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    clock.Advance(1);  // unblock the thread so that the test can end
    ran.wait();
  }
  g_ticks = nullptr;
}

TEST(ThreadAffinityTest, TimerCallbacksRunOnlyOnTheOwningThread) {
  qxtest::ManualClockScope clock;
  TickLog log;
  g_ticks = &log;
  MessageLoop& main_loop = MessageLoop::ForCurrentThread();
  // Two hand-overs fix the order: made gives the timer id to the main thread, and go keeps the
  // worker from pumping until the main thread has pumped without effect.
  std::promise<UINT_PTR> made;
  std::promise<void> go;
  std::shared_future<void> go_f = go.get_future().share();
  std::thread worker([&] {
    MessageLoop& loop = MessageLoop::ForCurrentThread();
    UINT_PTR id = SetTimer(nullptr, 0, 100, CALLBACK_Tick);
    made.set_value(id);
    go_f.wait();
    loop.RunUntil([&] { return log.size() >= 1; }, 10000);
    KillTimer(nullptr, id);
  });
  UINT_PTR id = made.get_future().get();
  EXPECT_FALSE(KillTimer(nullptr, id)) << "another thread's timer is not ours to kill";
  // The timer becomes due while its owner is still blocked on go, so the only loop that could run
  // it wrongly is the main one.
  clock.Advance(100);
  main_loop.RunUntilIdle();
  EXPECT_EQ(log.size(), 0u) << "the main thread pumped but the timer is the worker's";
  std::thread::id worker_id = worker.get_id();
  go.set_value();
  // After the join the worker can no longer write, so the log is read without its lock.
  worker.join();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.threads[0], worker_id);
  g_ticks = nullptr;
}

// Four threads post 200 numbered tasks each, switching between the two ways of posting. The order
// is checked for each thread by itself, since tasks of different threads may mix.
TEST(PostTest, TasksFromOtherThreadsRunOnTheLoopInPostingOrder) {
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  constexpr int kThreads = 4, kEach = 200;
  std::mutex mu;
  std::map<int, std::vector<int>> seen;
  std::atomic<int> off_thread{0};
  std::atomic<int> count{0};
  std::thread::id me = std::this_thread::get_id();
  std::shared_ptr<winport::LoopPoster> poster = loop.Poster();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto task = [&, t, i] {
          if (std::this_thread::get_id() != me) ++off_thread;
          std::lock_guard<std::mutex> lock(mu);
          seen[t].push_back(i);
          // Counted after the entry is stored, so once the count is complete all the entries are
          // there as well.
          ++count;
        };
        // Half through the loop itself, half through its poster handle.
        ASSERT_TRUE(i % 2 ? loop.Post(task) : poster->Post(task));
      }
    });
  }
  EXPECT_TRUE(loop.RunUntil([&] { return count.load() == kThreads * kEach; }, 10000));
  for (auto& th : threads) th.join();
  // Another pass would reveal a task that was queued twice: the count would go past 800.
  loop.RunUntilIdle();
  EXPECT_EQ(count.load(), kThreads * kEach);
  EXPECT_EQ(off_thread.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][static_cast<size_t>(i)], i);
  }
  EXPECT_FALSE(loop.Post(nullptr));
}

TEST(PostTest, PosterOfADeadLoopReturnsFalseAndDropsTheTask) {
  std::shared_ptr<winport::LoopPoster> poster;
  std::atomic<int> ran{0};
  // Each task holds a copy of this pointer, so its use count tells whether the task objects still
  // exist. Back at 1, both the queued and the refused task have been destroyed.
  auto witness = std::make_shared<int>(0);
  std::thread t([&] {
    poster = MessageLoop::ForCurrentThread().Poster();
    EXPECT_TRUE(poster->Alive());
    // Queued but never pumped: dropped when the thread's loop goes away.
    EXPECT_TRUE(poster->Post([&ran, witness] { ++ran; }));
  });
  // The loop ends with its thread, so from here on the poster is a handle to a loop that is gone.
  t.join();
  EXPECT_FALSE(poster->Alive());
  EXPECT_FALSE(poster->Post([&ran, witness] { ++ran; }));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(witness.use_count(), 1) << "dropped tasks are destroyed, not kept";
}

TEST(RunTest, RunUntilHoldsItsBoundAlsoUnderTheManualClock) {
  qxtest::ManualClockScope clock;  // the manual clock never moves here; the bound is real time
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 50));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(49));  // the loop counts whole milliseconds
  EXPECT_LT(took, std::chrono::seconds(5));

  bool done = false;
  // Here the condition comes true through a task, so RunUntil must pump and return well before its
  // limit.
  loop.Post([&] { done = true; });
  EXPECT_TRUE(loop.RunUntil([&] { return done; }, 10000));
  EXPECT_TRUE(loop.RunUntil([] { return true; }, 0)) << "a condition that holds needs no pumping";
}

TEST(RunTest, QuitFromAnotherThreadAndBeforeRun) {
  MessageLoop& loop = MessageLoop::ForCurrentThread();
  int ran = 0;
  loop.Post([&] { ++ran; });
  // A quit that comes before Run is kept: Run still dispatches the waiting task and then returns
  // instead of blocking.
  loop.Quit();
  loop.Run();  // returns after dispatching what was ready
  EXPECT_EQ(ran, 1);

  // The quit may arrive before or after Run has started, and either way Run must return.
  std::thread quitter([&loop] { loop.Quit(); });
  loop.Run();
  quitter.join();
  EXPECT_EQ(loop.NestingDepth(), 0);
}

// ---- message-only windows ------------------------------------------------------------------------

struct WindowLog {
  std::mutex mu;
  std::vector<std::pair<UINT, WPARAM>> msgs;
  std::vector<LONG_PTR> user_data;
  std::thread::id thread;
  // Makes the procedure call DestroyWindow again from within WM_DESTROY.
  bool destroy_again = false;
};

LRESULT WndProcLog(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The log travels in the window's user data. Until Make has stored it, or when a test passes
  // null, messages take the default path and leave no trace.
  auto* log = reinterpret_cast<WindowLog*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (!log) return DefWindowProcW(hwnd, msg, wp, lp);
  {
    // Held only while the entry is written. The mutex is not recursive, so holding it across the
    // DestroyWindow call below would block if that call led back into this procedure.
    std::lock_guard<std::mutex> lock(log->mu);
    log->msgs.emplace_back(msg, wp);
    log->thread = std::this_thread::get_id();
  }
  if (msg == WM_DESTROY && log->destroy_again) {
    EXPECT_FALSE(DestroyWindow(hwnd));
  }
  // The doubled value proves that a reply came from this procedure: sending 21 gives 42, while a
  // failed send gives 0.
  return msg == WM_USER + 5 ? static_cast<LRESULT>(wp * 2) : 0;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProcLog;
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    SetLastError(0);
    // The same name cannot be registered twice; the last error is cleared first so that the code
    // checked below belongs to this call.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
  void TearDown() override { EXPECT_TRUE(UnregisterClassW(kClass, nullptr)); }
  HWND Make(WindowLog* log) {
    HWND h = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(h, nullptr);
    // SetWindowLongW returns the previous value, which is 0 for a new window. The window belongs
    // to the thread that calls Make.
    EXPECT_EQ(SetWindowLongW(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(log)), 0);
    return h;
  }
  static constexpr const wchar_t* kClass = L"QxTestMessageWindow";
  MessageLoop& loop_ = MessageLoop::ForCurrentThread();
};

TEST_F(WindowTest, UserDataPostedMessagesAndDestroy) {
  WindowLog log;
  HWND h = Make(&log);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(GetWindowLongW(h, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&log));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(h, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());

  std::thread other([h] {
    for (WPARAM i = 0; i < 50; ++i) EXPECT_TRUE(PostMessageW(h, WM_USER + 1, i, 0));
    EXPECT_FALSE(DestroyWindow(h)) << "only the owning thread destroys a window";
  });
  // Joined before the main thread posts its own message, which fixes the order: 50 messages from
  // the other thread, then the one with 99.
  other.join();
  EXPECT_TRUE(PostMessageW(h, WM_USER + 2, 99, 0));
  EXPECT_TRUE(log.msgs.empty()) << "posted messages wait for the owner to pump";
  loop_.RunUntilIdle();
  ASSERT_EQ(log.msgs.size(), 51u);
  for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(log.msgs[i], std::make_pair(static_cast<UINT>(WM_USER + 1), i));
  EXPECT_EQ(log.msgs[50].first, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(log.thread, std::this_thread::get_id());
  // Sent to a window of the calling thread, the message runs the procedure at once, without
  // pumping.
  EXPECT_EQ(SendMessageW(h, WM_USER + 5, 21, 0), 42);

  // Messages still queued when the window goes are never delivered.
  log.msgs.clear();
  EXPECT_TRUE(PostMessageW(h, WM_USER + 3, 0, 0));
  EXPECT_TRUE(DestroyWindow(h));
  // WM_DESTROY arrives during DestroyWindow itself. The message queued before it is missing here
  // and must still be missing after the next pump.
  ASSERT_EQ(log.msgs.size(), 1u);
  EXPECT_EQ(log.msgs[0].first, static_cast<UINT>(WM_DESTROY));
  loop_.RunUntilIdle();
  EXPECT_EQ(log.msgs.size(), 1u);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(h));
  // A stale handle gives 0 and not the old log pointer, so nothing can follow user data of a
  // window that is gone.
  EXPECT_EQ(GetWindowLongW(h, GWL_USERDATA), 0);
  EXPECT_EQ(SendMessageW(h, WM_USER + 5, 1, 0), 0);
}

TEST_F(WindowTest, ForgedAndNullHandlesAreRefused) {
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x12345)));
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x12345), WM_USER, 0, 0));
  EXPECT_EQ(SetWindowLongW(reinterpret_cast<HWND>(0x12345), GWL_USERDATA, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(nullptr));
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTest, WindowTimersReachTheProcedureUntilDestroyed) {
  qxtest::ManualClockScope clock;
  WindowLog log;
  HWND h = Make(&log);
  EXPECT_EQ(SetTimer(h, 7, 100, nullptr), 7u);
  // The timer came due at 100 and at 200, but the window gets one merged WM_TIMER.
  clock.Advance(250);
  loop_.RunUntilIdle();
  ASSERT_EQ(log.msgs.size(), 1u);
  EXPECT_EQ(log.msgs[0], std::make_pair(static_cast<UINT>(WM_TIMER), static_cast<WPARAM>(7)));
  EXPECT_TRUE(DestroyWindow(h));
  clock.Advance(1000);
  loop_.RunUntilIdle();
  // DestroyWindow takes the window's timers with it, so ten more intervals bring nothing, and
  // there is no timer left to kill.
  EXPECT_EQ(log.msgs.size(), 2u);  // the timer tick and WM_DESTROY, nothing after
  EXPECT_FALSE(KillTimer(h, 7));
}

TEST_F(WindowTest, DestroyWindowFromItsOwnDestroyMessage) {
  WindowLog log;
  log.destroy_again = true;
  HWND h = Make(&log);
  EXPECT_TRUE(DestroyWindow(h));
  // The inner call is refused, so WM_DESTROY is seen once and the outer call still finishes the
  // job.
  EXPECT_EQ(log.msgs.size(), 1u);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, WindowOfAThreadThatEndedIsGone) {
  HWND h = nullptr;
  // Created without a log, because only the life of the handle matters: the window must disappear
  // with its thread although nobody destroyed it.
  std::thread t([&] { h = Make(nullptr); });
  t.join();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageW(h, WM_USER + 5, 1, 0), 0);
}

TEST_F(WindowTest, SendMessageToAThreadThatEndsWithoutPumpingReturns) {
  WindowLog log;
  std::promise<HWND> made;
  std::promise<void> sent;
  std::thread owner([&] {
    made.set_value(Make(&log));
    // Keeps the owner alive but not pumping, so the message from the other thread has to wait in
    // its queue.
    sent.get_future().wait();
    // The thread ends without pumping: the queued message is dropped with its loop.
  });
  HWND h = made.get_future().get();
  // The send blocks until it is answered, so it gets a thread of its own and the test can watch it
  // with a time limit.
  auto result = std::async(std::launch::async, [h] { return SendMessageW(h, WM_USER + 5, 4, 0); });
  // Let the sender queue its message before the owner goes away.
  MessageLoop::ForCurrentThread().RunUntil(
      [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 100);
  sent.set_value();
  owner.join();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the sender hangs";
  // 0 and not 8: the procedure never ran, and the sender was released by the end of the owner's
  // loop.
  EXPECT_EQ(result.get(), 0);
  EXPECT_TRUE(log.msgs.empty());
}

}  // namespace
