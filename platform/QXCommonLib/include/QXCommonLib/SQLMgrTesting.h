// The fault seam of the SQL worker (SQLMgr.h): for the project's own tests, not installed.
#pragma once

#include <cstdint>

class CSQLMgr;

class CSQLMgrTesting {
 public:
  // The |n|-th request statement from now (1 = the next) fails with SQLITE_IOERR without running,
  // as a failing write would; 0 turns it off.
  static void FailNthStatement(CSQLMgr& mgr, uint64_t n);
};
