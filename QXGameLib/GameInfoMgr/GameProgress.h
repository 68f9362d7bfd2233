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

  unsigned __int64 GetTotlaPatchSize() const { return total_patch_size_; }
  unsigned __int64 GetTotalAlreadyDownloadSize() const { return total_downloaded_; }
  int GetTotalAlreadyPatchPos() const { return total_position_; }
  int GetPatchNum() const { return static_cast<int>(patches_.size()); }
  int GetTotalPatchEndNum() const { return patch_end_count_; }
  // True when something is to be downloaded and all of it is.
  bool IsDownloadEnd() const;
  // 0 when nothing remains (also when a removed entry left the downloaded total above the size).
  unsigned __int64 GetRemainDownloadSize() const;

  // The entry of |version|, or null. For tests and diagnostics.
  const PatchEntry* FindPatch(const std::wstring& version) const;

 private:
  PatchEntry* Find(const std::wstring& version);

  std::map<unsigned __int64, PatchEntry> patches_;  // ascending version
  unsigned __int64 total_patch_size_ = 0;
  unsigned __int64 total_downloaded_ = 0;
  int total_position_ = 0;
  int patch_end_count_ = 0;
};
