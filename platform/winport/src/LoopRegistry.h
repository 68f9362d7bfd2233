// Internal to winport: the set of living loops, so that a clock change can wake them all.
#pragma once

#include <cstdint>

namespace winport {

void RegisterLoopWakeFd(int event_fd);
void UnregisterLoopWakeFd(int event_fd);
void WakeAllLoops();
// Real monotonic milliseconds, whichever clock is installed (for pumping bounds).
uint64_t RealNowMs();

}  // namespace winport
