#include "Updater/GameUpdater.h"

#include <cstdint>

#include "GameInfoMgr/GameInfoMgr.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"

namespace {

const wchar_t kUnit[] = L"Updater\\GameUpdater";
// A path of 258 characters is let through; one of 259 gives the empty string.
constexpr size_t kPatchPathRoom = 259 - 1;

const ProtoValue& Member(const ProtoValue& v, const char* key) { return v[key]; }

// Presence decides, not the value: a record with "silent" stored as 0 counts too.
bool IsSilentOrNotForced(const ProtoValue& record) {
  return record.has_member("silent") || record.has_member("noforce");
}

// Sums of sizes from a downloaded list saturate instead of wrapping.
long long SaturatedAdd(long long a, long long b) {
  long long sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both signs agree, so the sign of |b| alone tells which end was
  // passed.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

std::wstring CGameUpdater::PatchFilePath(const std::wstring& game_dir, const std::wstring& folder,
                                         const std::wstring& version_text) {
  const UpdateVersion version = updatever::ParseConfigForm(version_text);
  if (!version.IsValid() || folder.empty()) return std::wstring();
  std::wstring path = game_dir + L"\\" + folder + L"\\" + updatever::PatchFileName(version);
  if (path.size() > kPatchPathRoom) return std::wstring();
  return path;
}

bool CGameUpdater::IsPatchDownloaded(const std::wstring& game_dir, const std::wstring& folder,
                                     const std::wstring& version_text, long long size, long long* found_size) {
  const std::wstring path = PatchFilePath(game_dir, folder, version_text);
  // An empty path reads as -1, like a missing file, and fails the test below. A |size| of 0 never
  // matches either.
  const long long file_size = path.empty() ? -1 : FileUtils::GetFileSize(path);
  if (found_size) *found_size = file_size;
  return file_size > 0 && file_size == size;
}

void CGameUpdater::OnUpdateListResult(int errorType, int errorCode) {
  ProtoValue payload(ProtoValue::objectValue);
  payload["session"] = session_;
  payload["error_type"] = errorType;
  payload["error_code"] = errorCode;
  payload["game_client_id"] = game_client_id_;
  const int event = CommonUtils::verstr2i64(updatever::ShortText(version_)) == CommonUtils::verstr2i64(L"0.0.1")
                        ? EVT_LATEST_VERSION_RESULT
                        : EVT_UPDATE_LIST_RESULT;
  if (errorType != 0) {
    QXLOG(kLogError, kUnit, L"获取更新列表错误 et:%d ec:%d", errorType, errorCode);
    payload["latest_version"] = L"-1";
    FireGameEvent(event, 0, static_cast<long>(game_client_id_), payload);
    return;
  }

  const std::wstring latest = updatever::ShortText(parser_.GetLatestVersion());
  CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(game_client_id_);
  if (game) {
    bool min_ok = true;
    if ((state_ == kPatches || state_ == kNoPatches) && parser_.GetMinVersion().IsValid()) {
      min_ok = version_.IsValid() && version_ >= parser_.GetMinVersion();
    }
    game->min_ver_ok_ = min_ok;
    game->request_http_gray_ = parser_.gray_found_;
    game->list_version_ = updatever::ShortText(parser_.GetGrayVersion());
  }
  payload["latest_version"] = latest;

  ProtoValue& taken = parser_.taken();
  const bool had_records = taken.isArray() && taken.size() > 0;
  if (had_records) {
    const size_t n = taken.size();
    size_t looked_at = 0;
    bool all_downloaded = true;
    for (size_t i = n; i > 0; --i) {
      const ProtoValue& record = taken.at(i - 1);
      if (!IsSilentOrNotForced(record)) break;
      ++looked_at;
      if (!IsPatchDownloaded(game_dir_, patch_folder_name_, record["version"].string(),
                             Member(record, "size").integer(), nullptr)) {
        all_downloaded = false;
      }
    }
    if (looked_at == n) {
      if (all_downloaded) {
        QXLOG(kLogInfo, kUnit, L"已下载好所有的静默补丁，gameClientId:%u", game_client_id_);
      } else {
        taken = ProtoValue();
        if (game) game->request_http_gray_ = false;
        QXLOG(kLogInfo, kUnit, L"有静默补丁未下载好，gameClientId:%u", game_client_id_);
      }
    }
  }

  if (taken.isArray() && taken.size() > 0) {
    const ProtoValue& first = taken.at(0);
    payload["rsize1"] = Member(first, "rsize1").integer();
    payload["rsize2"] = Member(first, "rsize2").integer();
    payload["size"] = Member(first, "size").integer();
    payload["usize"] = Member(first, "usize").integer();
    payload["patch_num"] = static_cast<long long>(taken.size());
    long long total = 0;
    long long total_unpacked = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
      const long long size = Member(taken.at(i), "size").integer();
      const long long usize = Member(taken.at(i), "usize").integer();
      total = SaturatedAdd(total, size);
      total_unpacked = SaturatedAdd(total_unpacked, usize > 0 ? usize : SaturatedAdd(size, size));
    }
    payload["tt_size"] = total;
    payload["tt_usize"] = total_unpacked;
  } else {
    payload["patch_num"] = 0;
    if (!had_records && game && parser_.gray_silent_) {
      long long found = -1;
      if (!IsPatchDownloaded(game_dir_, patch_folder_name_, game->list_version_, parser_.gray_size_, &found)) {
        QXLOG(kLogInfo, kUnit, L"最新静默灰度补丁未下载完成 总大小:%I64d, 已下载:%I64d", parser_.gray_size_, found);
        game->request_http_gray_ = false;
      }
    }
  }
  FireGameEvent(event, 0, static_cast<long>(game_client_id_), payload);
}
