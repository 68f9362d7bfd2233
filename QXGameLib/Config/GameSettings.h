// CGameSettings: "GameSettings.ini" next to the main client, one section per game client id with
// the game's install path ("InstallPath") and last run time ("LastRunTime").
//
// Reached through CSingleton<CGameSettings>::Instance(). The file is opened once, when the
// singleton is built. When that open succeeds every operation goes through the INI parser that
// holds the file; otherwise through the profile functions on the file path. The way is fixed at
// construction: a file created later is still handled through the profile functions. No lock.
//
// Also here: the accessors of a game's "GameTmpData.ini" (section "Save"), the download state
// that the platform's downloader shares with the library. Each accessor opens the file afresh and
// reads or writes one key; nothing is cached.
#pragma once

#include <list>
#include <string>

#include "QXCommonLib/IniParser.h"

class CGameSettings {
 public:
  CGameSettings();

  // Makes the file an empty UTF-16 text file when it does not exist.
  void Create();

  bool SaveGameInstallPath(unsigned int clientId, const std::wstring& path);
  bool SaveGameLastRunTime(unsigned int clientId, int time);
  // "" when the game has no saved path.
  std::wstring GetGameInstallPath(unsigned int clientId);
  // 0 when the game has no saved time.
  int GetGameLastRunTime(unsigned int clientId);
  bool DeleteGameSection(unsigned int clientId);
  // Empties |ids|, then appends in file order every section name that reads as a nonzero number.
  void GetGameClientIdList(std::list<unsigned int>& ids);

  const std::wstring& FilePath() const { return file_path_; }
  bool ParserOpen() const { return parser_open_; }

 private:
  bool WriteValue(unsigned int clientId, const wchar_t* key, const std::wstring& value);
  std::wstring ReadValue(unsigned int clientId, const wchar_t* key);

  std::wstring file_path_;
  CIniParser parser_;
  bool parser_open_;
};

// "GameTmpData.ini" in |gameDir|. The path is "<gameDir>\GameTmpData.ini" cut to 256 characters;
// a longer directory gives a cut path, which is then read and written as it is.
std::wstring TmpDataFilePath(const std::wstring& gameDir);

// Setters: true whatever the write did (the downloader may hold the file).
bool SetTmpDataResourceDone(const std::wstring& gameDir);  // "ResourceDone" = 1
bool SetTmpDataUpdatePaused(const std::wstring& gameDir, bool paused);
bool SetTmpDataResourcePaused(const std::wstring& gameDir, bool paused);
bool SetTmpDataResSize1(const std::wstring& gameDir, long long size);
bool SetTmpDataResSize2(const std::wstring& gameDir, long long size);
void DeleteTmpDataAutoUpdate(const std::wstring& gameDir);  // removes "AutoUpdate"

// Getters: a missing file or key gives false, 0 or "".
bool GetTmpDataResourceDone(const std::wstring& gameDir);
bool GetTmpDataResourcePaused(const std::wstring& gameDir);
bool GetTmpDataPreDownload(const std::wstring& gameDir);
std::wstring GetTmpDataCurrentPatch(const std::wstring& gameDir);
long long GetTmpDataPatchSize(const std::wstring& gameDir);
long long GetTmpDataResSize1(const std::wstring& gameDir);
long long GetTmpDataResSize2(const std::wstring& gameDir);
long long GetTmpDataComplete1(const std::wstring& gameDir);
long long GetTmpDataComplete2(const std::wstring& gameDir);
std::wstring GetTmpDataVersion(const std::wstring& gameDir);
std::wstring GetTmpDataSilentPatchInstallVersion(const std::wstring& gameDir);
