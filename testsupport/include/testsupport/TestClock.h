// Installs the manual clock for a scope.
#pragma once

#include <cstdint>

#include "winport/Clock.h"

namespace qxtest {

// Ties the manual clock to one object's lifetime: construction installs it, Advance moves it on,
// destruction uninstalls it. Copying is deleted because a copy would uninstall it twice.
class ManualClockScope {
 public:
  explicit ManualClockScope(uint64_t start_ms = 1000) { winport::InstallManualClock(start_ms); }
  ~ManualClockScope() { winport::UninstallManualClock(); }
  ManualClockScope(const ManualClockScope&) = delete;
  ManualClockScope& operator=(const ManualClockScope&) = delete;
  void Advance(uint64_t ms) { winport::AdvanceManualClock(ms); }
};

}  // namespace qxtest
