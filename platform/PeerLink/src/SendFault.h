// The one fault seam of the agent send path: tests make the N-th socket write fail as if the
// peer had gone, and walk N over every write of an exchange. Off unless a test turns it on.
#pragma once

#include <cstdint>

namespace peerlink {

// From now on the |nth| write (1-based) fails; 0 turns failing off. Any thread.
void FailNthWriteForTesting(uint64_t nth);
// Writes the send path made since the last FailNthWriteForTesting.
uint64_t WritesForTesting();
// Called once per socket write of the send path; true when this write must fail.
bool WriteMustFail();

}  // namespace peerlink
