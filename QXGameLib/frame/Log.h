// The library's logging helper: one line on a core logger, with the unit name and source line.
//
//   QXLOG(0, L"GameCenter", L"retrieve game list, url:%s", url);
//   QXTRACE(0, L"QXAgent", L"PutMsgToQX msg:%s", dump);
//   QXCONSOLE(0, L"QXAgentAdapter", L"...");
//
// At most nine arguments, used in placeholder order; the rest of the nine are empty. A logger
// that is off costs one flag test.
#pragma once

#include <utility>

#include "BaseCore/CQXOBJ.h"
#include "BaseCore/Logger.h"

namespace qxlog {

template <typename... Args>
inline void Write(LoggerBase& logger, int level, int line, const wchar_t* unit, const wchar_t* format,
                  Args&&... args) {
  static_assert(sizeof...(Args) <= 9, "a log line takes at most nine arguments");
  const CQXOBJ given[sizeof...(Args) + 1] = {CQXOBJ(std::forward<Args>(args))..., CQXOBJ()};
  const CQXOBJ empty;
  auto at = [&](size_t i) -> const CQXOBJ& { return i < sizeof...(Args) ? given[i] : empty; };
  logger.Log(level, line, unit, format, at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8));
}

}  // namespace qxlog

// The arguments are neither built nor evaluated while the logger is off and unobserved.
#define QXLOG_ON(logger, level, unit, ...) \
  ((logger).IsActive() ? ::qxlog::Write((logger), (level), __LINE__, (unit), __VA_ARGS__) : void())
#define QXLOG(level, unit, ...) QXLOG_ON(CSingleton<FileLogger>::Instance(), level, unit, __VA_ARGS__)
#define QXTRACE(level, unit, ...) QXLOG_ON(CSingleton<TraceLogger>::Instance(), level, unit, __VA_ARGS__)
#define QXCONSOLE(level, unit, ...) QXLOG_ON(CSingleton<ConsoleLogger>::Instance(), level, unit, __VA_ARGS__)
