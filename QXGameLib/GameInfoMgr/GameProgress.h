// CGameProgress: download and application progress of a multi-patch update.
//
// One entry per patch version, keyed by the version's ordered 64-bit number, so two version texts
// that convert to the same number address the same entry. Running totals let the host show one
// bar for the download and one for the application. Operations on a version without an entry do
// nothing, except AddPatch. Copies get their own entries with the same values and totals.
// Host thread only; no locking.
#pragma once

#include <map>
#include <string>

#include "GameInfoMgr/LazyBlock.h"
#include "winport/Types.h"

class CGameProgress {
 public:
  struct PatchEntry {
    std::wstring version;
    unsigned __int64 patch_size = 0;
    unsigned __int64 downloaded = 0;  // never more than patch_size
    int position = 0;                 // 0..100; 100 means applied
  };

  CGameProgress() = default;
  ~CGameProgress() = default;
  CGameProgress(const CGameProgress&) = default;
  CGameProgress& operator=(const CGameProgress&) = default;

  // Nothing for an empty version. A known version gets the new size; its downloaded size and
  // position stay.
  void AddPatch(const std::wstring& version, const unsigned __int64& size);
  // Lowers the total patch size only: the downloaded total, position total and end count keep the
  // removed entry's share.
  void RemovePatch(const std::wstring& version);
  void RemoveAllPatch();
  // |size| is limited to the entry's patch size.
  void UpdateAlreadyDownloadSize(const std::wstring& version, unsigned __int64 size);
  // 100 or more is stored as 100; the end count grows when the entry reaches 100 from below.
  void UpdateAlreadyPatchPos(const std::wstring& version, int position);
  void SetSinglePatchDowndloadEnd(const std::wstring& version);
  void SetSinglePatchPatchEnd(const std::wstring& version);
  // Restarts the update from |version| on: that entry and every higher one lose their downloaded
  // size and position. Entries below it are untouched.
  void InfoFirstPatchToUpdate(const std::wstring& version);

  unsigned __int64 GetTotlaPatchSize() const { return state_.get().total_patch_size; }
  unsigned __int64 GetTotalAlreadyDownloadSize() const { return state_.get().total_downloaded; }
  int GetTotalAlreadyPatchPos() const { return state_.get().total_position; }
  int GetPatchNum() const { return static_cast<int>(state_.get().patches.size()); }
  int GetTotalPatchEndNum() const { return state_.get().patch_end_count; }
  // True when something is to be downloaded and all of it is.
  bool IsDownloadEnd() const;
  // 0 when nothing remains (also when a removed entry left the downloaded total above the size).
  unsigned __int64 GetRemainDownloadSize() const;

  // The entry of |version|, or null. For tests and diagnostics.
  const PatchEntry* FindPatch(const std::wstring& version) const;

 private:
  struct State {
    std::map<unsigned __int64, PatchEntry> patches;  // ascending version
    unsigned __int64 total_patch_size = 0;
    unsigned __int64 total_downloaded = 0;
    int total_position = 0;
    int patch_end_count = 0;
  };

  // The entry of |version|, or null (also before any state is made).
  PatchEntry* Find(const std::wstring& version);

  // Every game embeds a progress, and few ever update: the state is made by the first AddPatch,
  // and until then the object is one pointer. All-zero totals read the same with or without it.
  LazyBlock<State> state_;
};
