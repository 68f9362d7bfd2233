// The fault seam of the SQL worker (SQLMgr.h): for the project's own tests, not installed.
#pragma once

#include <cstdint>

class CSQLMgr;

class CSQLMgrTesting {
 public:
  // The |n|-th request statement from now (1 = the next) fails without running; 0 turns it off.
  // kStatement: it fails alone with SQLITE_IOERR, as a write that breaks a constraint would.
  // kRollsBack: it fails with SQLITE_FULL and ends the open transaction, as SQLite does when the
  // disk is full or an I/O error strikes.
  enum class Fault { kStatement, kRollsBack };
  static void FailNthStatement(CSQLMgr& mgr, uint64_t n, Fault fault = Fault::kStatement);
};
