/*
 * Serves time from CLOCK_MONOTONIC or, while a manual clock is installed, from a shared counter
 * that moves only when advanced. Installing, advancing or removing the manual clock calls
 * WakeAllLoops after the change. RealNowMs and Sleep ignore the manual clock.
 */
#include "winport/Clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

#include "LoopRegistry.h"

namespace winport {
namespace {
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manual_now{0};

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

uint64_t NowMs() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_now.load(std::memory_order_acquire);
  return MonotonicMs();
}

uint64_t RealNowMs() { return MonotonicMs(); }

void InstallManualClock(uint64_t start_ms) {
  // The start value is stored before the flag, so a reader that sees the flag set also sees this
  // time.
  g_manual_now.store(start_ms, std::memory_order_release);
  g_manual.store(true, std::memory_order_release);
  WakeAllLoops();
}

void UninstallManualClock() {
  g_manual.store(false, std::memory_order_release);
  WakeAllLoops();
}

bool ManualClockInstalled() { return g_manual.load(std::memory_order_acquire); }

void AdvanceManualClock(uint64_t ms) {
  g_manual_now.fetch_add(ms, std::memory_order_acq_rel);
  WakeAllLoops();
}

}  // namespace winport

// Cut to 32 bits, the count wraps after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(winport::NowMs()); }
uint64_t GetTickCount64() { return winport::NowMs(); }

void Sleep(DWORD ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep writes the time left into ts, so the loop sleeps only
  // the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
