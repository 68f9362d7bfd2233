// The test seams of the INI functions (Profile.h): for the project's own tests, not installed.
#pragma once

namespace winport {
namespace profile {

// The |nth| INI file write from now (1 = the next one) fails half-way through writing its
// temporary file, as a full disk would make it; the original file stays as it was and the call
// reports failure. 0 turns the fault off. Writes are counted across the whole process.
void SetWriteFaultForTest(int nth);
// Completed and attempted INI file writes since the process started (for tests walking the fault
// over every write of a sequence).
int WriteAttemptsForTest();
// Without file watches every read compares the file's identity (the way taken where inotify is
// not available). Drops the cache.
void SetFileWatchForTest(bool on);

}  // namespace profile
}  // namespace winport
