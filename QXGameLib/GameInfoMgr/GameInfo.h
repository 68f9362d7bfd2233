// CGameInfo: the library's state for one game on this computer.
//
// The registry (CGameInfoMgr) makes one instance per game client id of the catalogue and owns it;
// the host reads and writes many fields directly, so the fields are public. The fields only the
// host gives meaning to are reached through host(). Copying an instance copies every field
// (texts, variants, maps, the progress and the host's fields deeply, the catalogue record as a
// pointer).
//
// Host thread only; there is no locking. Every operation reports failure by its result and a log
// line (unit "GameInfoMgr"); none throws.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>

#include "BaseCore/ProtoValue.h"
#include "Config/GameListReader.h"
#include "Config/RecordText.h"
#include "GameInfoMgr/GameProgress.h"
#include "GameInfoMgr/LazyBlock.h"
#include "winport/Types.h"

namespace GameSearchStrategy {
class SearchPass;
}
struct TmpDataResource;

class CGameInfo {
 public:
  static constexpr unsigned kMaxSpeedSamples = 10;
  static constexpr unsigned __int64 kDefaultSpeed = 0x400000;  // 4 MiB per second

  CGameInfo();
  CGameInfo(const CGameInfo&) = default;
  CGameInfo& operator=(const CGameInfo&) = default;
  ~CGameInfo() = default;

  // --- catalogue link and status -------------------------------------------------------------
  // Links the catalogue record whose Id is game_client_id_ (null when none or no list is read).
  void InitGameListInfo();
  // Forgets the install state: no path, version "0.0.1", script version "0.0.0", status flags
  // off, no patches. Running state, resource sizes and gray grants stay.
  void ClearInfoStatus();

  // --- versions --------------------------------------------------------------------------------
  std::wstring GetCurVersionStr() const { return cur_version_; }
  std::wstring GetLatestVersionStr() const { return latest_version_; }
  // download_file_ / patch_file_ cut before their last "." (whole when there is none).
  std::wstring GetUpdateCurDownloadVersionStr() const;
  std::wstring GetUpdateCurPatchVersionStr() const;
  std::wstring GetRequireQxMinVersion() const;

  // --- catalogue-derived flags (none changes the instance) ------------------------------------
  bool IsInstalled() const { return installed_; }
  bool IsMinVerOk() const { return min_ver_ok_; }
  void SetMinVer(bool ok) { min_ver_ok_ = ok; }
  bool IsGameRecommendIcon() const;
  bool IsForceHideGame() const;
  bool IsDefaultShowGame() const;
  bool IsNewGame() const;
  bool IsHotGame() const;
  bool IsTestGame() const;
  bool IsPublicTestGame() const;
  int HasGift() const { return 0; }
  int GetSupportDownSilentPatch() const;
  unsigned __int64 GetLimitDownSilentPatchSpeed() const;
  bool IsSupportDownGameFile() const;
  bool IsCanReinstall() const;
  bool IsAutoUpdate() const;
  bool IsNeedAutoCloudSync() const;
  bool IsPreviewPage() const;
  bool IsActivated() const;
  bool IsGameOpenedDownload() const;
  bool IsGameOpenedEnter() const;
  bool UseQXDownload() const;
  bool IsSupportGrayUpdate() const;
  bool IsSupportScriptGray() const;

  // --- paths -----------------------------------------------------------------------------------
  // The record's real / boot process path relative to the game directory; "" without record, or
  // when Process, RealProcess or BinDir is not a plain name (recordnames::CheckProgramNames).
  std::wstring GetRealProcessRelativePath() const;
  std::wstring GetBootProcessRelativePath() const;
  // game_path_ + "\" + the relative path; "" without record or relative path.
  std::wstring GetGameRealProcessPath() const;
  std::wstring GetGameBootProcessPath() const;

  // --- directory validation --------------------------------------------------------------------
  // Whether |path| holds this game: main executable, file lists, special checks, and an update
  // configuration with an update address and a real installed version. Refreshes cur_version_,
  // script_version_ (also when the version check fails), has_hash_url_, silent_patch_version_.
  bool CheckGamePath(const std::wstring& path);
  // The outcome of CheckGamePath in detail: which check rejected the directory. The same run with
  // the same effects and log lines; kAccepted exactly when CheckGamePath would be true.
  enum class PathCheck {
    kAccepted,
    kNoRecord,
    kEmptyPath,
    kMainProcessMissing,
    kVersionRange,        // at or above MaxVersionForNoCheckSpecial
    kUpdateUrlRule,       // the update address lacks the required or holds the excluded text
    kIncludeFileMissing,
    kExcludeFilePresent,
    kNoUpdateUrl,
    kNoInstalledVersion,  // no valid version, or "0.0.1"
  };
  PathCheck CheckGamePathDetailed(const std::wstring& path);
  // The outcome in plain words ("no installed version"); "" for kAccepted.
  static const char* PathCheckText(PathCheck check);
  // Whether |path| holds an unfinished patch download; fills the instance from the temporary
  // data file and always deletes its AutoUpdate entry.
  bool CheckTmpData(const std::wstring& path);
  // Makes sure the marker file "mm" exists while resources are still being fetched.
  bool CheckMMFile();
  // Accepts a directory the user chose, when it holds the game, and saves it.
  bool CheckInstallFromSpecificPath(const std::wstring& path);

  // --- install search --------------------------------------------------------------------------
  // The first valid install directory of the thirteen search places, or "".
  std::wstring SearchLegalPath();
  // The same; |accepted_row| (when given) receives the number of the accepting place, 1 to 13,
  // or 0 when none accepted.
  std::wstring SearchLegalPath(int* accepted_row);
  // Watches the install search, for tools and tests: called for every candidate a search place
  // gave, in search order, with the number of the place (1 to 13), the candidate ("" when the
  // place found nothing) and the outcome of its check (kEmptyPath for none). The search itself
  // is unchanged. Process-wide; set and used on the host's thread; an empty function removes it.
  using SearchObserver = std::function<void(int row, const std::wstring& candidate, PathCheck check)>;
  static void SetSearchObserver(SearchObserver observer);
  // Reads every source the install search looks at into |pass| (SearchPass::ReadSources with the
  // search's folders). Any thread, while no other thread uses |pass|.
  static void ReadSearchSources(GameSearchStrategy::SearchPass& pass);
  // Adopts |path| as the install directory and saves it.
  void ApplyLegalPath(const std::wstring& path);

  // --- resource data and download speed --------------------------------------------------------
  void ReadResourceData();
  bool NeedResource() const;
  bool NeedUpdateBreakpoint() const;
  void SetUpdatePaused(bool paused);
  void SetResourcePause(bool paused);
  // Keeps the first ten samples of the instance's life; later ones are ignored.
  void CountSpeed(unsigned __int64 bytes_per_second);
  // The average of the samples, never below 4 MiB per second.
  unsigned __int64 GetCountedSpeed() const;
  // Leaves the samples as they are: the estimate keeps averaging the first ten samples.
  void ResetSpeedCount() {}
  // Size of the current patch file; -1 when there is none or it is missing.
  __int64 GetCurrentPatchSize() const;

  // --- launch and running state (GameInfoRun.cpp) ----------------------------------------------
  // The start result of doRun's own refusals: type 1, code 1.
  static constexpr unsigned __int64 kRunRefused = 0x0000000100000001ull;
  // doPrepare's result for a directory that does not fit a path buffer (with the game's name).
  static constexpr int kPreparePathTooLong = 206;
  // doPrepare's result when the record's Name is not one plain folder name (it would install
  // outside the given directory).
  static constexpr int kPrepareBadName = 123;
  // Prepares |dir| (plus the record's Name when |append_name|) as a new installation: 0 on
  // success, 1 when installed already or without record, otherwise the game center's code.
  int doPrepare(const std::wstring& dir, bool append_name);
  // Starts the game with the arguments |cmd|: 0 when started, otherwise the start result
  // (kRunRefused while the first game list retrieval runs, when not installed or no program).
  unsigned __int64 doRun(const std::wstring& cmd);
  void UpdateGameRunningCount();
  // Ends the game's processes; with |refresh| waits 100 ms and recounts.
  void StopGame(bool refresh);
  // Registers the repair tool's processes with the game center.
  void CheckRepairProcess();
  bool IsRepairProcessRunning();
  // "<game>\log\userinfo.txt": the user id in decimal; only for an installed game.
  void WriteUserInfo(unsigned uid);
  // "<game>\grayscript.ini": the current version and ".2" (script gray granted) or ".1".
  void WriteScriptInfo();

  // --- shortcuts and auxiliary actions (GameInfoShortcut.cpp) ----------------------------------
  void CreateShortCut();
  // Deletes the shortcuts (and pins) of the former names and of the current one, then makes them anew.
  void UpdateShortCut();
  // Shows the game's launcher in the desktop's file manager.
  bool OpenGamePath();
  // Starts the game's settings tool (through the game starter adapter).
  bool OpenGameSetting();
  bool OpenGameUploadLogProcedurce(const std::wstring& params);
  // Whether a redistributable shipped with the game still needs installing.
  bool IsNeedRedistInstall();

  // --- initialisation (GameInfoInit.cpp) ---------------------------------------------------------
  // Re-derives the install state from scratch: the saved path, the related game's directory, an
  // unfinished download in the saved directory, then the install search. For an installed game
  // (and unless its repair tool runs) asks the game center for the latest version when
  // |need_version| is set or the search found the game; |version_for_what| travels in the
  // request's session as "get_version_for_what". 0 when installed and everything succeeded, -1
  // otherwise (no record, preview page, not installed, repair running, version request refused).
  int InitInfo(bool need_version, int version_for_what);

  // --- gray eligibility (GameInfoGray.cpp) -------------------------------------------------------
  // Asks the gray server whether this user gets the game's gray release; false when no request is
  // made (no record, no HttpGray, no request_http_gray_, the game runs, no gray server).
  bool GetGrayInfo();
  // Reports to the gray server that the game's gray update finished.
  void NotifyHttpGrayFinish();
  // Whether |info| has an array "arrPlayedGames" holding |game_client_id|.
  bool IsPlayingGameByObjGameInfo(unsigned game_client_id, const ProtoValue& info);

 private:
  // |path| without one trailing "\".
  static std::wstring WithoutOneTrailingBackslash(const std::wstring& path);
  int GetGameRunningCount();
  bool CheckGamePathByRealProcess(const std::wstring& path);
  bool CheckGamePathBySpecialCheck(const std::wstring& path);
  PathCheck SpecialCheck(const std::wstring& path);
  bool CheckGamePathByIncludeFile(const std::wstring& path);
  bool CheckGamePathByExcludeFile(const std::wstring& path);
  // CheckMMFile on the temporary data already read.
  bool CheckMMFile(const TmpDataResource& data);

 public:
  // The fields the library only constructs, copies and destroys; the host gives them their
  // meaning. Most games never have one set, so they live in one block made on first write.
  struct HostFields {
    bool host_flags_a_[4] = {};
    bool host_flags_b_[2] = {};
    bool host_flags_c_[5] = {};
    bool host_flags_d_[2] = {};
    bool host_flags_e_[2] = {};
    bool host_flag_f_ = false;
    bool host_flag_g_ = false;
    unsigned int host_value_a_ = 0;
    unsigned int host_words_a_[3] = {};
    unsigned int host_words_b_[4] = {};
    unsigned int host_words_c_[3] = {};
    unsigned int host_values_d_[4] = {};
    unsigned int host_value_e_ = 0;
    unsigned int host_value_f_ = 0;
    unsigned int host_value_g_ = 0;
    std::wstring host_strings_a_[2];
    std::wstring host_string_b_;
    std::wstring host_string_c_;
    std::map<std::wstring, ProtoValue> host_map_a_;
    std::map<unsigned int, std::wstring> host_map_b_;
  };
  using SpeedSamples = std::array<unsigned __int64, kMaxSpeedSamples>;

  // The host's fields. The non-const form makes their block on first use; the const form reads
  // defaults (false, 0, empty) while there is none.
  HostFields& host() { return host_.mutable_get(); }
  const HostFields& host() const { return host_.get(); }

  // The registry keeps thousands of instances, so the fields are laid out to keep each small:
  // grouped by alignment (no padding between them), the texts held as UTF-8 RecordText (most are
  // empty or a short version, which then live inside the object; they read and assign as wide
  // text), and the parts most games never use (the host's fields, the speed samples; the patch
  // progress inside CGameProgress) behind one pointer each until first written.
  CGameListItemInfo* game_list_info_;  // not owned; the catalogue outlives the instance
  ProtoValue launch_data_;
  __int64 res_total1_;
  __int64 res_done1_;
  __int64 res_total2_;
  __int64 res_done2_;
  ProtoValue script_gray_info_;
  CGameProgress progress_;
  RecordText game_path_;
  RecordText launch_param1_;
  RecordText launch_param2_;
  RecordText cur_version_;
  RecordText script_version_;
  RecordText latest_version_;
  RecordText list_version_;
  RecordText download_file_;
  RecordText current_patch_;
  RecordText patch_file_;
  RecordText silent_patch_version_;
  // Read as zeros while none was stored; CountSpeed makes them.
  LazyBlock<SpeedSamples> speed_samples_;

 private:
  LazyBlock<HostFields> host_;  // through host()

 public:
  unsigned int game_client_id_;
  int running_count_;
  int repair_state_;
  unsigned int gray_end_time_;
  unsigned int gray_id_;
  unsigned int http_gray_id_;
  unsigned int speed_sample_count_;
  bool use_qx_download_;
  bool default_show_;
  bool installed_;
  bool status_flags_[4];
  bool game_running_;
  bool status_flag_a_;
  bool update_paused_;
  bool resource_paused_;
  bool min_ver_ok_;
  bool request_http_gray_;
  bool repair_running_;
  bool has_hash_url_;
  bool repair_tool_present_;
  bool gray_update_;
  bool activated_;
  bool status_flag_b_;
  bool http_gray_;
};
