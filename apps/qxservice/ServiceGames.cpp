// Install states and game descriptions.
#include "ServiceGames.h"

#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "frame/Singleton.h"
#include "winport/Path.h"

namespace qxservice {

void InstallOrigins::Reserve(size_t count) {
  positions_.Reserve(count);
  origins_.reserve(count);
}

void InstallOrigins::Set(unsigned int game_client_id, const InstallOrigin& origin) {
  const size_t at = positions_.Find(game_client_id);
  if (at != GameIdIndex::kNone) {
    origins_[at] = origin;
    return;
  }
  positions_.Insert(game_client_id, origins_.size());
  origins_.push_back(origin);
}

const InstallOrigin* InstallOrigins::Find(unsigned int game_client_id) const {
  const size_t at = positions_.Find(game_client_id);
  return at == GameIdIndex::kNone ? nullptr : &origins_[at];
}

void InstallOrigins::Clear() {
  positions_.Clear();
  std::vector<InstallOrigin>().swap(origins_);
}

InstallOrigin DeriveInstallState(CGameInfo& game) {
  InstallOrigin origin;
  if (!game.game_list_info_) return origin;
  CGameInfo::SetSearchObserver([&origin](int row, const std::wstring& candidate, CGameInfo::PathCheck check) {
    if (candidate.empty()) return;
    if (check == CGameInfo::PathCheck::kAccepted) {
      origin.search_place = row;
    } else {
      origin.rejection = check;
    }
  });
  // A game that is not installed, or whose version request could not start, answers -1: its
  // state is what the derivation found, which the listing shows.
  game.InitInfo(true, 0);
  CGameInfo::SetSearchObserver(nullptr);
  return origin;
}

namespace {

// Paths below a mapped drive are shown as the platform's users see them ("D:\Games\...").
std::wstring ShownPath(const CGameInfo& game) {
  return game.game_path_.empty() ? std::wstring() : winport::path::FromNative(winport::path::ToNative(game.game_path_));
}

}  // namespace

ProtoValue DescribeGame(const CGameInfo& game, const InstallOrigin* origin) {
  ProtoValue out(ProtoValue::objectValue);
  out["game_client_id"] = game.game_client_id_;
  out["game_id"] = game.game_list_info_ ? game.game_list_info_->GameId : 0u;
  out["name"] = game.game_list_info_ ? game.game_list_info_->Name.wide() : std::wstring();
  out["installed"] = game.installed_ ? 1 : 0;
  out["path"] = ShownPath(game);
  out["version"] = game.cur_version_.wide();
  out["latest_version"] = game.latest_version_.wide();
  out["running"] = game.game_running_ ? 1 : 0;
  out["running_count"] = game.running_count_;
  // The update list's verdicts: whether the installed version is at least the minimum, and whether
  // this user gets the gray version (from the list's gray records, or the HTTP gray release).
  out["min_version_ok"] = game.min_ver_ok_ ? 1 : 0;
  out["gray_update"] = game.gray_update_ ? 1 : 0;
  out["repairing"] = game.repair_running_ ? 1 : 0;
  bool watched = false;
  for (const RunningProcessInfo& e : CSingleton<CGameCenter>::Instance().RunningProcesses()) {
    watched = watched || e.game_client_id == game.game_client_id_;
  }
  out["watched"] = watched ? 1 : 0;
  out["http_gray"] = game.http_gray_ ? 1 : 0;
  std::string found_by;
  std::string rejected;
  if (origin && game.installed_) {
    found_by = GameSearchStrategy::FoundByText(origin->search_place);
  } else if (origin && origin->rejection != CGameInfo::PathCheck::kAccepted) {
    rejected = CGameInfo::PathCheckText(origin->rejection);
  }
  out["found_by"] = found_by;
  out["rejected"] = rejected;
  return out;
}

size_t DescribedGameBytesBound(const ProtoValue& game) {
  // Member names, quotes, separators and numbers of the other members.
  size_t bytes = 512;
  for (const char* key : {"name", "path", "version", "latest_version", "found_by", "rejected"}) {
    const ProtoValue& v = game[key];
    // "\uXXXX" for each character at worst; a character beyond 16 bits is two of them.
    if (v.isString()) bytes += 12 * v.string().size();
    if (v.isBin()) bytes += 6 * v.bin().size();
  }
  return bytes;
}

std::wstring InstallStateText(const CGameInfo& game) {
  // The members "installed", "version" and "path" of DescribeGame.
  return std::wstring(L"installed=") + (game.installed_ ? L"1" : L"0") + L";version=" + game.cur_version_ +
         L";path=" + ShownPath(game);
}

}  // namespace qxservice
