/*
 * Keeps per-patch progress and running totals in step: a setter looks up the entry, adds the
 * difference between the new and the old value to the matching total, and then stores the new
 * value. The getters can thus answer from the totals without walking the map. RemovePatch takes
 * back the patch size alone, which is why the download checks compare with >=. RemoveAllPatch sets
 * everything back to zero.
 */
#include "GameInfoMgr/GameProgress.h"

#include "QXCommonLib/CommonUtils.h"

namespace {
constexpr int kPatchApplied = 100;
}  // namespace

// The pointer leads into the map and stays valid while other entries come and go, but not after
// its own entry is erased.
CGameProgress::PatchEntry* CGameProgress::Find(const std::wstring& version) {
  auto it = patches_.find(CommonUtils::verstr2i64(version));
  return it == patches_.end() ? nullptr : &it->second;
}

const CGameProgress::PatchEntry* CGameProgress::FindPatch(const std::wstring& version) const {
  auto it = patches_.find(CommonUtils::verstr2i64(version));
  return it == patches_.end() ? nullptr : &it->second;
}

void CGameProgress::AddPatch(const std::wstring& version, const unsigned __int64& size) {
  if (version.empty()) return;
  const unsigned __int64 key = CommonUtils::verstr2i64(version);
  auto it = patches_.find(key);
  if (it == patches_.end()) {
    PatchEntry entry;
    entry.version = version;
    entry.patch_size = size;
    patches_.emplace(key, std::move(entry));
    total_patch_size_ += size;
    return;
  }
  // Unsigned wrap-around adds the (possibly negative) difference.
  total_patch_size_ += size - it->second.patch_size;
  it->second.patch_size = size;
}

void CGameProgress::RemovePatch(const std::wstring& version) {
  auto it = patches_.find(CommonUtils::verstr2i64(version));
  if (it == patches_.end()) return;
  total_patch_size_ -= it->second.patch_size;
  patches_.erase(it);
}

void CGameProgress::RemoveAllPatch() {
  patches_.clear();
  total_patch_size_ = 0;
  total_downloaded_ = 0;
  total_position_ = 0;
  patch_end_count_ = 0;
}

void CGameProgress::UpdateAlreadyDownloadSize(const std::wstring& version, unsigned __int64 size) {
  PatchEntry* entry = Find(version);
  if (!entry) return;
  if (size > entry->patch_size) size = entry->patch_size;
  // Relies on unsigned wrap-around when the size shrinks: going from 80 to 30 lowers the total by
  // 50. The total has to change before the entry, because the old value is needed here.
  total_downloaded_ += size - entry->downloaded;
  entry->downloaded = size;
}

void CGameProgress::SetSinglePatchDowndloadEnd(const std::wstring& version) {
  PatchEntry* entry = Find(version);
  if (!entry) return;
  UpdateAlreadyDownloadSize(version, entry->patch_size);
}

void CGameProgress::UpdateAlreadyPatchPos(const std::wstring& version, int position) {
  PatchEntry* entry = Find(version);
  if (!entry) return;
  if (position >= kPatchApplied) {
    position = kPatchApplied;
    // Compared before the new position is stored, so a repeated 100 is not counted again. Going
    // from 70 to 130 stores 100, adds 30 to the total and raises the count by one; another 130
    // changes nothing.
    if (entry->position != kPatchApplied) ++patch_end_count_;
  }
  total_position_ += position - entry->position;
  entry->position = position;
}

void CGameProgress::SetSinglePatchPatchEnd(const std::wstring& version) {
  PatchEntry* entry = Find(version);
  if (!entry) return;
  if (entry->position != kPatchApplied) ++patch_end_count_;
  total_position_ += kPatchApplied - entry->position;
  entry->position = kPatchApplied;
}

void CGameProgress::InfoFirstPatchToUpdate(const std::wstring& version) {
  auto it = patches_.find(CommonUtils::verstr2i64(version));
  // Depends on the map's ascending order: with versions 1, 2 and 3, starting at 2 clears 2 and 3.
  // An unknown version gives end(), so nothing is cleared, not even higher versions.
  for (; it != patches_.end(); ++it) {
    PatchEntry& entry = it->second;
    total_downloaded_ -= entry.downloaded;
    entry.downloaded = 0;
    if (entry.position == kPatchApplied) --patch_end_count_;
    total_position_ -= entry.position;
    entry.position = 0;
  }
}

bool CGameProgress::IsDownloadEnd() const {
  // The zero check keeps an empty patch list from counting as finished.
  return total_patch_size_ != 0 && total_downloaded_ >= total_patch_size_;
}

unsigned __int64 CGameProgress::GetRemainDownloadSize() const {
  return total_downloaded_ >= total_patch_size_ ? 0 : total_patch_size_ - total_downloaded_;
}
