// CGameUpdater: the updater the game center makes for a game. When the update list request has
// ended it writes three findings into the game's instance (min_ver_ok_, request_http_gray_,
// list_version_), holds back silent patches that are not fully downloaded (the ".dat" files in
// the game's "patch" folder), sums up the patches still to apply and fires one event: 497 for a
// game without an installed version (0.0.1), else 496.
//
// Host thread only, like its base. The event is the last thing it does.
#pragma once

#include <string>

#include "Updater/Updater.h"

class CGameUpdater : public CUpdater {
 public:
  CGameUpdater() = default;
  ~CGameUpdater() override = default;

  void OnUpdateListResult(int errorType, int errorCode) override;

  // "<game_dir>\<folder>\<patch file of version_text>": the downloaded patch file of a record.
  // Empty when the text is not a version of the configuration form or the path would not fit
  // 259 characters, so that nothing of a downloaded list can name a file elsewhere.
  static std::wstring PatchFilePath(const std::wstring& game_dir, const std::wstring& folder,
                                    const std::wstring& version_text);
  // Whether the patch file of |version_text| is there with exactly |size| bytes (more than 0);
  // |found_size| receives the file's size (-1 when missing).
  static bool IsPatchDownloaded(const std::wstring& game_dir, const std::wstring& folder,
                                const std::wstring& version_text, long long size, long long* found_size);
};
