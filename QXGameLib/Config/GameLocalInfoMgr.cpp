#include "Config/GameLocalInfoMgr.h"

#include <algorithm>

#include "BaseCore/CodeConversion.h"
#include "winport/MessageLoop.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

namespace {

constexpr DWORD kSectionNamesChars = 20480;
constexpr DWORD kShortValueChars = 256;

std::wstring ReadShortValue(const wchar_t* section, const wchar_t* key, const std::wstring& file) {
  wchar_t buf[kShortValueChars] = {};
  DWORD n = GetPrivateProfileStringW(section, key, L"", buf, kShortValueChars, file.c_str());
  if (n >= kShortValueChars) n = kShortValueChars - 1;
  return std::wstring(buf, n);
}

}  // namespace

GameLocalInfoMgr::GameLocalInfoMgr() = default;

GameLocalInfoMgr::~GameLocalInfoMgr() {
  *alive_ = false;
  if (preparer_.joinable()) preparer_.join();
}

void GameLocalInfoMgr::SetGameListUtf8(std::string text) {
  game_list_text_.Set(std::move(text));
  ++text_version_;
}

bool GameLocalInfoMgr::SetGameListUtf8(CPackedText::Writer& text) {
  if (!text.Finish(game_list_text_)) return false;
  ++text_version_;
  return true;
}

void GameLocalInfoMgr::PrepareGameList(std::function<void()> ready) {
  // An earlier read ahead is let finish; its result, posted or not, is dropped.
  if (preparer_.joinable()) preparer_.join();
  const uint64_t call = ++preparations_;
  std::shared_ptr<winport::LoopPoster> poster = winport::MessageLoop::ForCurrentThread().Poster();
  std::weak_ptr<bool> alive = alive_;
  preparer_ = std::thread([this, poster, alive, call, ready = std::move(ready), text = game_list_text_.View(),
                           version = text_version_]() mutable {
    auto prepared = std::make_shared<std::unique_ptr<CPreparedGameList>>(
        std::make_unique<CPreparedGameList>(text, version));
    poster->Post([this, alive, call, prepared, ready = std::move(ready)] {
      const std::shared_ptr<bool> still = alive.lock();
      if (!still || !*still || call != preparations_) return;
      preparer_.join();  // its last act was this post
      prepared_ = std::move(*prepared);
      if (ready) ready();
    });
  });
}

std::unique_ptr<CPreparedGameList> GameLocalInfoMgr::TakePreparedGameList() {
  std::unique_ptr<CPreparedGameList> prepared = std::move(prepared_);
  if (prepared && prepared->version() != text_version_) prepared.reset();
  return prepared;
}

std::wstring GameLocalInfoMgr::GetGameListText() const { return winport::text::Utf8ToWide(*game_list_text_.Get()); }

void GameLocalInfoMgr::SetGameListText(const std::wstring& text) { SetGameListUtf8(winport::text::WideToUtf8(text)); }

void GameLocalInfoMgr::ReadGameList(const std::wstring& path, bool isTestAccount, std::vector<unsigned int>* ids) {
  // The same reader serves later readings, since its public record carries some members over from
  // one reading to the next.
  if (!reader_) reader_ = std::make_unique<CGameListReader>();
  // Set before the reading because the reader is handed this catalogue: whatever asks for the flag
  // during the reading gets the new answer.
  test_account_ = isTestAccount;
  CGameListReader::ReadGameList(path, ids, reader_.get(), this);
}

bool GameLocalInfoMgr::IsTestAccountGameLocalInfo() { return test_account_; }

CGameListItemInfo* GameLocalInfoMgr::FindByClientId(unsigned int clientId) {
  return reader_ ? reader_->FirstWithId(clientId) : nullptr;
}

CGameListItemInfo* GameLocalInfoMgr::FindByGameId(unsigned int gameId) {
  // A record whose section has no GameId keeps 0, so 0 is refused here; otherwise it would match
  // such a record.
  if (!reader_ || gameId == 0) return nullptr;
  return reader_->FirstWithGameId(gameId);
}

// Ends on a different record than FindByGameId when an Id occurs twice. With (Id 7, GameId 1)
// before (Id 7, GameId 2), game id 2 first finds the second record, whose Id 7 then leads to the
// first one.
CGameListItemInfo* GameLocalInfoMgr::FindThroughGameId(unsigned int gameId) {
  const CGameListItemInfo* by_game = FindByGameId(gameId);
  if (!by_game) return nullptr;
  return FindByClientId(by_game->Id);
}

CGameListItemInfo* GameLocalInfoMgr::GetGameListItemInfo(unsigned int clientId) { return FindByClientId(clientId); }

CGameListPublicInfo* GameLocalInfoMgr::GetGameListPublicInfo() {
  return reader_ ? &reader_->PublicInfo() : nullptr;
}

bool GameLocalInfoMgr::HasGame(unsigned int gameId) { return FindByGameId(gameId) != nullptr; }

bool GameLocalInfoMgr::IsGameAbandoned(unsigned int gameId) { return !HasGame(gameId); }

unsigned int GameLocalInfoMgr::GameIdToClientId(unsigned int gameId) {
  const CGameListItemInfo* r = FindByGameId(gameId);
  return r ? r->Id : 0;
}

unsigned int GameLocalInfoMgr::ClientIdToGameId(unsigned int clientId) {
  const CGameListItemInfo* r = FindByClientId(clientId);
  return r ? r->GameId : 0;
}

std::wstring GameLocalInfoMgr::GetGameShortName(unsigned int gameId) {
  const CGameListItemInfo* r = FindThroughGameId(gameId);
  return r ? r->Gate.wide() : std::wstring();
}

std::wstring GameLocalInfoMgr::GetGameShortNameByClientId(unsigned int clientId) {
  const CGameListItemInfo* r = FindByClientId(clientId);
  return r ? r->Gate.wide() : std::wstring();
}

// The comparison is exact and case-sensitive. An empty name is refused because it would match the
// first record whose Gate is empty.
unsigned int GameLocalInfoMgr::GetGameIdByShortName(const std::wstring& name) {
  if (!reader_ || name.empty()) return 0;
  for (const CGameListItemInfo* r : reader_->Records()) {
    if (r->Gate == name) return r->GameId;
  }
  return 0;
}

unsigned int GameLocalInfoMgr::GetGameClientIdByShortName(const std::wstring& name) {
  if (!reader_ || name.empty()) return 0;
  for (const CGameListItemInfo* r : reader_->Records()) {
    if (r->Gate == name) return r->Id;
  }
  return 0;
}

std::wstring GameLocalInfoMgr::GetGameOfficialUrl(unsigned int clientId) {
  const CGameListItemInfo* r = FindByClientId(clientId);
  return r ? r->OfficialUrl.wide() : std::wstring();
}

GAME_FACTION_ALIAS GameLocalInfoMgr::GetGameFactionAlias(int gameId) {
  const CGameListItemInfo* r = FindThroughGameId(static_cast<unsigned int>(gameId));
  return static_cast<GAME_FACTION_ALIAS>(r ? r->GameFactionAlias : 0);
}

bool GameLocalInfoMgr::IsHasGameType(unsigned int gameId, GAME_TYPE type) {
  const CGameListItemInfo* r = FindThroughGameId(gameId);
  // One shared bit is enough: GameType 6 with mask 4 gives true, with mask 1 false. A mask of 0
  // never matches.
  return r && (r->GameType & static_cast<int>(type)) != 0;
}

unsigned int GameLocalInfoMgr::GetGameIconId(unsigned int id) {
  // Ids from 100 up lose 90 for each full hundred, which turns hundreds into tens: 305 gives 305 -
  // 3 * 90 = 35, and 1008 gives 1008 - 10 * 90 = 108. Results are not unique, since 35 also gives
  // 35.
  if (id < 100) return id;
  return id - (id / 100) * 90;
}

bool GameLocalInfoMgr::ShowRemarkFirst(unsigned int id) { return id == 305; }

bool GameLocalInfoMgr::EnableSmallAcc(unsigned int id) {
  if (!reader_ || id == 0) return false;
  const std::vector<int>& games = reader_->PublicInfo().EnableSmallAccountGames;
  return std::find(games.begin(), games.end(), static_cast<int>(id)) != games.end();
}

int GameLocalInfoMgr::GetGameIndex(unsigned int value) {
  if (!reader_) return 1000;
  return static_cast<int>(value);
}

bool GameLocalInfoMgr::IsGameListLegal(const std::wstring& path) {
  if (!reader_) return false;
  std::vector<wchar_t> names(kSectionNamesChars, L'\0');
  DWORD chars = GetPrivateProfileSectionNamesW(names.data(), kSectionNamesChars, path.c_str());
  const wchar_t* p = names.data();
  const wchar_t* end = p + std::min<size_t>(chars, names.size());
  // Each name is closed by a NUL and an empty name ends the list. The first section that has both
  // values decides, so later ones are not read.
  while (p < end && *p) {
    const wchar_t* q = p;
    while (q < end && *q) ++q;
    const std::wstring section(p, q);
    p = q + 1;
    if (CodeConversion::t2i(ReadShortValue(section.c_str(), L"Id", path)) != 0 &&
        !ReadShortValue(section.c_str(), L"Name", path).empty()) {
      return true;
    }
  }
  return false;
}

void GameLocalInfoMgr::GeAllGameClientId(std::vector<unsigned int>& ids) {
  if (!reader_) return;
  for (const CGameListItemInfo* r : reader_->Records()) ids.push_back(r->Id);
}

bool GameLocalInfoMgr::AddIpUrlToVector(std::vector<std::wstring>& urls) {
  if (!reader_ || urls.empty()) return false;
  const ProtoValue& map = reader_->PublicInfo().CommonHostToIp;
  // Works on a copy because push_back may reallocate |urls|, and because appended addresses must
  // not be matched again.
  const std::vector<std::wstring> given = urls;
  for (const std::wstring& url : given) {
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (!map.isObject()) break;
      const std::wstring name = CodeConversion::utf82t(it.key());
      if (url.compare(0, name.size(), name) != 0) continue;
      const ProtoValue& replacements = *it;
      if (!replacements.isArray() || replacements.size() == 0) continue;
      // For the address "one/x", the name "one" and the replacements "two" and "three", the rest
      // is "/x", and "two/x" and "three/x" are appended.
      const std::wstring rest = url.substr(name.size());
      for (size_t i = 0; i < replacements.size(); ++i) {
        const std::wstring prefix = replacements.at(i).string();
        if (!prefix.empty()) urls.push_back(prefix + rest);
      }
    }
  }
  return true;
}

void GameLocalInfoMgr::AddGameInfoFromServer(const ProtoValue& games) {
  if (games.ValueType != ProtoValue::arrayValue) return;
  for (size_t i = 0; i < games.size(); ++i) {
    const ProtoValue& game = games.at(i);
    const unsigned int game_id = static_cast<unsigned int>(game["game_id"]);
    // An entry without this member leaves an earlier mark as it is; one with a value other than 2
    // removes it.
    if (!game.has_member("pc_or_mobile")) continue;
    UpdateIsMobileGame(game_id, static_cast<int>(game["pc_or_mobile"]) == 2);
  }
}

void GameLocalInfoMgr::UpdateIsMobileGame(unsigned int gameId, bool mobile) {
  if (mobile) {
    mobile_games_.insert(gameId);
  } else {
    mobile_games_.erase(gameId);
  }
}

bool GameLocalInfoMgr::IsMobileGame(unsigned int gameId) { return mobile_games_.count(gameId) != 0; }

bool GameLocalInfoMgr::IsNewFactionModel(unsigned int id) { return new_faction_model_.count(id) != 0; }

void GameLocalInfoMgr::AddGameToNewFactionModel(unsigned int id) { new_faction_model_.insert(id); }
