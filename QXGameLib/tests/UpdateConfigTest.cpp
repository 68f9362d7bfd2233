#include <gtest/gtest.h>

#include <filesystem>

#include "UpdateConfig/GameUpdateConfig.h"
#include "GameInfoTestSupport.h"
#include "testsupport/TempDir.h"
#include "winport/Profile.h"

namespace {

using gametest::N;
using gametest::W;

TEST(VersionText, FollowsTheScanRule) {
  // White space may stand before a number and after the last one, but not between a number and its
  // dot: "1. 2.\t3" passes and "1 .2.3" fails. Signs and leading zeros are accepted as long as the
  // value lies in 0 to 65534, so "-0.0.0" passes while "-1.0.0" and "1.2.65535" fail.
  struct Row {
    const wchar_t* text;
    bool valid;
  } rows[] = {
      {L"1.2.3", true},        {L" 1.2.3 ", true},      {L"\t1.2.3\r\n", true}, {L"1. 2.\t3", true},
      {L"+1.2.3", true},       {L"01.2.3", true},       {L"0.0.0", true},       {L"1.2.65534", true},
      {L"65534.65534.65534", true}, {L"-0.0.0", true},  {L"000000000000001.2.3", true},
      {L"", false},            {L"   ", false},         {L"1.2", false},        {L"1.2.3.4", false},
      {L"1.2.x", false},       {L"1.2.3x", false},      {L"1.2.3 x", false},    {L"1 .2.3", false},
      {L"1..3", false},        {L".1.2.3", false},      {L"1.2.65535", false},  {L"-1.0.0", false},
      {L"+1.-2.3", false},     {L"99999999999999999999.1.1", false}, {L"1.2.+", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(N(std::wstring(L"[") + row.text + L"]"));
    // No valid component can be negative, so -7 still being there proves that the parser left the
    // output alone.
    int major = -7, minor = -7, patch = -7;
    EXPECT_EQ(CGameUpdateConfig::ParseVersionText(row.text, &major, &minor, &patch), row.valid);
    if (!row.valid) {
      EXPECT_EQ(major, -7);  // nothing stored for a rejected text
    }
  }
  int a = 0, b = 0, c = 0;
  // Mixes the accepted oddities in one text: outer blanks, a leading zero, white space after a dot
  // and the largest component.
  ASSERT_TRUE(CGameUpdateConfig::ParseVersionText(L" 01. 2.\t65534 ", &a, &b, &c));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 65534);
}

// Fixture for the tests that need a directory. It starts without an update.ini, so a test that
// never calls WriteIni runs against a missing file.
class UpdateConfigTest : public testing::Test {
 protected:
  std::wstring Dir() const { return W(dir_.path()); }
  std::string Ini() const { return dir_.Sub("update.ini"); }
  // Replaces the whole file. A failed assertion here leaves only this helper; the calling test is
  // marked failed but runs on.
  void WriteIni(const std::string& text) { ASSERT_TRUE(qxtest::WriteFile(Ini(), text)); }
  std::wstring Read(const wchar_t* section, const wchar_t* key) const {
    wchar_t buf[4096] = {};
    GetPrivateProfileStringW(section, key, L"<none>", buf, 4096, W(Ini()).c_str());
    return buf;
  }

  qxtest::Sandbox sandbox_;
  qxtest::TempDir dir_;
  gametest::LogCapture log_;
};

TEST_F(UpdateConfigTest, StoredVersionsAreReturnedAsReadOrFallBack) {
  // A valid text comes back as text, not rebuilt from its numbers: "01.2.3" keeps its zero. A
  // rejected one gives an empty version but "0.0.0" for the script version.
  struct Row {
    const char* stored;  // nullptr: key absent
    const wchar_t* version;
    const wchar_t* script;
  } rows[] = {
      {"1.2.3", L"1.2.3", L"1.2.3"},       {"01.2.3", L"01.2.3", L"01.2.3"}, {"  1.2.3  ", L"1.2.3", L"1.2.3"},
      {"1.2.65534", L"1.2.65534", L"1.2.65534"},
      {"1.2", L"", L"0.0.0"},              {"1.2.3.4", L"", L"0.0.0"},       {"1.2.x", L"", L"0.0.0"},
      {"1.2.65535", L"", L"0.0.0"},        {"-1.0.0", L"", L"0.0.0"},        {"", L"", L"0.0.0"},
      {nullptr, L"", L"0.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored ? row.stored : "(absent)");
    std::string text = "[Setting]\r\n";
    if (row.stored) text += std::string("Version=") + row.stored + "\r\nScriptVersion=" + row.stored + "\r\n";
    WriteIni(text);
    // Without clearing, a message logged for an earlier row could satisfy or break the checks of
    // this one.
    log_.Clear();
    EXPECT_EQ(CGameUpdateConfig::GetCurrentVersion(Dir()), row.version);
    EXPECT_EQ(CGameUpdateConfig::GetCurrentScriptVersion(Dir()), row.script);
    const std::wstring read = row.stored ? W(row.stored) : L"";
    // An empty expected version marks the row as rejected, and exactly those rows must log an
    // error.
    const bool valid = *row.version != 0;
    // The log carries the value as the profile read returns it, without outer blanks. An absent
    // key and an empty value both leave nothing after the colon.
    std::wstring trimmed = read;
    while (!trimmed.empty() && trimmed.back() == L' ') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == L' ') trimmed.erase(0, 1);
    EXPECT_EQ(log_.Has(L"GameCenter", L"GetCurrentVersion err version:" + trimmed, 0), !valid) << N(log_.Dump());
    EXPECT_EQ(log_.Has(L"GameCenter", L"GetCurrentScriptVersion err version:" + trimmed, 0), !valid);
  }
}

TEST_F(UpdateConfigTest, MissingFileGivesFallbacksAndEmptyAddresses) {
  EXPECT_EQ(CGameUpdateConfig::GetCurrentVersion(Dir()), L"");
  EXPECT_EQ(CGameUpdateConfig::GetCurrentScriptVersion(Dir()), L"0.0.0");
  EXPECT_EQ(CGameUpdateConfig::GetUpdateUrl(Dir()), L"");
  EXPECT_EQ(CGameUpdateConfig::GetHashUrl(Dir()), L"");
  EXPECT_EQ(CGameUpdateConfig::GetResourceUrl(Dir()), L"");
  EXPECT_EQ(CGameUpdateConfig::GetCDNResourceUrl(Dir()), L"");
}

TEST_F(UpdateConfigTest, AddressesComeBackAsStoredAndCutToTheirBuffers) {
  // 3009 characters, longer than the largest buffer in the table, so all four getters have to cut.
  const std::string long_url = "http://x/" + std::string(3000, 'a');
  WriteIni("[Setting]\r\nVersion=1.0.0\r\nUpdateURL=" + long_url + "\r\nHashURL2=" + long_url +
           "\r\n[Download]\r\nDLServerUrl=" + long_url + "\r\nDLServerCDNUrls=" + long_url + "\r\n");
  const std::wstring url = W(long_url);
  struct Row {
    const char* name;
    std::wstring (*get)(const std::wstring&);
    // Buffer size in characters including the terminator, so one less comes back: 255 for a room
    // of 256, and 2046 for 2047.
    size_t room;
  } rows[] = {
      {"UpdateURL", &CGameUpdateConfig::GetUpdateUrl, 2048},
      {"HashURL2", &CGameUpdateConfig::GetHashUrl, 256},
      {"DLServerUrl", &CGameUpdateConfig::GetResourceUrl, 256},
      {"DLServerCDNUrls", &CGameUpdateConfig::GetCDNResourceUrl, 2047},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.get(Dir()), url.substr(0, row.room - 1));
    // A trailing backslash on the directory reads the same file.
    EXPECT_EQ(row.get(Dir() + L"\\"), url.substr(0, row.room - 1));
  }
  // Short values show that semicolon-separated lists are returned unsplit and that blanks around a
  // value are dropped.
  WriteIni("[Setting]\r\nUpdateURL=http://u/list;http://v/list\r\nHashURL2=http://h\r\n"
           "[Download]\r\nDLServerUrl= http://dl \r\nDLServerCDNUrls=a;b;c\r\n");
  EXPECT_EQ(CGameUpdateConfig::GetUpdateUrl(Dir()), L"http://u/list;http://v/list");
  EXPECT_EQ(CGameUpdateConfig::GetHashUrl(Dir()), L"http://h");
  EXPECT_EQ(CGameUpdateConfig::GetResourceUrl(Dir()), L"http://dl");
  EXPECT_EQ(CGameUpdateConfig::GetCDNResourceUrl(Dir()), L"a;b;c");
}

TEST_F(UpdateConfigTest, PrepareForTheFirstUpdateLeavesOnlyVersionAndAddress) {
  // Starts from a populated file, so the checks below can show that old keys are removed and the
  // old version is replaced.
  WriteIni("[Setting]\r\nVersion=3.4.5\r\nScriptVersion=1.1.1\r\nHashURL2=h\r\n[Download]\r\nDLServerUrl=d\r\n");
  EXPECT_EQ(CGameUpdateConfig::PrepareForTheFirstUpdate(Dir(), 12, L"http://up/list"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Sub("patch")));
  EXPECT_EQ(Read(L"Setting", L"Version"), L"0.0.1");
  EXPECT_EQ(Read(L"Setting", L"UpdateURL"), L"http://up/list");
  for (auto key : {std::pair{L"Setting", L"ScriptVersion"}, std::pair{L"Setting", L"HashURL2"},
                   std::pair{L"Download", L"DLServerUrl"}}) {
    EXPECT_EQ(Read(key.first, key.second), L"<none>");
  }
  EXPECT_TRUE(log_.Has(L"GameCenter", L"更新字段 目录：" + Dir() + L"\\update.ini UpdateURL：http://up/list", 0))
      << N(log_.Dump());
  // A second preparation over the existing patch folder succeeds as well.
  EXPECT_EQ(CGameUpdateConfig::PrepareForTheFirstUpdate(Dir(), 12, L"http://up/2"), 0);
  EXPECT_EQ(Read(L"Setting", L"UpdateURL"), L"http://up/2");
  // The installed version of a fresh file is the sentinel, which GetCurrentVersion reports as is.
  EXPECT_EQ(CGameUpdateConfig::GetCurrentVersion(Dir()), L"0.0.1");
}

TEST_F(UpdateConfigTest, WritersRejectBadOrOversizedArgumentsWithoutTouchingAnything) {
  const std::wstring fits_url(255, L'u');
  const std::wstring long_url(256, L'u');
  // "<dir>\update.ini" must fit 258 characters.
  const std::wstring long_dir = Dir() + L"/" + std::wstring(258 - 11 - 1 - Dir().size(), L'd');
  // One character more makes the full path 259 and must be refused.
  const std::wstring too_long_dir = long_dir + L"d";
  // Each row spoils one argument and keeps the others usable, so a rejection can be traced to that
  // argument.
  struct Row {
    const char* name;
    std::wstring dir;
    unsigned id;
    std::wstring url;
    int result;
  } rows[] = {
      {"empty dir", L"", 5, L"http://u", 1},
      {"id 0", Dir(), 0, L"http://u", 1},
      {"empty url", Dir(), 5, L"", 1},
      {"url of 256", Dir(), 5, long_url, 1},
      {"path of 259", too_long_dir, 5, L"http://u", 1},
  };
  using Writer = int (*)(const std::wstring&, unsigned, const std::wstring&);
  // Both writers share a signature and the same argument checks, so one table serves them; the
  // name is also the prefix of the expected log message.
  const std::pair<const wchar_t*, Writer> writers[] = {
      {L"PrepareForTheFirstUpdate", &CGameUpdateConfig::PrepareForTheFirstUpdate},
      {L"UpdateGameUpdateUrl", &CGameUpdateConfig::UpdateGameUpdateUrl}};
  for (const auto& writer : writers) {
    for (const Row& row : rows) {
      SCOPED_TRACE(N(writer.first) + " " + row.name);
      log_.Clear();
      EXPECT_EQ(writer.second(row.dir, row.id, row.url), row.result);
      EXPECT_FALSE(std::filesystem::is_directory(dir_.Sub("patch")));
      // Nothing in this test writes this ini, so any content would have come from a rejected call.
      EXPECT_EQ(qxtest::ReadFile(Ini()), "");
      EXPECT_TRUE(log_.Has(L"GameCenter",
                           std::wstring(writer.first) + L" 参数错误 gamepath:" + row.dir + L" gameclientid:" +
                               std::to_wstring(row.id) + L" url:" + row.url,
                           2))
          << N(log_.Dump());
    }
  }
  // The flag writer has the same path limit.
  EXPECT_EQ(CGameUpdateConfig::SetMiniGame(too_long_dir, true), 1);
  // The largest arguments that fit are taken.
  std::filesystem::create_directories(N(long_dir));
  EXPECT_EQ(CGameUpdateConfig::PrepareForTheFirstUpdate(long_dir, 5, fits_url), 0);
  EXPECT_EQ(CGameUpdateConfig::GetUpdateUrl(long_dir), fits_url);
}

TEST_F(UpdateConfigTest, UpdateGameUpdateUrlKeepsOtherKeysAndNeedsAFile) {
  // With no ini present the call still succeeds and makes the patch folder, but creates no file,
  // unlike SetMiniGame.
  EXPECT_EQ(CGameUpdateConfig::UpdateGameUpdateUrl(Dir(), 7, L"http://new"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Sub("patch")));
  EXPECT_FALSE(std::filesystem::exists(Ini()));

  WriteIni("; kept\r\n[Setting]\r\nVersion=2.0.0\r\nUpdateURL=http://old\r\nHashURL2=h\r\n");
  EXPECT_EQ(CGameUpdateConfig::UpdateGameUpdateUrl(Dir(), 7, L"http://new"), 0);
  EXPECT_EQ(Read(L"Setting", L"UpdateURL"), L"http://new");
  EXPECT_EQ(Read(L"Setting", L"Version"), L"2.0.0");
  EXPECT_EQ(Read(L"Setting", L"HashURL2"), L"h");
  // The surviving comment line shows that the file is edited in place, not written anew from its
  // keys.
  EXPECT_NE(qxtest::ReadFile(Ini()).find("; kept"), std::string::npos);
}

TEST_F(UpdateConfigTest, PatchFolderThatCannotBeMadeGives2020) {
  // A file where the patch folder belongs.
  ASSERT_TRUE(qxtest::WriteFile(dir_.Sub("patch"), "x"));
  WriteIni("[Setting]\r\nVersion=2.0.0\r\n");
  // The folder is made before the ini is touched, so this failure leaves the old version in place
  // and adds no address.
  EXPECT_EQ(CGameUpdateConfig::PrepareForTheFirstUpdate(Dir(), 7, L"http://new"), 2020);
  EXPECT_TRUE(log_.Has(L"GameCenter", L"CommonUtils::CreateDir:" + Dir() + L"\\patch 失败", 2));
  EXPECT_EQ(Read(L"Setting", L"Version"), L"2.0.0");
  EXPECT_EQ(Read(L"Setting", L"UpdateURL"), L"<none>");
}

// Starts with no file: the first call creates it with the flag alone, and the second overwrites
// the 1 with 0.
TEST_F(UpdateConfigTest, SetMiniGameWritesTheFlagAndCreatesTheFile) {
  EXPECT_EQ(CGameUpdateConfig::SetMiniGame(Dir(), true), 0);
  EXPECT_EQ(Read(L"Setting", L"mm"), L"1");
  EXPECT_EQ(Read(L"Setting", L"Version"), L"<none>");
  EXPECT_EQ(CGameUpdateConfig::SetMiniGame(Dir(), false), 0);
  EXPECT_EQ(Read(L"Setting", L"mm"), L"0");
}

}  // namespace
