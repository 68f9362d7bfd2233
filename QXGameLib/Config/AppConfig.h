// CAppConfig: the platform's local test and tuning switches and the game-info list addresses,
// read once from "test_app.ini" in the main client's directory.
//
// Reached through CSingleton<CAppConfig>::Instance(). The host calls Load once at start-up; the
// library never does. Members hold their construction values until then. No lock: the host reads
// the members on its own thread, and only the game list reader and SetGameInfoUrl change the two
// addresses.
#pragma once

#include <string>

class CAppConfig {
 public:
  CAppConfig();

  // Reads the file the first time; later calls return true at once without reading. A missing
  // file gives every member its default.
  bool Load();

  std::wstring GetGameInfoUrl(bool test);
  // Changes the address in memory only; the file is not written.
  void SetGameInfoUrl(bool test, const std::wstring& url);

  // One value of "test_app.ini" as it is in the file now (no caching); |defaultValue| when the
  // key or the file is missing.
  std::wstring GetValue(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue);
  // The same, converted as a decimal integer (text without a leading number gives 0).
  int GetValue(const std::wstring& section, const std::wstring& key, const int& defaultValue);

  // Clears TestUAC and writes "0" under "Debug", "TestUAC" (creating the file when missing).
  void CancelTestUAC();

  // "https://" + the update server's host (setting QX_UPDATE_HOST, "update.example.com" when
  // unset or empty) + |path|.
  static std::wstring DefaultUpdateServerUrl(const std::wstring& path);
  // The main client's directory joined with "test_app.ini".
  static std::wstring FilePath();

  // The members, read by the host directly. Keys in comments as "Section, Key".
  std::wstring GameListInfo;      // "Setting", "GameListInfo"
  std::wstring TestGameListInfo;  // "Setting", "TestGameListInfo"
  int GameListPeriod;             // "Setting", "GameListPeriod"; at least 1
  bool TraceLog;                  // "Debug", "TraceLog"
  bool ConsoleLog;                // "Debug", "ConsoleLog"
  bool FileLog;                   // "Debug", "FileLog"
  int DelayStartQx;               // "Debug", "DelayStartQx"; below 1 becomes 5
  bool TestUAC;                   // "Debug", "TestUAC"
  bool QSAutoRun;                 // "Debug", "QSAutoRun"
  bool RunGameStarter;            // "Debug", "RunGameStarter"
  bool IgnoreCanShowGameList;     // "Debug", "IgnoreCanShowGameList"
  bool Loaded;                    // set by Load
};
