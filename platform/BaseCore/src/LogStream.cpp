#include "BaseCore/LogStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "BaseCore/Logger.h"
#include "winport/TextCodec.h"
#include "winport/Sync.h"

namespace qxlogstream {
std::atomic<bool> g_copy_to_stderr{false};
}  // namespace qxlogstream

void SetLogCopyToStderr(bool on) { qxlogstream::g_copy_to_stderr.store(on, std::memory_order_relaxed); }

bool StderrIsJournalStream() {
  const char* stream = getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  unsigned long long device = 0, inode = 0;
  char tail = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &tail) != 2) return false;
  struct stat st;
  if (fstat(2, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

const char* JournalPriorityPrefix(int level, bool trace) {
  if (trace) return "<7>";
  if (level >= 2) return "<3>";
  return level == 1 ? "<4>" : "<6>";
}

void CopyLogLineToStderr(int level, bool trace, const std::wstring& unit, int line, const std::wstring& text) {
  std::string out = JournalPriorityPrefix(level, trace);
  out += winport::text::WideToUtf8(unit);
  out += ":" + std::to_string(line) + " ";
  std::string body = winport::text::WideToUtf8(text);
  // The journal takes one entry a line: a line break inside the text would start an entry
  // without its priority.
  for (char& c : body) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  out += body;
  out += "\n";
  ssize_t n = write(2, out.data(), out.size());
  (void)n;
}

void LoggerBase::ReopenFile() {
  winport::MutexLock lock(mu_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void ReopenLogFiles() {
  CSingleton<FileLogger>::Instance().ReopenFile();
  CSingleton<TraceLogger>::Instance().ReopenFile();
}
