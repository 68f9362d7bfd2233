// The update configuration file of a game directory and the three-part version rule.
#include "UpdateConfig/GameUpdateConfig.h"

#include <cwchar>
#include <vector>

#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "frame/Log.h"
#include "winport/FileSystem.h"
#include "winport/Profile.h"

namespace {

constexpr const wchar_t* kUnit = L"GameCenter";
constexpr const wchar_t* kFileName = L"update.ini";
constexpr const wchar_t* kSetting = L"Setting";
constexpr const wchar_t* kDownload = L"Download";
constexpr int kMaxVersionNumber = 65534;

// The white space that swscanf's blank directive and %d skip.
bool IsScanSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// One %d: white space, an optional sign, at least one digit. Stores the value clamped to just
// above the valid range, so that long digit runs cannot overflow.
bool ScanNumber(const std::wstring& text, size_t& pos, long& value) {
  while (pos < text.size() && IsScanSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
    negative = text[pos] == L'-';
    ++pos;
  }
  const size_t digits_start = pos;
  long v = 0;
  while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
    if (v <= kMaxVersionNumber) v = v * 10 + (text[pos] - L'0');
    ++pos;
  }
  if (pos == digits_start) return false;
  value = negative ? -v : v;
  return true;
}

// The writers' "%s\%s" path, or "" when it does not fit their buffer.
std::wstring WriterPath(const std::wstring& game_dir) {
  std::wstring path = game_dir + L"\\" + kFileName;
  if (path.size() + 1 > CGameUpdateConfig::kWriterPathRoom) return std::wstring();
  return path;
}

// The readers' path: the directory copied into its buffer with "update.ini" appended as a path
// element. "" when the directory does not fit or the append fails.
std::wstring ReaderPath(const std::wstring& game_dir) {
  if (game_dir.size() + 1 > CGameUpdateConfig::kReaderDirRoom) return std::wstring();
  wchar_t buffer[CGameUpdateConfig::kReaderDirRoom] = {};
  wcsncpy(buffer, game_dir.c_str(), CGameUpdateConfig::kReaderDirRoom - 1);
  if (!PathAppendW(buffer, kFileName)) return std::wstring();
  return std::wstring(buffer);
}

std::wstring ReadKey(const std::wstring& game_dir, const wchar_t* section, const wchar_t* key, size_t room) {
  const std::wstring path = ReaderPath(game_dir);
  if (path.empty()) return std::wstring();
  std::vector<wchar_t> buffer(room, L'\0');
  GetPrivateProfileStringW(section, key, L"", buffer.data(), static_cast<DWORD>(room), path.c_str());
  return std::wstring(buffer.data());
}

bool ArgumentsFit(const std::wstring& game_dir, const std::wstring& update_url) {
  return !WriterPath(game_dir).empty() && update_url.size() + 1 <= CGameUpdateConfig::kWriterValueRoom;
}

}  // namespace

bool CGameUpdateConfig::ParseVersionText(const std::wstring& text, int* major, int* minor, int* patch) {
  size_t pos = 0;
  while (pos < text.size() && IsScanSpace(text[pos])) ++pos;
  long numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != L'.') return false;
      ++pos;
    }
    if (!ScanNumber(text, pos, numbers[i])) return false;
  }
  while (pos < text.size() && IsScanSpace(text[pos])) ++pos;
  if (pos != text.size()) return false;
  for (long n : numbers) {
    if (n < 0 || n > kMaxVersionNumber) return false;
  }
  if (major) *major = static_cast<int>(numbers[0]);
  if (minor) *minor = static_cast<int>(numbers[1]);
  if (patch) *patch = static_cast<int>(numbers[2]);
  return true;
}

int CGameUpdateConfig::PrepareForTheFirstUpdate(const std::wstring& game_dir, unsigned int game_client_id,
                                                const std::wstring& update_url) {
  if (game_dir.empty() || game_client_id == 0 || update_url.empty() || !ArgumentsFit(game_dir, update_url)) {
    QXLOG(kLogError, kUnit, L"PrepareForTheFirstUpdate 参数错误 gamepath:%s gameclientid:%d url:%s", game_dir,
          game_client_id, update_url);
    return kBadArguments;
  }
  const std::wstring patch_dir = game_dir + L"\\patch";
  if (!FileUtils::CreateDir(patch_dir)) {
    QXLOG(kLogError, kUnit, L"CommonUtils::CreateDir:%s 失败", patch_dir);
    return kPatchDirFailed;
  }
  const std::wstring path = WriterPath(game_dir);
  if (FileUtils::IsPathFileExists(path)) DeleteFileW(path.c_str());
  CommonUtils::WritePrivateProfileStringW(kSetting, L"Version", L"0.0.1", path.c_str());
  CommonUtils::WritePrivateProfileStringW(kSetting, L"UpdateURL", update_url.c_str(), path.c_str());
  QXLOG(kLogInfo, kUnit, L"更新字段 目录：%s\\%s %s：%s", game_dir, kFileName, L"UpdateURL", update_url);
  return kOk;
}

int CGameUpdateConfig::UpdateGameUpdateUrl(const std::wstring& game_dir, unsigned int game_client_id,
                                           const std::wstring& update_url) {
  if (game_dir.empty() || game_client_id == 0 || update_url.empty() || !ArgumentsFit(game_dir, update_url)) {
    QXLOG(kLogError, kUnit, L"UpdateGameUpdateUrl 参数错误 gamepath:%s gameclientid:%d url:%s", game_dir, game_client_id,
          update_url);
    return kBadArguments;
  }
  const std::wstring patch_dir = game_dir + L"\\patch";
  if (!FileUtils::IsPathFileExists(patch_dir) && !FileUtils::CreateDir(patch_dir)) {
    QXLOG(kLogError, kUnit, L"CommonUtils::CreateDir:%s 失败", patch_dir);
    return kPatchDirFailed;
  }
  const std::wstring path = WriterPath(game_dir);
  if (FileUtils::IsPathFileExists(path)) {
    CommonUtils::WritePrivateProfileStringW(kSetting, L"UpdateURL", update_url.c_str(), path.c_str());
    QXLOG(kLogInfo, kUnit, L"更新字段 目录：%s\\%s %s：%s", game_dir, kFileName, L"UpdateURL", update_url);
  }
  return kOk;
}

int CGameUpdateConfig::SetMiniGame(const std::wstring& game_dir, bool mini) {
  const std::wstring path = WriterPath(game_dir);
  if (path.empty()) return kBadArguments;
  CommonUtils::WritePrivateProfileStringW(kSetting, L"mm", mini ? L"1" : L"0", path.c_str());
  return kOk;
}

std::wstring CGameUpdateConfig::GetCurrentVersion(const std::wstring& game_dir) {
  const std::wstring version = ReadKey(game_dir, kSetting, L"Version", kVersionValueRoom);
  if (IsValidVersionText(version)) return version;
  QXLOG(kLogInfo, kUnit, L"GetCurrentVersion err version:%s", version);
  return std::wstring();
}

std::wstring CGameUpdateConfig::GetCurrentScriptVersion(const std::wstring& game_dir) {
  const std::wstring version = ReadKey(game_dir, kSetting, L"ScriptVersion", kVersionValueRoom);
  if (IsValidVersionText(version)) return version;
  QXLOG(kLogInfo, kUnit, L"GetCurrentScriptVersion err version:%s", version);
  return L"0.0.0";
}

std::wstring CGameUpdateConfig::GetUpdateUrl(const std::wstring& game_dir) {
  return ReadKey(game_dir, kSetting, L"UpdateURL", kUpdateUrlRoom);
}

std::wstring CGameUpdateConfig::GetHashUrl(const std::wstring& game_dir) {
  return ReadKey(game_dir, kSetting, L"HashURL2", kVersionValueRoom);
}

std::wstring CGameUpdateConfig::GetResourceUrl(const std::wstring& game_dir) {
  return ReadKey(game_dir, kDownload, L"DLServerUrl", kVersionValueRoom);
}

std::wstring CGameUpdateConfig::GetCDNResourceUrl(const std::wstring& game_dir) {
  return ReadKey(game_dir, kDownload, L"DLServerCDNUrls", kCdnUrlRoom);
}
