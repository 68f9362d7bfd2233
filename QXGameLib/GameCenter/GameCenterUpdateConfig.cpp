// The game center's members for the update configuration forward to the rules of
// CGameUpdateConfig.
#include "GameCenter/GameCenter.h"

#include "UpdateConfig/GameUpdateConfig.h"

int CGameCenter::PrepareForTheFirstUpdate(const std::wstring& game_dir, unsigned int game_client_id,
                                          const std::wstring& update_url) {
  return CGameUpdateConfig::PrepareForTheFirstUpdate(game_dir, game_client_id, update_url);
}

int CGameCenter::UpdateGameUpdateUrl(const std::wstring& game_dir, unsigned int game_client_id,
                                     const std::wstring& update_url) {
  return CGameUpdateConfig::UpdateGameUpdateUrl(game_dir, game_client_id, update_url);
}

int CGameCenter::SetMiniGame(const std::wstring& game_dir, bool mini) {
  return CGameUpdateConfig::SetMiniGame(game_dir, mini);
}

std::wstring CGameCenter::GetCurrentVersion(const std::wstring& game_dir) {
  return CGameUpdateConfig::GetCurrentVersion(game_dir);
}

std::wstring CGameCenter::GetCurrentScriptVersion(const std::wstring& game_dir) {
  return CGameUpdateConfig::GetCurrentScriptVersion(game_dir);
}

std::wstring CGameCenter::GetUpdateUrl(const std::wstring& game_dir) { return CGameUpdateConfig::GetUpdateUrl(game_dir); }
std::wstring CGameCenter::GetHashUrl(const std::wstring& game_dir) { return CGameUpdateConfig::GetHashUrl(game_dir); }
std::wstring CGameCenter::GetResourceUrl(const std::wstring& game_dir) {
  return CGameUpdateConfig::GetResourceUrl(game_dir);
}
std::wstring CGameCenter::GetCDNResourceUrl(const std::wstring& game_dir) {
  return CGameUpdateConfig::GetCDNResourceUrl(game_dir);
}
