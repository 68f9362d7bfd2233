// Log lines of the common library's network and storage units, on the core file logger.
//
//   QXC_LOG(2, L"SQLMgr", L"statement failed %d: %s", rc, text);
#pragma once

#include <utility>

#include "BaseCore/CQXOBJ.h"
#include "BaseCore/Logger.h"

namespace qxc {

template <typename... Args>
inline void LogLine(int level, int line, const wchar_t* unit, const wchar_t* format, Args&&... args) {
  static_assert(sizeof...(Args) <= 9, "a log line takes at most nine arguments");
  const CQXOBJ given[sizeof...(Args) + 1] = {CQXOBJ(std::forward<Args>(args))..., CQXOBJ()};
  const CQXOBJ empty;
  auto at = [&](size_t i) -> const CQXOBJ& { return i < sizeof...(Args) ? given[i] : empty; };
  CSingleton<FileLogger>::Instance().Log(level, line, unit, format, at(0), at(1), at(2), at(3), at(4), at(5),
                                         at(6), at(7), at(8));
}

}  // namespace qxc

#define QXC_LOG(level, unit, ...) ::qxc::LogLine((level), __LINE__, (unit), __VA_ARGS__)
