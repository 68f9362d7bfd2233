// Persistence across a restart with real processes: one child writes the configuration database,
// "GameSettings.ini" and a game's "GameTmpData.ini" and ends normally; a second child reads every
// value back. Also the store on a database the process has no rights to, and the path manager,
// whose process-wide caches need a fresh process per case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "ConfigChildRunner.h"
#include "testsupport/TempDir.h"

namespace {

using configtest::ChildResult;
using configtest::RunConfigChild;

class ConfigPersistenceTest : public ::testing::Test {
 protected:
  ChildResult Child(const std::vector<std::string>& args) { return RunConfigChild(args); }
  std::string GameDir() const { return box_.Sub("drives/c:/Games/Alpha"); }

  qxtest::Sandbox box_;
};

TEST_F(ConfigPersistenceTest, ValuesSurviveARestartInBothSettingsWays) {
  struct Case {
    const char* name;
    bool settings_file_at_start;
  } cases[] = {{"settings file present at start", true}, {"settings file created later", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing. If the settings file of the first case stayed, the writer of
    // the second would find it at start and take the parser way again.
    qxtest::RemoveTree(box_.Sub("GameSettings.ini"));
    qxtest::RemoveTree(box_.Sub("documents/VarneLauncher"));
    qxtest::RemoveTree(GameDir());
    if (c.settings_file_at_start) {
      // An empty section is enough to make the file exist. Its id also shows in the result: the
      // list begins with 55 in this case and lacks it in the other.
      ASSERT_TRUE(qxtest::WriteFile(box_.Sub("GameSettings.ini"), "[55]\r\n"));
    }
    // The downloader's keys that the library does not write must survive its writes.
    ASSERT_TRUE(qxtest::WriteFile(GameDir() + "/GameTmpData.ini", "[Save]\r\nAutoUpdate=1\r\nVersion=3.1.4\r\n"));

    ChildResult writer = Child({"write", GameDir(), c.settings_file_at_start ? "1" : "0"});
    ASSERT_EQ(writer.exit_code, 0) << writer.out;
    EXPECT_EQ(writer.values["db_path"],
              box_.Sub("documents") + "\\VarneLauncher\\config_usr\\global.db");

    ChildResult reader = Child({"read", GameDir()});
    ASSERT_EQ(reader.exit_code, 0) << reader.out;
    // Some values test a limit: Big is 2^40 + 5 and needs 64 bits, Unsigned and the id 3000000000
    // are past the signed 32-bit maximum. parser_open is 1 in both cases because the reader starts
    // when the file is already there. AutoUpdate was in the file before the writer ran and is gone
    // after it, while Version is kept.
    const std::map<std::string, std::string> expected{
        {"load", "1"},
        {"Name", "玩家一"},
        {"Count", "42"},
        {"Big", "1099511627781"},
        {"Flag", "1"},
        {"Unsigned", "4000000000"},
        {"Changed", "second"},
        {"Removed", "0"},
        {"hostile", "1"},
        {"RecentText", "a;b;c;"},
        {"RecentCount", "3"},
        {"parser_open", "1"},
        {"install.A", "C:\\Games\\Alpha"},
        {"time.A", "1700000000"},
        {"install.B", "/opt/games/beta"},
        {"time.B", "1234"},
        {"ids", c.settings_file_at_start ? "55,1001,3000000000," : "1001,3000000000,"},
        {"tmp.ResourceDone", "1"},
        {"tmp.ResourcePaused", "1"},
        {"tmp.ResSize1", "5000000000"},
        {"tmp.ResSize2", "77"},
        {"tmp.UpdatePaused", "1"},
        {"tmp.AutoUpdate", "absent"},
        {"tmp.Version", "3.1.4"},
    };
    for (const auto& [name, value] : expected) {
      SCOPED_TRACE(name);
      EXPECT_EQ(reader.values[name], value) << reader.out;
    }
  }
}

TEST_F(ConfigPersistenceTest, LoadingAndUnloadingTheStoresDoesNothing) {
  // The two exported stores are built at load and destroyed at unload: no file, no log line.
  ChildResult r = Child({"idle"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
  for (const char* folder : {"logs", "documents", "main"}) {
    SCOPED_TRACE(folder);
    // is_empty throws when the folder does not exist, so this also needs the sandbox to have made
    // all three.
    EXPECT_TRUE(std::filesystem::is_empty(box_.Sub(folder)));
  }
  EXPECT_FALSE(std::filesystem::exists(box_.Sub("GameSettings.ini")));
}

TEST_F(ConfigPersistenceTest, DatabaseWithoutRights) {
  // A folder the child may not enter; when the tests run as root the child gives up root first.
  const std::string locked = box_.Sub("documents/locked");
  ASSERT_TRUE(qxtest::MakeDirs(locked));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ChildResult r = Child({"unopenable", locked + "/global.db"});
  // The rights come back before the ASSERT, which may leave the test. Without them the stat at the
  // end would fail for lack of access and so satisfy its check even if the child had made the
  // file; clearing the sandbox could fail too.
  chmod(locked.c_str(), 0700);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // With the database closed to it, the store still answers: set and del report 0, while close
  // gives 1. That after_set is "fallback", just like the first read, shows that a refused set
  // leaves no value in memory.
  const std::map<std::string, std::string> expected{
      {"load", "0"},     {"string", "fallback"}, {"int", "7"},   {"bool", "1"},
      {"default", "stored default"}, {"set", "0"}, {"after_set", "fallback"}, {"has", "0"},
      {"del", "0"},      {"start", "0"},         {"close", "1"},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.values[name], value) << r.out;
  }
  struct stat st {};
  EXPECT_NE(stat((locked + "/global.db").c_str(), &st), 0) << "nothing was created";
}

TEST_F(ConfigPersistenceTest, PathManagerComposesAndKeepsItsFirstAnswers) {
  const std::string main_dir = box_.Sub("main");
  const std::string parent = box_.root();
  const std::string docs = box_.Sub("documents");
  // args are the document folders handed to one child, and expected names only the paths that
  // matter to the case. The prefix "2." marks the answers after the second folder: they still
  // begin with D:\First, since the first answer is kept.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"a document folder",
       {docs},
       {{"user_doc", docs + "\\VarneLauncher"},
        {"common_download", docs + "\\VarneLauncher\\common_download"},
        {"common_download_config", docs + "\\VarneLauncher\\common_download\\online_update_config"},
        {"config_user_dir", docs + "\\VarneLauncher\\config_usr"},
        {"global_db", docs + "\\VarneLauncher\\config_usr\\global.db"},
        {"ywupdate", parent + "\\ywupdate.ini"},
        {"tgid", main_dir + "\\..\\tg.id"}}},
      {"a trailing backslash doubles",
       {"D:\\Docs\\"},
       {{"user_doc", "D:\\Docs\\\\VarneLauncher"},
        {"common_download_config", "D:\\Docs\\\\VarneLauncher\\common_download\\online_update_config"},
        {"global_db", "D:\\Docs\\\\VarneLauncher\\config_usr\\global.db"}}},
      {"a second folder changes none of the kept paths",
       {"D:\\First", "E:\\Second"},
       {{"2.user_doc", "D:\\First\\VarneLauncher"},
        {"2.common_download", "D:\\First\\VarneLauncher\\common_download"},
        {"2.common_download_config", "D:\\First\\VarneLauncher\\common_download\\online_update_config"},
        {"2.config_user_dir", "D:\\First\\VarneLauncher\\config_usr"},
        {"2.global_db", "D:\\First\\VarneLauncher\\config_usr\\global.db"}}},
      {"no document folder set", {"-"}, {{"user_doc", "\\VarneLauncher"}, {"global_db", "\\VarneLauncher\\config_usr\\global.db"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"paths"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildResult r = Child(args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    for (const auto& [name, value] : c.expected) {
      SCOPED_TRACE(name);
      EXPECT_EQ(r.values[name], value) << r.out;
    }
  }
  {
    SCOPED_TRACE("a main client directory without a folder part");
    // Set only after the loop, because the first case there compares ywupdate and tgid with the
    // sandbox's own main directory.
    box_.env().Set("QX_MAIN_DIR", "QXMain");
    ChildResult r = Child({"paths", docs});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Looking up a name the child never printed would give an empty string as well. The count
    // shows that the child did answer, so the empty value really is its path.
    EXPECT_EQ(r.values.count("ywupdate"), 1u);
    EXPECT_EQ(r.values["ywupdate"], "");
    // "QXMain" has no separator, so there is no parent folder to put ywupdate.ini in, and that
    // path is empty. The tg.id path needs no parent, as "\..\tg.id" is simply appended to the
    // directory.
    EXPECT_EQ(r.values["tgid"], "QXMain\\..\\tg.id");
  }
}

}  // namespace
