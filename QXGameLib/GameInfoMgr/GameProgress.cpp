#include "GameInfoMgr/GameProgress.h"

#include "QXCommonLib/CommonUtils.h"

namespace {
constexpr int kPatchApplied = 100;
}  // namespace

CGameProgress::PatchEntry* CGameProgress::Find(const std::wstring& version) {
  if (!state_.made()) return nullptr;
  auto& patches = state_.mutable_get().patches;
  auto it = patches.find(CommonUtils::verstr2i64(version));
  return it == patches.end() ? nullptr : &it->second;
}

const CGameProgress::PatchEntry* CGameProgress::FindPatch(const std::wstring& version) const {
  const auto& patches = state_.get().patches;
  auto it = patches.find(CommonUtils::verstr2i64(version));
  return it == patches.end() ? nullptr : &it->second;
}

void CGameProgress::AddPatch(const std::wstring& version, const unsigned __int64& size) {
  if (version.empty()) return;
  State& state = state_.mutable_get();
  const unsigned __int64 key = CommonUtils::verstr2i64(version);
  auto it = state.patches.find(key);
  if (it == state.patches.end()) {
    PatchEntry entry;
    entry.version = version;
    entry.patch_size = size;
    state.patches.emplace(key, std::move(entry));
    state.total_patch_size += size;
    return;
  }
  // Unsigned wrap-around adds the (possibly negative) difference.
  state.total_patch_size += size - it->second.patch_size;
  it->second.patch_size = size;
}

void CGameProgress::RemovePatch(const std::wstring& version) {
  if (!state_.made()) return;
  State& state = state_.mutable_get();
  auto it = state.patches.find(CommonUtils::verstr2i64(version));
  if (it == state.patches.end()) return;
  state.total_patch_size -= it->second.patch_size;
  state.patches.erase(it);
}

void CGameProgress::RemoveAllPatch() { state_.reset(); }

void CGameProgress::UpdateAlreadyDownloadSize(const std::wstring& version, unsigned __int64 size) {
  PatchEntry* entry = Find(version);
  if (!entry) return;
  if (size > entry->patch_size) size = entry->patch_size;
  state_.mutable_get().total_downloaded += size - entry->downloaded;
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
  State& state = state_.mutable_get();
  if (position >= kPatchApplied) {
    position = kPatchApplied;
    if (entry->position != kPatchApplied) ++state.patch_end_count;
  }
  state.total_position += position - entry->position;
  entry->position = position;
}

void CGameProgress::SetSinglePatchPatchEnd(const std::wstring& version) {
  PatchEntry* entry = Find(version);
  if (!entry) return;
  State& state = state_.mutable_get();
  if (entry->position != kPatchApplied) ++state.patch_end_count;
  state.total_position += kPatchApplied - entry->position;
  entry->position = kPatchApplied;
}

void CGameProgress::InfoFirstPatchToUpdate(const std::wstring& version) {
  if (!state_.made()) return;
  State& state = state_.mutable_get();
  for (auto it = state.patches.find(CommonUtils::verstr2i64(version)); it != state.patches.end(); ++it) {
    PatchEntry& entry = it->second;
    state.total_downloaded -= entry.downloaded;
    entry.downloaded = 0;
    if (entry.position == kPatchApplied) --state.patch_end_count;
    state.total_position -= entry.position;
    entry.position = 0;
  }
}

bool CGameProgress::IsDownloadEnd() const {
  const State& state = state_.get();
  return state.total_patch_size != 0 && state.total_downloaded >= state.total_patch_size;
}

unsigned __int64 CGameProgress::GetRemainDownloadSize() const {
  const State& state = state_.get();
  return state.total_downloaded >= state.total_patch_size ? 0 : state.total_patch_size - state.total_downloaded;
}
