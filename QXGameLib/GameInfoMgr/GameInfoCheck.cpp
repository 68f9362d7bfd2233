// CGameInfo: whether a directory holds the game, unfinished downloads, the resource marker file
// and a directory the user chose.
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "BaseCore/FileEx.h"
#include "Config/GameSettings.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameInfoMgr/RecordNames.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/FileSystem.h"

namespace {

// Decides whether a directory holds the game and fills the instance from what is found there.
// CheckGamePathDetailed runs its tests in a fixed order and stops at the first rejection: the main
// executable, the record's special rules in SpecialCheck, then the version and update address read
// through CGameCenter. The bool forms reduce that outcome to yes or no. CheckTmpData takes a
// separate route: it reads a directory's temporary data and passes the patch sizes to progress_.
// CheckInstallFromSpecificPath touches the install fields only after the full check has passed.
constexpr const wchar_t* kUnit = L"GameInfoMgr";
// Create or truncate, write only, deny write to others, binary, not inherited.
constexpr unsigned kMarkerOpenFlags = 0x90A1;

}  // namespace

// Paths are joined here as path + "\" + name, so a stored path should not end in a separator. Only
// one is cut: "D:\Game\" becomes "D:\Game", while a path ending in two keeps one.
std::wstring CGameInfo::WithoutOneTrailingBackslash(const std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') return path.substr(0, path.size() - 1);
  return path;
}

namespace {

// Whether every (or, for |want_present| false, no) file listed in |list| exists below |path|.
// Empty items between the ";" separators are skipped.
bool ListedFilesAre(const std::wstring& path, const std::wstring& list, bool want_present) {
  std::vector<std::wstring> items;
  CodeConversion::Split(list, L";", items, true);
  for (const std::wstring& item : items) {
    if (item.empty()) continue;
    // A listed file outside the folder proves nothing about it: the folder is not taken.
    if (!recordnames::IsPlain(item, recordnames::Kind::kRelativePath)) return false;
    if (FileUtils::IsPathFileExists(path + L"\\" + item) != want_present) return false;
  }
  return true;
}

}  // namespace

bool CGameInfo::CheckGamePath(const std::wstring& path) { return CheckGamePathDetailed(path) == PathCheck::kAccepted; }

// A rejection before the version is read leaves cur_version_ and script_version_ as they were, so
// after such a result they may still describe a directory checked earlier.
CGameInfo::PathCheck CGameInfo::CheckGamePathDetailed(const std::wstring& path) {
  if (!game_list_info_) {
    QXLOG(kLogError, kUnit, L"game_list_info_ 指针为空");
    return PathCheck::kNoRecord;
  }
  if (path.empty()) return PathCheck::kEmptyPath;
  if (!CheckGamePathByRealProcess(path)) {
    QXLOG(kLogError, kUnit, L"指定目录内不存在游戏主进程文件 gameclientid:%d", game_client_id_);
    return PathCheck::kMainProcessMissing;
  }
  const PathCheck special = SpecialCheck(path);
  if (special != PathCheck::kAccepted) return special;

  cur_version_ = CSingleton<CGameCenter>::Instance().GetCurrentVersion(path);
  script_version_ = CSingleton<CGameCenter>::Instance().GetCurrentScriptVersion(path);
  const std::wstring update_url = CSingleton<CGameCenter>::Instance().GetUpdateUrl(path);
  const std::wstring hash_url = CSingleton<CGameCenter>::Instance().GetHashUrl(path);

  // "0.0.1" is also the version ClearInfoStatus sets for a game that is not installed, so it
  // counts as no version here. has_hash_url_ and silent_patch_version_ change only on acceptance,
  // the latter only when the record has SupportDownNoforce set.
  if (!update_url.empty() && !cur_version_.empty() && cur_version_ != L"0.0.1") {
    has_hash_url_ = !hash_url.empty();
    if (game_list_info_->SupportDownNoforce != 0) {
      silent_patch_version_ = GetTmpDataSilentPatchInstallVersion(path);
    }
    return PathCheck::kAccepted;
  }
  QXLOG(kLogError, kUnit, L"未获取到游戏版本号信息 gameclientid:%d %s", game_client_id_, cur_version_);
  // A missing address takes precedence: with no address and version "0.0.1" the result is
  // kNoUpdateUrl.
  return update_url.empty() ? PathCheck::kNoUpdateUrl : PathCheck::kNoInstalledVersion;
}

bool CGameInfo::CheckGamePathByRealProcess(const std::wstring& path) {
  if (!game_list_info_) return false;
  const std::wstring relative = GetRealProcessRelativePath();
  // Names that would leave the folder give no relative path: nothing of this game is there.
  if (relative.empty() && !recordnames::CheckProgramNames(*game_list_info_, nullptr)) return false;
  return FileUtils::IsPathFileExists(path + L"\\" + relative);
}

bool CGameInfo::CheckGamePathBySpecialCheck(const std::wstring& path) {
  return SpecialCheck(path) == PathCheck::kAccepted;
}

// Applies the record's optional rules; an empty rule field switches that rule off. The order
// matters, because reaching the minimum version accepts at once and skips the address and file
// rules.
CGameInfo::PathCheck CGameInfo::SpecialCheck(const std::wstring& path) {
  if (!game_list_info_) return PathCheck::kNoRecord;
  const CGameListItemInfo& record = *game_list_info_;
  if (!record.MinVersionForNoCheckSpecial.empty() || !record.MaxVersionForNoCheckSpecial.empty()) {
    // The version is read from |path| again because cur_version_ is refreshed only after this
    // check and may belong to another directory.
    const unsigned __int64 current = CommonUtils::verstr2i64(CSingleton<CGameCenter>::Instance().GetCurrentVersion(path));
    // The minimum is tested before the maximum. With a minimum of 2.0.0 and a maximum of 1.5.0,
    // version 2.1.0 is accepted, 1.6.0 is rejected, and 1.0.0 goes on to the rules below.
    if (!record.MinVersionForNoCheckSpecial.empty() &&
        current >= CommonUtils::verstr2i64(record.MinVersionForNoCheckSpecial)) {
      return PathCheck::kAccepted;
    }
    if (!record.MaxVersionForNoCheckSpecial.empty() &&
        current >= CommonUtils::verstr2i64(record.MaxVersionForNoCheckSpecial)) {
      return PathCheck::kVersionRange;
    }
  }
  if (!record.IncludeUpdateUrlForSpecialCheck.empty() || !record.ExcludeUpdateUrlForSpecialCheck.empty()) {
    const std::wstring update_url = CSingleton<CGameCenter>::Instance().GetUpdateUrl(path);
    // Both searches are case-sensitive substring matches. An empty update address fails a required
    // text but passes an excluded one.
    if (!record.IncludeUpdateUrlForSpecialCheck.empty() &&
        update_url.find(record.IncludeUpdateUrlForSpecialCheck) == std::wstring::npos) {
      return PathCheck::kUpdateUrlRule;
    }
    if (!record.ExcludeUpdateUrlForSpecialCheck.empty() &&
        update_url.find(record.ExcludeUpdateUrlForSpecialCheck) != std::wstring::npos) {
      return PathCheck::kUpdateUrlRule;
    }
  }
  if (!CheckGamePathByIncludeFile(path)) {
    QXLOG(kLogError, kUnit, L"指定目录内不存在游戏指定文件 gameclientid:%d", record.Id);
    return PathCheck::kIncludeFileMissing;
  }
  if (!CheckGamePathByExcludeFile(path)) {
    QXLOG(kLogError, kUnit, L"指定目录内存在游戏指定不包含文件 gameclientid:%d", record.Id);
    return PathCheck::kExcludeFilePresent;
  }
  return PathCheck::kAccepted;
}

bool CGameInfo::CheckGamePathByIncludeFile(const std::wstring& path) {
  if (!game_list_info_) return false;
  if (game_list_info_->CheckGameIncludeFiles.empty()) return true;
  return ListedFilesAre(path, game_list_info_->CheckGameIncludeFiles, true);
}

bool CGameInfo::CheckGamePathByExcludeFile(const std::wstring& path) {
  if (!game_list_info_) return false;
  if (game_list_info_->CheckGameExcludeFiles.empty()) return true;
  return ListedFilesAre(path, game_list_info_->CheckGameExcludeFiles, false);
}

// True needs a version, a non-zero patch size and a patch file that still exists. The version,
// resource totals and patch path are overwritten even when the result is false, except when the
// method returns early for a missing record or directory.
bool CGameInfo::CheckTmpData(const std::wstring& path) {
  if (!game_list_info_ || path.empty()) return false;
  if (!PathFileExistsW(path.c_str())) {
    QXLOG(kLogError, kUnit, L"游戏目录不存在 gameclientid:%d path:%s", game_client_id_, path);
    return false;
  }
  latest_version_ = GetTmpDataVersion(path);
  res_total1_ = GetTmpDataResSize1(path);
  res_total2_ = GetTmpDataResSize2(path);
  current_patch_ = GetTmpDataCurrentPatch(path);
  const unsigned __int64 patch_size = static_cast<unsigned __int64>(GetTmpDataPatchSize(path));
  // A recorded patch whose file is gone is dropped, which also makes the download count as not
  // unfinished.
  if (!current_patch_.empty() && FileUtils::GetFileSize(current_patch_) == -1) current_patch_.clear();

  const bool unfinished = !latest_version_.empty() && patch_size != 0 && !current_patch_.empty();
  // Runs after the reads above and for either outcome, so a finished or broken download loses its
  // entry too.
  DeleteTmpDataAutoUpdate(path);

  if (unfinished) {
    const std::wstring version = GetTmpDataVersion(path);
    if (!version.empty()) {
      progress_.AddPatch(version, patch_size);
      if (!current_patch_.empty()) {
        // The ".rkdt" file beside the patch tells the progress. For a patch size of 1000: no such
        // file counts as 1000 downloaded, a size of 300 counts as 300, and an empty one falls back
        // to the current size of the patch file itself.
        const __int64 partial = FileUtils::GetFileSize(current_patch_ + L".rkdt");
        unsigned __int64 downloaded = 0;
        if (partial == -1) {
          downloaded = patch_size;  // no partial file: the patch is complete
        } else if (partial == 0) {
          downloaded = static_cast<unsigned __int64>(FileUtils::GetFileSize(current_patch_));
        } else {
          downloaded = static_cast<unsigned __int64>(partial);
        }
        progress_.UpdateAlreadyDownloadSize(version, downloaded);
      }
    }
  }
  return unfinished;
}

bool CGameInfo::CheckMMFile() { return CheckMMFile(GetTmpDataResource(game_path_)); }

bool CGameInfo::CheckMMFile(const TmpDataResource& data) {
  // No marker is wanted without a resource size and patch size above zero, or once the resources
  // are done; false then does not mean an error.
  if (data.res_size1 <= 0 || data.patch_size <= 0 || data.resource_done) return false;
  const std::wstring mm = game_path_ + L"\\mm";
  if (FileUtils::IsPathFileExists(mm)) return true;
  QXLOG(kLogInfo, kUnit, L"创建mm文件 %s", mm);
  CFileEx file;
  CFileExException error;
  if (!file.Open(mm.c_str(), kMarkerOpenFlags, &error)) {
    QXLOG(kLogError, kUnit, L"[CheckMMFile]打开错误 %d", static_cast<unsigned>(error.m_lOsError));
    return false;
  }
  // A failed write is only logged and the result stays true, since callers are told about the
  // file's existence, not its content.
  if (!file.Write("mm", 2)) QXLOG(kLogError, kUnit, L"Write Error");
  file.Close();
  return true;
}

bool CGameInfo::CheckInstallFromSpecificPath(const std::wstring& path) {
  if (!CheckGamePath(path)) return false;
  installed_ = true;
  game_path_ = WithoutOneTrailingBackslash(path);
  // The counters are zeroed before ReadResourceData so that no values from an earlier directory
  // stay behind.
  res_total1_ = 0;
  res_done1_ = 0;
  res_total2_ = 0;
  res_done2_ = 0;
  latest_version_.clear();
  ReadResourceData();
  // The path is saved as the user gave it, possibly with a trailing backslash; InitInfo trims it
  // again after loading.
  CSingleton<CGameSettings>::Instance().SaveGameInstallPath(game_client_id_, path);
  return true;
}

// The texts are string literals, so callers must not free them. A value outside the enum leaves
// the switch and gives "".
const char* CGameInfo::PathCheckText(PathCheck check) {
  switch (check) {
    case CGameInfo::PathCheck::kAccepted: return "";
    case CGameInfo::PathCheck::kNoRecord: return "the game list has no game with this id";
    case CGameInfo::PathCheck::kEmptyPath: return "no directory given";
    case CGameInfo::PathCheck::kMainProcessMissing: return "the main executable is missing";
    case CGameInfo::PathCheck::kVersionRange: return "the installed version is outside the version range";
    case CGameInfo::PathCheck::kUpdateUrlRule: return "the update address does not fit the game's rule";
    case CGameInfo::PathCheck::kIncludeFileMissing: return "a listed file is missing";
    case CGameInfo::PathCheck::kExcludeFilePresent: return "an excluded file is present";
    case CGameInfo::PathCheck::kNoUpdateUrl: return "update.ini names no update address";
    case CGameInfo::PathCheck::kNoInstalledVersion: return "no installed version";
  }
  return "";
}
