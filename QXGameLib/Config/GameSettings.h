// CGameSettings: "GameSettings.ini" next to the main client, one section per game client id with
// the game's install path ("InstallPath") and last run time ("LastRunTime").
//
// Reached through CSingleton<CGameSettings>::Instance(). The file is opened once, when the
// singleton is built. When that open succeeds every operation goes through the INI parser that
// holds the file; otherwise through the profile functions on the file path. The way is fixed at
// construction: a file created later is still handled through the profile functions. No lock:
// used on the host's thread; only its writer thread (below) is its own.
//
// Write-behind, for the many saves of the host's install derivation: from DeferWrites on, every
// change is made at once in a copy of the file in memory, which every read answers from, and
// queued. FlushWrites hands the queued changes to the settings' writer thread, which makes all it
// holds in one locked, atomic replace of the file (winport::profile::WriteChanges), so the host's
// loop never waits for the disk and a series of saves costs one write. EndDeferredWrites flushes
// and ends the mode. While handed changes are not yet in the file, a later change takes the same
// way (the file always ends with the newest values); once they are, changes are written at the
// moment of the call again.
//
// Also here: the accessors of a game's "GameTmpData.ini" (section "Save"), the download state
// that the platform's downloader shares with the library. Each accessor opens the file afresh and
// reads or writes one key; nothing is cached, but for the
// changes of a write-behind still on their way (SetTmpDataWriteBehind below).
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "QXCommonLib/IniParser.h"
#include "winport/Profile.h"

class IniWriter;  // GameSettings.cpp

class CGameSettings {
 public:
  CGameSettings();
  // Writes what its writer thread still holds, then ends that thread.
  ~CGameSettings();
  CGameSettings(const CGameSettings&) = delete;
  CGameSettings& operator=(const CGameSettings&) = delete;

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

  // The write-behind (see above). A write of the mode reports success once the change is in the
  // copy; a failed write of the file is logged and given to |written|.
  void DeferWrites();
  void FlushWrites();
  // |written|, when given, runs on the calling thread's loop once every change handed over so far
  // is in the file (false when a write of them failed).
  void EndDeferredWrites(std::function<void(bool ok)> written);
  // Whether changes are deferred or on their way to the file.
  bool WritingBehind() const;

 private:
  bool WriteValue(unsigned int clientId, const wchar_t* key, const std::wstring& value);
  std::wstring ReadValue(unsigned int clientId, const wchar_t* key);
  // The parser that reads answer from: the held one, or the profile way's copy of the file while
  // writing behind (null when the profile functions answer).
  CIniParser* ReadCopy();
  // Makes |change| in the copy and queues it; for a write-behind in progress.
  bool Defer(winport::profile::Change change);

  std::wstring file_path_;
  CIniParser parser_;
  bool parser_open_;
  bool deferring_ = false;
  std::unique_ptr<CIniParser> profile_copy_;  // the profile way's copy while writing behind
  std::vector<winport::profile::Change> queued_;
  std::unique_ptr<IniWriter> writer_;
};

// "GameTmpData.ini" in |gameDir|. The path is "<gameDir>\GameTmpData.ini" cut to 256 characters;
// a longer directory gives a cut path, which is then read and written as it is.
std::wstring TmpDataFilePath(const std::wstring& gameDir);

// Write-behind of the setters below, for the host's install derivation: while on, a setter's
// change is seen by this process's getters at once and written to its file by one of a few
// writer threads soon after, so that the syncs of many game folders overlap and the host's loop
// does not wait for them. A change of a file with changes still on their way follows them.
void SetTmpDataWriteBehind(bool on);
// Runs |done| on the calling thread's loop once every setter's change made so far is in its file.
void WhenTmpDataWritten(std::function<void()> done);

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

// The download state keys of the getters above, read together at one look at the file, each as
// its getter gives it.
struct TmpDataResource {
  bool resource_done = false;
  bool resource_paused = false;
  long long res_size1 = 0;
  long long complete1 = 0;
  long long res_size2 = 0;
  long long complete2 = 0;
  long long patch_size = 0;
};
TmpDataResource GetTmpDataResource(const std::wstring& gameDir);
