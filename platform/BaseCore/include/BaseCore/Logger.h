// The loggers of the core library, reached as CSingleton<FileLogger>, CSingleton<TraceLogger> and
// CSingleton<ConsoleLogger>.
//
// A line is written with the logger's Log: level (0 information, 2 error), source line, source
// unit name, a wide format and nine CQXOBJ arguments (see CodeConversion::QxStrFormat). File lines
// carry the time, process and thread ids, level, unit and line; files go to the log directory
// (winport::env::LogDir()) and rotate by size. Safe from any thread; a logger that is off returns
// before formatting anything.
//
// Floods are folded: one source (a unit and line) writes at most kFoldLines lines and kFoldBytes
// bytes a second to the file or console; the rest of its second is counted, and once the second
// is over (at the next line of any source) one line "N similar lines from UNIT:LINE suppressed"
// stands for them. So one busy source cannot rotate away the history of the others. Observers
// still see every line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BaseCore/CQXOBJ.h"
#include "BaseCore/LogStream.h"
#include "BaseCore/Singleton.h"
#include "winport/Sync.h"

constexpr unsigned kFoldLines = 50;
constexpr size_t kFoldBytes = 16u << 10;
constexpr size_t kMaxFoldSources = 4096;  // beyond it, sources whose second is over are forgotten

class LoggerBase {
 public:
  // What an observer receives for each line written (after formatting).
  using Observer = std::function<void(int level, const std::wstring& unit, int line, const std::wstring& text)>;

  virtual ~LoggerBase();
  virtual void Log(int level, int line, const wchar_t* unit, const wchar_t* format, const CQXOBJ& a1,
                   const CQXOBJ& a2, const CQXOBJ& a3, const CQXOBJ& a4, const CQXOBJ& a5, const CQXOBJ& a6,
                   const CQXOBJ& a7, const CQXOBJ& a8, const CQXOBJ& a9);

  void SetEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool IsEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  // Whether a line would go anywhere (the logger is on, observed or copied to standard error);
  // callers test it before building the arguments of a line.
  bool IsActive() const {
    return enabled_.load(std::memory_order_relaxed) || observed_.load(std::memory_order_relaxed) ||
           (copied_when_off_ && IsLogCopiedToStderr());
  }
  // One observer that sees every line, also while the logger is off (tests use it to read the
  // lines a unit writes). Pass nullptr to remove it.
  void SetObserver(Observer observer);
  // Rotation bound of the file; the current file moves to ".1" when a line would pass it.
  void SetMaxFileBytes(uint64_t bytes) { max_bytes_.store(bytes); }
  // The file this logger writes (empty for the console logger).
  std::string FilePath() const;
  // Closes the file; the next line opens it again (LogStream.h).
  void ReopenFile();

 protected:
  LoggerBase(const char* suffix, bool enabled, bool console);

 private:
  struct Fold {
    uint64_t since_ms = 0;    // start of the source's current second
    unsigned lines = 0;       // written in it
    size_t bytes = 0;
    uint64_t suppressed = 0;  // left out in it
    int level = 0;
  };
  using FoldKey = std::pair<std::wstring, int>;
  struct Summary {
    FoldKey source;
    int level;
    uint64_t count;
  };
  // Whether the line of |source| may be written now; |summaries| gets the fold lines that are due.
  bool Admit(const FoldKey& source, int level, size_t bytes, std::vector<Summary>* summaries);
  void WriteLine(int level, const std::wstring& unit, int line, const std::wstring& text);
  void Write(const std::string& line);

  const char* suffix_;
  const bool console_;
  const bool copied_when_off_;  // the ordinary logger: its lines reach standard error without a file
  std::atomic<bool> enabled_;
  std::atomic<bool> observed_{false};
  std::atomic<uint64_t> max_bytes_{16u << 20};
  mutable winport::Mutex mu_;
  Observer observer_ QX_GUARDED_BY(mu_);
  int fd_ QX_GUARDED_BY(mu_) = -1;
  std::string path_ QX_GUARDED_BY(mu_);
  uint64_t written_ QX_GUARDED_BY(mu_) = 0;
  winport::Mutex fold_mu_;
  std::map<FoldKey, Fold> folds_ QX_GUARDED_BY(fold_mu_);
  size_t folded_ QX_GUARDED_BY(fold_mu_) = 0;  // entries with suppressed lines
  // The earliest second that ends with suppressed lines.
  uint64_t next_summary_ms_ QX_GUARDED_BY(fold_mu_) = 0;
};

// Texts that no log line may show (run-game tokens, password digests): every occurrence in a
// formatted line, of any logger, becomes "***", also for observers. The host adds a secret when
// it learns it. At most kMaxLogSecrets are kept (the oldest go first); texts shorter than four
// characters are ignored. Any thread.
constexpr size_t kMaxLogSecrets = 256;
void AddLogSecret(const std::wstring& secret);
void RemoveLogSecret(const std::wstring& secret);

// Ordinary lines; on by default.
class FileLogger : public LoggerBase {
 public:
  FileLogger() : LoggerBase(".log", true, false) {}
};

// Bulky traces (whole message dumps); off by default.
class TraceLogger : public LoggerBase {
 public:
  TraceLogger() : LoggerBase(".trace.log", false, false) {}
};

// Lines repeated on standard error; off by default.
class ConsoleLogger : public LoggerBase {
 public:
  ConsoleLogger() : LoggerBase("", false, true) {}
};
