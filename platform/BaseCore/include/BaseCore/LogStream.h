// The log's copy on standard error, in the form the systemd journal reads: every line of the
// loggers that write files goes to standard error too, prefixed with its syslog priority ("<3>"
// error, "<4>" warning, "<6>" information, "<7>" trace), without the time and process id that
// the journal records itself. The ordinary logger's lines are copied even while its file is off;
// the trace logger's only while it is on; the console logger's are repeats of ordinary lines and
// are not copied. The log files are written as before. Any thread; one write(2) per line.
#pragma once

#include <atomic>
#include <string>

namespace qxlogstream {
extern std::atomic<bool> g_copy_to_stderr;
}  // namespace qxlogstream

// Switches the copy on or off (off at start).
void SetLogCopyToStderr(bool on);
inline bool IsLogCopiedToStderr() { return qxlogstream::g_copy_to_stderr.load(std::memory_order_relaxed); }

// Whether standard error is the journal's stream of this process: JOURNAL_STREAM ("DEVICE:INODE",
// set by systemd for a unit whose output goes to the journal) names the file of descriptor 2. A
// program that inherited the variable but writes its standard error elsewhere is not.
bool StderrIsJournalStream();

// The priority prefix of a line of |level| (0 information, 1 warning, 2 and above error); a trace
// line is always "<7>".
const char* JournalPriorityPrefix(int level, bool trace);

// Writes "<P>unit:line text\n" to standard error.
void CopyLogLineToStderr(int level, bool trace, const std::wstring& unit, int line, const std::wstring& text);

// Closes the open log files of the three loggers; each opens its file again at its next line, so
// that a file moved away by log rotation is left alone and a new one starts (the SIGHUP habit).
void ReopenLogFiles();
