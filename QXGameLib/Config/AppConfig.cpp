/*
 * Fills a set of plain members from the ini file through the Windows profile functions and answers
 * single lookups from the same file. Load copies the switches and addresses into members and then
 * sets Loaded, so edits made to the file afterwards do not reach them. GetValue bypasses the
 * members and reads the file on each call, so the two can differ. CancelTestUAC changes both
 * sides, the member and the file.
 */
#include "Config/AppConfig.h"

#include <cstdlib>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "QXCommonLib/CommonUtils.h"
#include "winport/Profile.h"

namespace {

// The count includes the terminating NUL, so the longest value that comes back whole has 2047
// characters.
constexpr DWORD kValueChars = 2048;
constexpr size_t kPathChars = 2048;

// A value read into a buffer of kValueChars characters, as the profile reader cuts it.
std::wstring ReadProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                               const std::wstring& file) {
  std::vector<wchar_t> buf(kValueChars, L'\0');
  DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), kValueChars, file.c_str());
  if (n >= kValueChars) n = kValueChars - 1;
  return std::wstring(buf.data(), n);
}

// The text is judged as a number: "1" and "-1" are true, while "0", an empty text and a word such
// as "true" convert to 0 and are false.
bool ReadFlag(const wchar_t* section, const wchar_t* key, const wchar_t* def, const std::wstring& file) {
  return CodeConversion::t2i(ReadProfileString(section, key, def, file)) != 0;
}

}  // namespace

// These values hold until Load runs. The flags and numbers equal Load's defaults except FileLog,
// which is false here and becomes true after a Load that finds no such key.
CAppConfig::CAppConfig()
    : GameListPeriod(20),
      TraceLog(false),
      ConsoleLog(false),
      FileLog(false),
      DelayStartQx(5),
      TestUAC(false),
      QSAutoRun(true),
      RunGameStarter(false),
      IgnoreCanShowGameList(false),
      Loaded(false) {}

std::wstring CAppConfig::DefaultUpdateServerUrl(const std::wstring& path) {
  const char* host = std::getenv("QX_UPDATE_HOST");
  // The host is taken as UTF-8, and |path| is appended as it stands, so it must bring its own
  // leading slash.
  std::wstring h = (host && *host) ? CodeConversion::utf82w(host) : std::wstring(L"update.example.com");
  return L"https://" + h + path;
}

std::wstring CAppConfig::FilePath() {
  std::wstring path = CodeConversion::QxStrFormat(L"%s\\%s", CommonUtils::GetQXMainPath(), L"test_app.ini");
  // The path is built in a buffer of kPathChars characters: a longer one is cut.
  if (path.size() > kPathChars - 1) path.resize(kPathChars - 1);
  return path;
}

bool CAppConfig::Load() {
  // Returning early also keeps addresses set through SetGameInfoUrl from being replaced by those
  // in the file.
  if (Loaded) return Loaded;
  const std::wstring file = FilePath();

  TraceLog = ReadFlag(L"Debug", L"TraceLog", L"", file);
  ConsoleLog = ReadFlag(L"Debug", L"ConsoleLog", L"", file);
  FileLog = ReadFlag(L"Debug", L"FileLog", L"1", file);

  const std::wstring info_default = DefaultUpdateServerUrl(L"/gameinfo_new.txt");
  // The default stands in for a missing key; a key that is present but empty gives an empty
  // address.
  GameListInfo = ReadProfileString(L"Setting", L"GameListInfo", info_default.c_str(), file);
  const std::wstring test_default = DefaultUpdateServerUrl(L"/gameinfo_new_outnet_test.txt");
  TestGameListInfo = ReadProfileString(L"Setting", L"TestGameListInfo", test_default.c_str(), file);

  GameListPeriod = CodeConversion::t2i(ReadProfileString(L"Setting", L"GameListPeriod", L"20", file));
  // A missing key gives 20, but "0", "-5" or text without a number ends up as 1.
  if (GameListPeriod < 1) GameListPeriod = 1;

  IgnoreCanShowGameList = ReadFlag(L"Debug", L"IgnoreCanShowGameList", L"0", file);

  // The profile-integer reader wraps modulo 2^32; read back as int, "-3" is -3.
  DelayStartQx = static_cast<int>(GetPrivateProfileIntW(L"Debug", L"DelayStartQx", 5, file.c_str()));
  // Unlike GameListPeriod, a value that is too small returns to the default and not to the
  // minimum: 0 gives 5, not 1.
  if (DelayStartQx < 1) DelayStartQx = 5;

  TestUAC = ReadFlag(L"Debug", L"TestUAC", L"0", file);
  QSAutoRun = ReadFlag(L"Debug", L"QSAutoRun", L"1", file);
  RunGameStarter = ReadFlag(L"Debug", L"RunGameStarter", L"0", file);

  Loaded = true;
  return Loaded;
}

std::wstring CAppConfig::GetGameInfoUrl(bool test) { return test ? TestGameListInfo : GameListInfo; }

void CAppConfig::SetGameInfoUrl(bool test, const std::wstring& url) {
  if (test) {
    TestGameListInfo = url;
  } else {
    GameListInfo = url;
  }
}

std::wstring CAppConfig::GetValue(const std::wstring& section, const std::wstring& key,
                                  const std::wstring& defaultValue) {
  return ReadProfileString(section.c_str(), key.c_str(), defaultValue.c_str(), FilePath());
}

int CAppConfig::GetValue(const std::wstring& section, const std::wstring& key, const int& defaultValue) {
  // The default travels as text and is converted back, so a missing key returns it unchanged. A
  // key that is present but empty gives 0.
  const std::wstring def = CodeConversion::QxStrFormat(L"%d", defaultValue);
  return CodeConversion::t2i(GetValue(section, key, def));
}

void CAppConfig::CancelTestUAC() {
  TestUAC = false;
  // Without the write, the next run's Load would find the old switch in the file and turn it on
  // again.
  WritePrivateProfileStringW(L"Debug", L"TestUAC", L"0", FilePath().c_str());
}
