#include "BaseCore/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BaseCore/Logger.h"

namespace {

constexpr int kThreads = 8;
std::atomic<int> g_arrived{0};
std::atomic<int> g_racy_built{0};

// Its constructor waits until every thread is about to ask for it, so they all meet inside
// Instance() while the object is being built.
struct Racy {
  Racy() {
    ++g_racy_built;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_arrived.load() < kThreads && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  }
  int value = 7;
};

// A singleton is built once per process: these tests check its first use and skip when the
// process already made it (a repeated run).
TEST(SingletonTest, ThreadsStartingAtOnceBuildOneObject) {
  if (g_racy_built.load() != 0) GTEST_SKIP() << "already built in this process";
  std::vector<std::thread> threads;
  std::vector<Racy*> seen(kThreads, nullptr);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &seen] {
      ++g_arrived;
      seen[static_cast<size_t>(i)] = &CSingleton<Racy>::Instance();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_racy_built.load(), 1);
  for (Racy* p : seen) {
    ASSERT_EQ(p, seen[0]);
    EXPECT_EQ(p->value, 7);
  }
}

std::atomic<int> g_flaky_attempts{0};
struct Flaky {
  Flaky() {
    if (++g_flaky_attempts == 1) throw std::runtime_error("first build fails");
  }
};

// True when another thread can take and release the process-wide lock (bounded wait).
bool GlobalLockIsFree() {
  auto f = std::async(std::launch::async, [] {
    GlobalMutexLock();
    GlobalMutexUnLock();
  });
  return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(SingletonTest, ThrowingConstructorLeavesItUnbuiltAndIsRetried) {
  if (g_flaky_attempts.load() != 0) GTEST_SKIP() << "already built in this process";
  EXPECT_THROW(CSingleton<Flaky>::Instance(), std::runtime_error);
  EXPECT_EQ(g_flaky_attempts.load(), 1);
  ASSERT_TRUE(GlobalLockIsFree()) << "the lock stayed held after the constructor threw";
  Flaky* p = CSingleton<Flaky>::InstancePtr();
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(g_flaky_attempts.load(), 2);
  EXPECT_EQ(&CSingleton<Flaky>::Instance(), p);
  EXPECT_EQ(g_flaky_attempts.load(), 2);
}

std::atomic<int> g_fresh_built{0};
struct Fresh {
  Fresh() { ++g_fresh_built; }
};

TEST(SingletonTest, InstancePtrBuildsOnFirstCallAndIsNeverNull) {
  if (g_fresh_built.load() != 0) GTEST_SKIP() << "already built in this process";
  Fresh* p = CSingleton<Fresh>::InstancePtr();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g_fresh_built.load(), 1);
  EXPECT_EQ(p, &CSingleton<Fresh>::Instance());
  EXPECT_EQ(p, CSingleton<Fresh>::InstancePtr());
  EXPECT_EQ(g_fresh_built.load(), 1);

  CSingleton<Fresh> a, b;
  EXPECT_EQ(&(a = b), &a);  // assignment copies nothing and answers itself
}

// A constructor that reaches another singleton (the loggers are singletons) runs while the
// process-wide lock is held; it must not deadlock.
struct UsesLogger {
  UsesLogger() { logger = CSingleton<TraceLogger>::InstancePtr(); }
  TraceLogger* logger = nullptr;
};

TEST(SingletonTest, ConstructorMayAskForAnotherSingleton) {
  auto f = std::async(std::launch::async, [] { return CSingleton<UsesLogger>::Instance().logger; });
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), CSingleton<TraceLogger>::InstancePtr());
}

}  // namespace
