// The one clock behind GetTickCount, Sleep and every timer and time-out of the process.
//
// By default it follows CLOCK_MONOTONIC. Tests install a manual clock and advance it; timers that
// are due at the new time then fire, in due order, on the threads that own them as they pump.
#pragma once

#include <cstdint>

#include "winport/Types.h"

namespace winport {

// Milliseconds on the process clock (64-bit, never wraps). Any thread.
uint64_t NowMs();

// Replaces the monotonic clock by a manual one that starts at |start_ms| and moves only by
// AdvanceManualClock. Meant for tests; any thread. Loops waiting for timers are woken.
void InstallManualClock(uint64_t start_ms = 0);
void UninstallManualClock();
bool ManualClockInstalled();
// Moves the manual clock forward and wakes every message loop so that due timers fire.
void AdvanceManualClock(uint64_t ms);

}  // namespace winport

// 32-bit milliseconds of the process clock; wraps after 2^32 (compare with unsigned subtraction).
DWORD GetTickCount();
uint64_t GetTickCount64();
// Blocks the calling thread for |ms| of real time, whichever clock is installed.
void Sleep(DWORD ms);
