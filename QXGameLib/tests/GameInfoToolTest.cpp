// The qxtool checks over game directories, run as a real child process inside a sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GameInfoTestSupport.h"
#include "ToolRunner.h"

namespace {

using Result = tooltest::ToolResult;
using tooltest::RunTool;

TEST(GameInfoTool, ChecksInsideASandbox) {
  qxtest::Sandbox sandbox;
  const std::string game = sandbox.Sub("drives/c:/Games/G1");
  gametest::GameDir dir = gametest::MakeValidGame(game);
  dir.Installed("1.2.3", "http://u/list", "HashURL2=http://h\r\n");
  dir.File("oldupd.exe");
  const std::string list = sandbox.Sub("gamelist.ini");
  qxtest::WriteFile(list, "[g]\r\nId=7\r\nGameId=70\r\nName=G\r\nProcess=game.exe\r\nOldUpdater=oldupd.exe\r\n"
                          "CheckGameIncludeFiles=data.pak\r\n");
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } rows[] = {
      {{"updateini", "show", "--json", "C:\\Games\\G1"},
       0,
       "{\"Version\":\"1.2.3\",\"ScriptVersion\":\"0.0.0\",\"UpdateURL\":\"http://u/list\",\"HashURL2\":\"http://h\","
       "\"DLServerUrl\":\"\",\"DLServerCDNUrls\":\"\"}\n"},
      {{"version", "check", "--json", " 1. 2.3 "}, 0, "{\"valid\":true,\"numbers\":[1,2,3]}\n"},
      {{"version", "check", "1.2.65535"}, 3, "invalid\n"},
      {{"check-path", "--json", "--gamelist", list, "--id", "7", "C:\\Games\\G1"},
       3,
       "{\"ok\":false,\"cur_version\":\"\",\"script_version\":\"\",\"has_hash_url\":false,"
       "\"silent_patch_version\":\"\",\"reason\":\"a listed file is missing\"}\n"},
      {{"check-path", "--json", "--gamelist", list, "--id", "8", "C:\\Games\\G1"},
       4,
       "{\"ok\":false,\"cur_version\":\"\",\"script_version\":\"\",\"has_hash_url\":false,"
       "\"silent_patch_version\":\"\",\"reason\":\"the game list has no game with this id\"}\n"},
      {{"check-path", "--gamelist", list, "C:\\Games\\G1"}, 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args.back());
    const Result r = RunTool(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(r.out, row.out);
  }
  dir.File("data.pak");
  Result r = RunTool({"check-path", "--json", "--gamelist", list, "--id", "7", "C:\\Games\\G1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"ok\":true,\"cur_version\":\"1.2.3\",\"script_version\":\"0.0.0\",\"has_hash_url\":true,"
                   "\"silent_patch_version\":\"\",\"reason\":\"\"}\n");
  // The last place, the disks' top-level folders, finds it ("Games" matches the "games" folder).
  r = RunTool({"search", "--json", "--gamelist", list, "--id", "7"});
  EXPECT_EQ(r.out, "{\"path\":\"C:\\\\games\\\\G1\",\"row\":12}\n");

  r = RunTool({"lnk", "create", "--json", sandbox.Sub("folders/desktop"), "G1", "C:\\Games\\G1\\oldupd.exe"});
  EXPECT_EQ(r.exit_code, 0);
  r = RunTool({"lnk", "read", "--json", sandbox.Sub("folders/desktop/G1.lnk")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"target\":\"" + game + "/oldupd.exe\"}\n");
  // Now the desktop shortcut finds the game first.
  r = RunTool({"search", "--json", "--gamelist", list, "--id", "7"});
  EXPECT_EQ(r.out, "{\"path\":\"" + game + "\",\"row\":5}\n");
}

}  // namespace

namespace {

TEST(GameInfoTool, InstallDemoFindsEachGameWhereItWasPlacedAndLeavesNothing) {
  const Result r = RunTool({"install-demo"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const char* const expected[] = {
      "Star Saga   saved install path                   D:\\Games\\StarSaga                      2.4.1",
      "River Tale  search place 5 (desktop shortcut)    D:\\Apps\\RiverTale                      1.0.7",
      "Iron Peak   search place 12 (disk \\games)        C:\\games\\IronPeak                      3.2.0",
      "Moon Gate   not found                            -                                      a candidate holds no "
      "installed version",
      "Sky Forge   not found                            -                                      a candidate lacks a "
      "listed file",
  };
  for (const char* line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  const size_t at = r.out.find("sandbox: ");
  ASSERT_NE(at, std::string::npos);
  const std::string root = r.out.substr(at + 9, r.out.find('\n', at) - at - 9);
  EXPECT_FALSE(std::filesystem::exists(root)) << root;
}

}  // namespace
