// CAppConfig over a real "test_app.ini" in a sandboxed main client directory.
#include <gtest/gtest.h>

#include <string>

#include "Config/AppConfig.h"
#include "testsupport/TempDir.h"

namespace {

// Each test gets its own box_, because gtest builds a new fixture object per test, so an ini
// written by one test never reaches another. Within one test the file and the environment carry
// over from block to block.
class AppConfigTest : public ::testing::Test {
 protected:
  // A host inherited from the shell that starts the tests would change the built-in addresses
  // GameInfoAddresses expects.
  void SetUp() override { box_.env().Unset("QX_UPDATE_HOST"); }
  std::string IniPath() const { return box_.Sub("main/test_app.ini"); }
  // ASSERT_TRUE needs a void function and on failure leaves only this helper: the test is marked
  // failed, but the caller runs on.
  void WriteIni(const std::string& text) { ASSERT_TRUE(qxtest::WriteFile(IniPath(), text)); }

  qxtest::Sandbox box_;
};

// The three keys in the file all differ from the construction values (3 against 20, 0 against
// true, 1 against false), so a constructor that read the file would fail here.
TEST_F(AppConfigTest, ConstructionValuesHoldUntilLoad) {
  WriteIni("[Setting]\nGameListPeriod=3\n[Debug]\nQSAutoRun=0\nFileLog=1\n");
  CAppConfig config;
  EXPECT_EQ(config.GameListInfo, L"");
  EXPECT_EQ(config.TestGameListInfo, L"");
  EXPECT_EQ(config.GameListPeriod, 20);
  EXPECT_FALSE(config.TraceLog);
  EXPECT_FALSE(config.ConsoleLog);
  // Load turns this on when the key is absent, so the value before Load differs from the default
  // Load applies.
  EXPECT_FALSE(config.FileLog);
  EXPECT_EQ(config.DelayStartQx, 5);
  EXPECT_FALSE(config.TestUAC);
  EXPECT_TRUE(config.QSAutoRun);
  EXPECT_FALSE(config.RunGameStarter);
  EXPECT_FALSE(config.IgnoreCanShowGameList);
  EXPECT_FALSE(config.Loaded);
}

// The rows below fill this by position. Seven bools stand side by side, so swapping two fields
// still compiles and only shifts what the rows mean.
struct LoadCase {
  const char* name;
  const char* ini;  // nullptr: no file at all
  // An absent key gives 20, but a key that is present and reads below 1 gives 1, not 20. "abc"
  // ends the same way as 0, while "45min" keeps its leading 45.
  int period;
  // Unlike the period, 0 and negative values go back to the default 5 and not to 1.
  int delay;
  // Absent means true; present but empty, or present without a number, means false.
  bool file_log;
  bool trace_log;
  bool console_log;
  bool test_uac;
  bool qs_auto_run;
  bool run_game_starter;
  bool ignore_can_show;
};

TEST_F(AppConfigTest, LoadAppliesDefaultsAndRules) {
  // Flags count as set for a non-zero number, not just 1: the flipped row uses 2 and 7. The last
  // row puts valid keys under the wrong section and expects plain defaults, so each key is bound
  // to its section.
  const LoadCase cases[] = {
      {"no file", nullptr, 20, 5, true, false, false, false, true, false, false},
      {"empty file", "", 20, 5, true, false, false, false, true, false, false},
      {"period 0 becomes 1", "[Setting]\nGameListPeriod=0\n", 1, 5, true, false, false, false, true, false, false},
      {"negative period becomes 1", "[Setting]\nGameListPeriod=-7\n", 1, 5, true, false, false, false, true, false,
       false},
      {"period text becomes 1", "[Setting]\nGameListPeriod=abc\n", 1, 5, true, false, false, false, true, false,
       false},
      {"period 45", "[Setting]\nGameListPeriod=45min\n", 45, 5, true, false, false, false, true, false, false},
      {"delay 0 becomes 5", "[Debug]\nDelayStartQx=0\n", 20, 5, true, false, false, false, true, false, false},
      {"negative delay becomes 5", "[Debug]\nDelayStartQx=-3\n", 20, 5, true, false, false, false, true, false,
       false},
      {"delay 12", "[Debug]\nDelayStartQx=12\n", 20, 12, true, false, false, false, true, false, false},
      {"FileLog 0", "[Debug]\nFileLog=0\n", 20, 5, false, false, false, false, true, false, false},
      {"FileLog abc", "[Debug]\nFileLog=abc\n", 20, 5, false, false, false, false, true, false, false},
      {"FileLog empty", "[Debug]\nFileLog=\n", 20, 5, false, false, false, false, true, false, false},
      {"every flag flipped",
       "[Debug]\nTraceLog=1\nConsoleLog=2\nFileLog=0\nTestUAC=1\nQSAutoRun=0\nRunGameStarter=1\n"
       "IgnoreCanShowGameList=7\n",
       20, 5, false, true, true, true, false, true, true},
      {"flags in the wrong section are not read",
       "[Setting]\nTraceLog=1\nQSAutoRun=0\n[Debug]\nGameListPeriod=3\n", 20, 5, true, false, false, false, true,
       false, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a row with a null ini would load the text of the row before it if the rows
    // were reordered.
    qxtest::RemoveTree(IniPath());
    if (c.ini) WriteIni(c.ini);
    // A new object per row is needed, since a loaded one does not read the file again.
    CAppConfig config;
    // A missing file is no failure: Load still returns true and sets Loaded.
    EXPECT_TRUE(config.Load());
    EXPECT_TRUE(config.Loaded);
    EXPECT_EQ(config.GameListPeriod, c.period);
    EXPECT_EQ(config.DelayStartQx, c.delay);
    EXPECT_EQ(config.FileLog, c.file_log);
    EXPECT_EQ(config.TraceLog, c.trace_log);
    EXPECT_EQ(config.ConsoleLog, c.console_log);
    EXPECT_EQ(config.TestUAC, c.test_uac);
    EXPECT_EQ(config.QSAutoRun, c.qs_auto_run);
    EXPECT_EQ(config.RunGameStarter, c.run_game_starter);
    EXPECT_EQ(config.IgnoreCanShowGameList, c.ignore_can_show);
  }
}

// The order of the blocks matters. The host set in the second block stays set in the third, which
// thereby also shows that an address in the file beats the host setting.
TEST_F(AppConfigTest, GameInfoAddresses) {
  {
    SCOPED_TRACE("defaults on the neutral host");
    CAppConfig config;
    config.Load();
    EXPECT_EQ(config.GetGameInfoUrl(false), L"https://update.example.com/gameinfo_new.txt");
    EXPECT_EQ(config.GetGameInfoUrl(true), L"https://update.example.com/gameinfo_new_outnet_test.txt");
  }
  {
    SCOPED_TRACE("the host is a setting");
    box_.env().Set("QX_UPDATE_HOST", "updates.internal.test");
    // The variable is set before both construction and Load, so the test does not fix which of the
    // two picks it up.
    CAppConfig config;
    config.Load();
    EXPECT_EQ(config.GetGameInfoUrl(false), L"https://updates.internal.test/gameinfo_new.txt");
    EXPECT_EQ(config.GetGameInfoUrl(true), L"https://updates.internal.test/gameinfo_new_outnet_test.txt");
  }
  {
    SCOPED_TRACE("the file wins; SetGameInfoUrl changes memory only");
    WriteIni("[Setting]\nGameListInfo=http://a.test/list.txt\nTestGameListInfo=http://b.test/t.txt\n");
    CAppConfig config;
    config.Load();
    EXPECT_EQ(config.GetGameInfoUrl(false), L"http://a.test/list.txt");
    EXPECT_EQ(config.GetGameInfoUrl(true), L"http://b.test/t.txt");
    config.SetGameInfoUrl(true, L"http://c.test/x");
    EXPECT_EQ(config.GetGameInfoUrl(true), L"http://c.test/x");
    EXPECT_EQ(config.GetGameInfoUrl(false), L"http://a.test/list.txt");
    config.SetGameInfoUrl(false, L"http://d.test/y");
    EXPECT_EQ(config.GameListInfo, L"http://d.test/y");
    // GetValue goes to the file, which still holds the old address although memory now holds
    // another.
    EXPECT_EQ(config.GetValue(L"Setting", L"TestGameListInfo", L""), L"http://b.test/t.txt");
  }
}

TEST_F(AppConfigTest, LoadReadsOnceWhileGetValueReadsAfresh) {
  WriteIni("[Setting]\nGameListPeriod=30\n[Debug]\nRunGameStarter=0\n");
  CAppConfig config;
  ASSERT_TRUE(config.Load());
  WriteIni("[Setting]\nGameListPeriod=60\n[Debug]\nRunGameStarter=1\n");
  // The second Load reports success without reading: the period stays 30 while the file already
  // says 60.
  EXPECT_TRUE(config.Load());
  EXPECT_EQ(config.GameListPeriod, 30);
  EXPECT_FALSE(config.RunGameStarter);
  EXPECT_EQ(config.GetValue(L"Setting", L"GameListPeriod", 0), 60);
  // The type of the default selects the overload: an int default gives a number, a wstring default
  // gives the text.
  EXPECT_EQ(config.GetValue(L"Debug", L"RunGameStarter", std::wstring(L"x")), L"1");
}

TEST_F(AppConfigTest, GetValueForms) {
  WriteIni("[Custom]\nNumber=42abc\nText=hello world\nNegative=-9\nEmpty=\n");
  // Load is never called here, as GetValue does not depend on it.
  CAppConfig config;
  struct IntCase {
    const wchar_t* key;
    int def;
    // The default serves only a missing key. A key that is present but empty or not numeric gives
    // 0, and "42abc" gives 42.
    int expected;
  } ints[] = {
      {L"Missing", 7, 7}, {L"Missing", -12, -12}, {L"Number", 7, 42}, {L"Negative", 0, -9}, {L"Text", 7, 0},
      {L"Empty", 7, 0},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(testing::Message() << "int " << c.expected);
    EXPECT_EQ(config.GetValue(L"Custom", c.key, c.def), c.expected);
  }
  EXPECT_EQ(config.GetValue(L"Custom", L"Text", std::wstring(L"d")), L"hello world");
  EXPECT_EQ(config.GetValue(L"Custom", L"Missing", std::wstring(L"d")), L"d");
  EXPECT_EQ(config.GetValue(L"Nope", L"Text", std::wstring(L"d")), L"d");
  // With the file gone even keys read a moment ago fall back to the default, so nothing is cached.
  qxtest::RemoveTree(IniPath());
  EXPECT_EQ(config.GetValue(L"Custom", L"Text", std::wstring(L"gone")), L"gone");
  EXPECT_EQ(config.GetValue(L"Custom", L"Number", 7), 7);
}

TEST_F(AppConfigTest, CancelTestUACCreatesTheFileWithTheOneKey) {
  CAppConfig config;
  config.TestUAC = true;
  config.CancelTestUAC();
  EXPECT_FALSE(config.TestUAC);
  // Reading the raw text keeps this check independent of the class's own ini reader.
  const std::string text = qxtest::ReadFile(IniPath());
  EXPECT_NE(text.find("[Debug]"), std::string::npos) << text;
  EXPECT_NE(text.find("TestUAC=0"), std::string::npos) << text;
  CAppConfig reread;
  reread.Load();
  EXPECT_FALSE(reread.TestUAC);
  // The default 9 differs from the expected 0, so a key that was not written would show.
  EXPECT_EQ(reread.GetValue(L"Debug", L"TestUAC", 9), 0);
}

TEST_F(AppConfigTest, CancelTestUACKeepsTheOtherKeys) {
  WriteIni("; local switches\n[Debug]\nTestUAC=1\nRunGameStarter=1\n[Setting]\nGameListPeriod=9\n");
  CAppConfig config;
  config.Load();
  ASSERT_TRUE(config.TestUAC);
  config.CancelTestUAC();
  EXPECT_FALSE(config.TestUAC);
  EXPECT_EQ(config.GetValue(L"Debug", L"TestUAC", 9), 0);
  EXPECT_EQ(config.GetValue(L"Debug", L"RunGameStarter", 0), 1);
  EXPECT_EQ(config.GetValue(L"Setting", L"GameListPeriod", 0), 9);
  // The comment line must survive as well, so the file may not be rebuilt from its parsed keys
  // alone.
  EXPECT_NE(qxtest::ReadFile(IniPath()).find("; local switches"), std::string::npos);
}

}  // namespace
