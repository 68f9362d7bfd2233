// Helpers shared by the game instance tests: reading the lines a unit logs, and wide/narrow paths.
#pragma once

#include <mutex>
#include <thread>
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
  std::thread::id thread;  // the thread that wrote the line
};

// Collects every line of the file logger while it lives.
class LogCapture {
 public:
  LogCapture() {
    CSingleton<FileLogger>::Instance().SetObserver(
        [this](int level, const std::wstring& unit, int, const std::wstring& text) {
          std::lock_guard<std::mutex> lock(mu_);
          lines_.push_back({level, unit, text, std::this_thread::get_id()});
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
  // The first line of |unit| that contains |part|, or null.
  const LogLine* Find(const std::wstring& unit, const std::wstring& part, LogLine* out) const {
    for (const LogLine& line : Lines()) {
      if (line.unit == unit && line.text.find(part) != std::wstring::npos) {
        *out = line;
        return out;
      }
    }
    return nullptr;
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

#include <filesystem>
#include <initializer_list>

#include "GameInfoMgr/GameInfo.h"
#include "testsupport/TempDir.h"

namespace gametest {

// A game directory on disk: files by relative path, an "update.ini" and a "GameTmpData.ini".
struct GameDir {
  std::string root;  // native
  std::wstring Path() const { return W(root); }
  void File(const std::string& rel, const std::string& bytes = "x") const { qxtest::WriteFile(root + "/" + rel, bytes); }
  void UpdateIni(const std::string& text) const { File("update.ini", text); }
  // "Version" and "UpdateURL" (and more lines) under [Setting].
  void Installed(const std::string& version, const std::string& url = "http://update.example/list",
                 const std::string& more = "") const {
    UpdateIni("[Setting]\r\nVersion=" + version + "\r\nUpdateURL=" + url + "\r\n" + more);
  }
  void TmpData(const std::string& lines) const { File("GameTmpData.ini", "[Save]\r\n" + lines); }
  std::string Read(const std::string& rel) const { return qxtest::ReadFile(root + "/" + rel); }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }
};

// A game directory that holds the main process "game.exe" and a valid installed version.
inline GameDir MakeValidGame(const std::string& root, const std::string& version = "1.2.3",
                             const std::string& exe = "game.exe") {
  GameDir dir{root};
  dir.File(exe);
  dir.Installed(version);
  return dir;
}

// A directory that looks like the game but holds no installed version: CheckGamePath rejects it.
inline GameDir MakeDecoy(const std::string& root, const std::string& exe = "game.exe") {
  GameDir dir{root};
  dir.File(exe);
  dir.File("oldupd.exe");
  dir.Installed("0.0.1");
  return dir;
}

// A record for the client id |id|: main process "game.exe", old updater "oldupd.exe", updater
// "upd.exe".
inline CGameListItemInfo MakeRecord(unsigned id) {
  CGameListItemInfo record;
  record.Id = id;
  record.GameId = id + 1000;
  record.Name = L"Game";
  record.Process = L"game.exe";
  record.OldUpdater = L"oldupd.exe";
  record.UpdaterProcess = L"upd.exe";
  return record;
}

}  // namespace gametest
