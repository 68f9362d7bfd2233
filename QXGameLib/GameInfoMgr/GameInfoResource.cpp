// CGameInfo: background resource download state, pause switches and download speed samples.
#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfo.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"

namespace {
constexpr const wchar_t* kUnit = L"GameInfoMgr";
}  // namespace

void CGameInfo::ReadResourceData() {
  if (!installed_) return;
  // Every key is read before the first change below: the file is looked at once.
  const TmpDataResource data = GetTmpDataResource(game_path_);
  CheckMMFile(data);
  if (data.resource_done) {
    res_total1_ = 0;
    res_done1_ = 0;
    res_total2_ = 0;
    res_done2_ = 0;
    return;
  }
  resource_paused_ = data.resource_paused;
  const __int64 t1 = data.res_size1;
  const __int64 c1 = data.complete1;
  const __int64 t2 = data.res_size2;
  const __int64 c2 = data.complete2;
  if (t1 == 0 && t2 == 0) {
    QXTRACE(kLogInfo, kUnit, L"获取资源数据 total1:%lld total2:%lld，开始删除GameResource", t1, t2);
    SetTmpDataResourceDone(game_path_);
  }
  if (res_total1_ != t1) SetTmpDataResSize1(game_path_, t1);
  if (res_total2_ != t2) SetTmpDataResSize2(game_path_, t2);
  res_total1_ = t1;
  res_done1_ = c1;
  res_total2_ = t2;
  res_done2_ = c2;
  QXLOG(kLogInfo, kUnit, L"total1:%I64d, complete1:%I64d, total2:%I64d, complete2:%I64d", t1, c1, t2, c2);
}

bool CGameInfo::NeedResource() const {
  if (!installed_) return false;
  // With a GuideClientId set, only the game with that very id needs the resources; 0 puts no limit
  // on it.
  if (game_list_info_ && game_list_info_->GuideClientId != 0 &&
      static_cast<unsigned int>(game_list_info_->GuideClientId) != game_client_id_) {
    return false;
  }
  if (GetTmpDataResourceDone(game_path_)) return false;
  // The sums are compared, not the parts: 30 + 0 done of 100 + 50 gives true, 100 + 50 of 100 + 50
  // gives false.
  return res_done1_ + res_done2_ < res_total1_ + res_total2_;
}

bool CGameInfo::NeedUpdateBreakpoint() const {
  if (installed_) return false;
  // Both a downloaded amount and a patch total are needed, so a download that has not begun has no
  // breakpoint. The pre-download marker rules it out as well.
  if (progress_.GetTotalAlreadyDownloadSize() == 0 || progress_.GetTotlaPatchSize() == 0) return false;
  return !GetTmpDataPreDownload(game_path_);
}

void CGameInfo::SetUpdatePaused(bool paused) {
  update_paused_ = paused;
  SetTmpDataUpdatePaused(game_path_, paused);
}

// Changes the member and the stored marker together; ReadResourceData loads the marker back into
// resource_paused_, so setting the member alone would be lost there.
void CGameInfo::SetResourcePause(bool paused) {
  resource_paused_ = paused;
  SetTmpDataResourcePaused(game_path_, paused);
}

void CGameInfo::CountSpeed(unsigned __int64 bytes_per_second) {
  if (speed_sample_count_ >= kMaxSpeedSamples) return;
  speed_samples_.mutable_get()[speed_sample_count_++] = bytes_per_second;
}

unsigned __int64 CGameInfo::GetCountedSpeed() const {
  if (speed_sample_count_ == 0) return kDefaultSpeed;
  unsigned __int64 sum = 0;
  for (unsigned i = 0; i < speed_sample_count_ && i < kMaxSpeedSamples; ++i) sum += speed_samples_.get()[i];
  const double average = static_cast<double>(sum) / speed_sample_count_;
  if (average >= static_cast<double>(kDefaultSpeed)) return static_cast<unsigned __int64>(average);
  return kDefaultSpeed;
}

__int64 CGameInfo::GetCurrentPatchSize() const {
  // -1 tells "no current patch" apart from a patch file of size 0.
  if (current_patch_.empty()) return -1;
  return FileUtils::GetFileSize(current_patch_);
}
