// Helpers shared by the game instance tests: reading the lines a unit logs, and wide/narrow paths.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "BaseCore/Logger.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace gametest {

struct LogLine {
  int level;
  std::wstring unit;
  std::wstring text;
};

// Collects every line of the file logger while it lives.
class LogCapture {
 public:
  LogCapture() {
    CSingleton<FileLogger>::Instance().SetObserver(
        [this](int level, const std::wstring& unit, int, const std::wstring& text) {
          std::lock_guard<std::mutex> lock(mu_);
          lines_.push_back({level, unit, text});
        });
  }
  ~LogCapture() { CSingleton<FileLogger>::Instance().SetObserver(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }
  // Whether a line of |unit| with exactly |text| (and |level|, when not -1) was written.
  bool Has(const std::wstring& unit, const std::wstring& text, int level = -1) const {
    for (const LogLine& line : Lines()) {
      if (line.unit == unit && line.text == text && (level < 0 || line.level == level)) return true;
    }
    return false;
  }
  // Whether any line of |unit| contains |part|.
  bool HasPart(const std::wstring& unit, const std::wstring& part) const {
    for (const LogLine& line : Lines()) {
      if (line.unit == unit && line.text.find(part) != std::wstring::npos) return true;
    }
    return false;
  }
  std::wstring Dump() const {
    std::wstring out;
    for (const LogLine& line : Lines()) out += line.unit + L": " + line.text + L"\n";
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
};

inline std::wstring W(const std::string& utf8) { return winport::text::Utf8ToWide(utf8); }
inline std::string N(const std::wstring& wide) { return winport::text::WideToUtf8(wide); }

}  // namespace gametest

namespace gametest {
// The root of the sandbox that lives for the whole test process (see GameInfoTestMain.cpp).
std::string ProcessSandboxRoot();
}  // namespace gametest
