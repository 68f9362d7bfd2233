/*
 * Numbers calls from 1 in a process-wide counter and reports failure for the one call whose number
 * equals the armed target.
 */
#include "SendFault.h"

#include <atomic>

namespace peerlink {
namespace {
std::atomic<uint64_t> g_fail_at{0};
std::atomic<uint64_t> g_writes{0};
}  // namespace

void FailNthWriteForTesting(uint64_t nth) {
  g_writes.store(0);
  g_fail_at.store(nth);
}

uint64_t WritesForTesting() { return g_writes.load(); }

bool WriteMustFail() {
  uint64_t n = g_writes.fetch_add(1) + 1;
  uint64_t at = g_fail_at.load(std::memory_order_relaxed);
  return at != 0 && n == at;
}

}  // namespace peerlink
