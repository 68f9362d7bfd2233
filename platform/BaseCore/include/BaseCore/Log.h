// The one way to write a log line, for every layer above BaseCore: the line names its level, and
// the macro adds the source line.
//
//   QXLOG(kLogInfo, L"GameCenter", L"retrieve game list, url:%s", url);
//   QXLOG(kLogError, L"SQLMgr", L"statement failed %d: %s", rc, text);
//   QXTRACE(kLogInfo, L"QXAgent", L"PutMsgToQX msg:%s", dump);
//   QXCONSOLE(kLogInfo, L"QXAgentAdapter", L"...");
//
// QXLOG writes to the file logger, QXTRACE to the trace logger, QXCONSOLE to the console logger
// (Logger.h). At most nine arguments, used in placeholder order. While a logger is off and
// unobserved a line costs one flag test: its arguments are neither built nor evaluated. Any
// thread.
#pragma once

#include <utility>

#include "BaseCore/CQXOBJ.h"
#include "BaseCore/Logger.h"
#include "BaseCore/Singleton.h"

// The levels of a line; the numbers are those the log files and the journal prefixes use.
enum class LogLevel : int { kInfo = 0, kWarning = 1, kError = 2 };
constexpr LogLevel kLogInfo = LogLevel::kInfo;
constexpr LogLevel kLogWarning = LogLevel::kWarning;
constexpr LogLevel kLogError = LogLevel::kError;

namespace qxlog {

template <typename... Args>
inline void Write(LoggerBase& logger, LogLevel level, int line, const wchar_t* unit, const wchar_t* format,
                  Args&&... args) {
  static_assert(sizeof...(Args) <= 9, "a log line takes at most nine arguments");
  const CQXOBJ given[sizeof...(Args) + 1] = {CQXOBJ(std::forward<Args>(args))..., CQXOBJ()};
  const CQXOBJ empty;
  auto at = [&](size_t i) -> const CQXOBJ& { return i < sizeof...(Args) ? given[i] : empty; };
  logger.Log(static_cast<int>(level), line, unit, format, at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7),
             at(8));
}

}  // namespace qxlog

// A line on |logger|; the level must be a LogLevel.
#define QXLOG_ON(logger, level, unit, ...) \
  ((logger).IsActive() ? ::qxlog::Write((logger), (level), __LINE__, (unit), __VA_ARGS__) : void())
#define QXLOG(level, unit, ...) QXLOG_ON(CSingleton<FileLogger>::Instance(), level, unit, __VA_ARGS__)
#define QXTRACE(level, unit, ...) QXLOG_ON(CSingleton<TraceLogger>::Instance(), level, unit, __VA_ARGS__)
#define QXCONSOLE(level, unit, ...) QXLOG_ON(CSingleton<ConsoleLogger>::Instance(), level, unit, __VA_ARGS__)
