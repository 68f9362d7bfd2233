/*
 * Keeps per-game values in two kinds of ini file: a shared "GameSettings.ini" with one section per
 * client id, and a "GameTmpData.ini" in each game's folder with a single section. For the shared
 * file, the constructor tries the parser once, and that result decides whether later reads,
 * writes, deletions and listings go through the parser or the profile functions. The temporary
 * data uses the profile functions alone and holds no state between calls, since each call builds
 * the path from the game's folder.
 */
#include "Config/GameSettings.h"

#include <vector>

#include "BaseCore/CodeConversion.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/FileUtils.h"
#include "winport/Profile.h"

namespace {

constexpr DWORD kValueChars = 256;
constexpr DWORD kSectionListChars = 20480;
constexpr size_t kTmpDataPathChars = 256;
const wchar_t kTmpSection[] = L"Save";

// The section of a game. Both ways use the unsigned decimal text, so that a section written
// through one way is found through the other also for ids of 2^31 and more.
std::wstring SectionOf(unsigned int clientId) { return CodeConversion::u2t(clientId); }

// Returns at most |chars| - 1 characters. |chars| must not be 0, or the clamp below would wrap to
// the largest DWORD. A missing file, section or key gives |def|.
std::wstring ReadProfile(const wchar_t* section, const wchar_t* key, const wchar_t* def, const std::wstring& file,
                         DWORD chars) {
  std::vector<wchar_t> buf(chars, L'\0');
  DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), chars, file.c_str());
  if (n >= chars) n = chars - 1;
  return std::wstring(buf.data(), n);
}

}  // namespace

// The file lies in the parent of the main path: "C:\QX\Main" leads to "C:\QX\GameSettings.ini".
// When the parser cannot open it, this object stays with the profile functions for its whole life,
// even after Create.
CGameSettings::CGameSettings()
    : file_path_(CommonUtils::GetQXMainPath() + L"\\..\\GameSettings.ini"), parser_open_(false) {
  parser_open_ = parser_.Open(file_path_);
}

void CGameSettings::Create() { FileUtils::CreateUnicodeFile(file_path_); }

bool CGameSettings::WriteValue(unsigned int clientId, const wchar_t* key, const std::wstring& value) {
  // Comes before the write because the Windows profile functions keep an existing UTF-16 file in
  // that form but start a new file in the ANSI code page, which would lose other characters of a
  // path.
  FileUtils::CreateUnicodeFile(file_path_);
  const std::wstring section = SectionOf(clientId);
  if (parser_open_) return parser_.SetValue(section, key, value);
  return CommonUtils::WritePrivateProfileStringW(section.c_str(), key, value.c_str(), file_path_.c_str()) != 0;
}

// A missing key and an empty value look the same to the caller. The profile functions' answer is
// cut at 255 characters; no such limit is applied here to the parser's answer.
std::wstring CGameSettings::ReadValue(unsigned int clientId, const wchar_t* key) {
  const std::wstring section = SectionOf(clientId);
  if (parser_open_) return parser_.GetValue(section, key, L"");
  return ReadProfile(section.c_str(), key, L"", file_path_, kValueChars);
}

bool CGameSettings::SaveGameInstallPath(unsigned int clientId, const std::wstring& path) {
  return WriteValue(clientId, L"InstallPath", path);
}

bool CGameSettings::SaveGameLastRunTime(unsigned int clientId, int time) {
  return WriteValue(clientId, L"LastRunTime", CodeConversion::i2t(time));
}

std::wstring CGameSettings::GetGameInstallPath(unsigned int clientId) { return ReadValue(clientId, L"InstallPath"); }

int CGameSettings::GetGameLastRunTime(unsigned int clientId) {
  return CodeConversion::t2i(ReadValue(clientId, L"LastRunTime"));
}

bool CGameSettings::DeleteGameSection(unsigned int clientId) {
  const std::wstring section = SectionOf(clientId);
  if (parser_open_) return parser_.DeleteSection(section);
  // A null key makes the profile function remove the whole section with all its keys.
  return CommonUtils::WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, file_path_.c_str()) != 0;
}

void CGameSettings::GetGameClientIdList(std::list<unsigned int>& ids) {
  ids.clear();
  std::vector<std::wstring> sections;
  if (parser_open_) {
    parser_.GetAllSection(sections);
  } else {
    std::vector<wchar_t> buf(kSectionListChars, L'\0');
    DWORD n = GetPrivateProfileSectionNamesW(buf.data(), kSectionListChars, file_path_.c_str());
    if (n >= kSectionListChars) n = kSectionListChars - 1;
    // NUL-ended names, one after the other.
    for (DWORD i = 0; i < n;) {
      std::wstring name(buf.data() + i);
      if (name.empty()) break;
      // The step covers the name and its NUL: for "12" and "305", i goes 0, 3, 7, and 7 is also
      // the returned length, which ends the loop.
      i += static_cast<DWORD>(name.size()) + 1;
      sections.push_back(std::move(name));
    }
  }
  for (const std::wstring& name : sections) {
    // Read in 64 bits so that a name of 2^31 or more gives its own id, not the 32-bit maximum.
    const unsigned int id = static_cast<unsigned int>(CodeConversion::t2i64(name));
    // 0 is no client id, so section names that convert to it are left out.
    if (id != 0) ids.push_back(id);
  }
}

// ---- "GameTmpData.ini" ----

std::wstring TmpDataFilePath(const std::wstring& gameDir) {
  std::wstring path = CodeConversion::QxStrFormat(L"%s\\%s", gameDir, L"GameTmpData.ini");
  if (path.size() > kTmpDataPathChars) path.resize(kTmpDataPathChars);
  return path;
}

namespace {

// A null |value| removes the key, which DeleteTmpDataAutoUpdate relies on; empty text would leave
// the key in place.
void WriteTmp(const std::wstring& gameDir, const wchar_t* key, const wchar_t* value) {
  CommonUtils::WritePrivateProfileStringW(kTmpSection, key, value, TmpDataFilePath(gameDir).c_str());
}

std::wstring ReadTmp(const std::wstring& gameDir, const wchar_t* key, const wchar_t* def) {
  return ReadProfile(kTmpSection, key, def, TmpDataFilePath(gameDir), kValueChars);
}

// An absent key reads as "0" and so as false; text that converts to a nonzero number counts as
// true.
bool ReadTmpFlag(const std::wstring& gameDir, const wchar_t* key) {
  return CodeConversion::t2i(ReadTmp(gameDir, key, L"0")) != 0;
}

// Sizes are read in 64 bits, since a size such as 5368709120 bytes (5 GB) exceeds the 32-bit
// range.
long long ReadTmpInt64(const std::wstring& gameDir, const wchar_t* key) {
  return CodeConversion::t2i64(ReadTmp(gameDir, key, L""));
}

}  // namespace

bool SetTmpDataResourceDone(const std::wstring& gameDir) {
  WriteTmp(gameDir, L"ResourceDone", L"1");
  return true;
}

bool SetTmpDataUpdatePaused(const std::wstring& gameDir, bool paused) {
  WriteTmp(gameDir, L"UpdatePaused", paused ? L"1" : L"0");
  return true;
}

// Writes "0" instead of removing the key; GetTmpDataResourcePaused answers false in either case.
bool SetTmpDataResourcePaused(const std::wstring& gameDir, bool paused) {
  WriteTmp(gameDir, L"ResourcePaused", paused ? L"1" : L"0");
  return true;
}

bool SetTmpDataResSize1(const std::wstring& gameDir, long long size) {
  WriteTmp(gameDir, L"ResSize1", CodeConversion::i642t(size).c_str());
  return true;
}

bool SetTmpDataResSize2(const std::wstring& gameDir, long long size) {
  WriteTmp(gameDir, L"ResSize2", CodeConversion::i642t(size).c_str());
  return true;
}

void DeleteTmpDataAutoUpdate(const std::wstring& gameDir) { WriteTmp(gameDir, L"AutoUpdate", nullptr); }

bool GetTmpDataResourceDone(const std::wstring& gameDir) { return ReadTmpFlag(gameDir, L"ResourceDone"); }
bool GetTmpDataResourcePaused(const std::wstring& gameDir) { return ReadTmpFlag(gameDir, L"ResourcePaused"); }
bool GetTmpDataPreDownload(const std::wstring& gameDir) { return ReadTmpFlag(gameDir, L"PreDownload"); }
std::wstring GetTmpDataCurrentPatch(const std::wstring& gameDir) { return ReadTmp(gameDir, L"CurrentPatch", L""); }
long long GetTmpDataPatchSize(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"PatchSize"); }
long long GetTmpDataResSize1(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"ResSize1"); }
long long GetTmpDataResSize2(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"ResSize2"); }
long long GetTmpDataComplete1(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"Complete1"); }
long long GetTmpDataComplete2(const std::wstring& gameDir) { return ReadTmpInt64(gameDir, L"Complete2"); }
std::wstring GetTmpDataVersion(const std::wstring& gameDir) { return ReadTmp(gameDir, L"Version", L""); }
std::wstring GetTmpDataSilentPatchInstallVersion(const std::wstring& gameDir) {
  return ReadTmp(gameDir, L"SilentPatchInstallVersion", L"");
}
