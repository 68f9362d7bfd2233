// The test seam of the install search strategies (GameSearchStrategy.h): for the project's own
// tests, not installed.
#pragma once

namespace GameSearchStrategy {

// Forgets the application list and the recent process map, so the next call of
// GetRecentProcessGamePath enumerates the recent programs again.
void ResetForTesting();

}  // namespace GameSearchStrategy
