// The qxtool checks over game directories, run as a real child process inside a sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GameInfoTestSupport.h"
#include "ToolRunner.h"
#include "testsupport/TempDir.h"

namespace {

using Result = tooltest::ToolResult;
using tooltest::RunTool;

// The steps build on each other. The game first lacks data.pak, so check-path rejects it; once the
// file is written the same call passes. The search then finds the game through the disk folders,
// and after a shortcut is made, through the desktop. Moving a step changes the output expected of
// the later ones.
TEST(GameInfoTool, ChecksInsideASandbox) {
  qxtest::Sandbox sandbox;
  // The tool, run inside the sandbox, sees "drives/c:" as the root of disk C, so this native
  // directory is the one the rows below call C:\Games\G1.
  const std::string game = sandbox.Sub("drives/c:/Games/G1");
  gametest::GameDir dir = gametest::MakeValidGame(game);
  // Replaces the update.ini that MakeValidGame has just written. The URL is given here instead of
  // taken from the helper's default, because the updateini row below compares it literally.
  dir.Installed("1.2.3", "http://u/list", "HashURL2=http://h\r\n");
  dir.File("oldupd.exe");
  const std::string list = sandbox.Sub("gamelist.ini");
  // data.pak is listed but not yet on disk. That single gap makes the check-path row for id 7 end
  // with code 3 although the program and the version are in place.
  qxtest::WriteFile(list, "[g]\r\nId=7\r\nGameId=70\r\nName=G\r\nProcess=game.exe\r\nOldUpdater=oldupd.exe\r\n"
                          "CheckGameIncludeFiles=data.pak\r\n");
  // The exit codes tell the kinds of failure apart: 3 for a version or directory that was examined
  // and refused, 4 for an id that the list does not hold, 2 for a check-path call without --id.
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
      {{"version", "check", "1.2.65535"},
       3,
       "invalid: part 3 (\"65535\") is above 65534; a version is three numbers 0 to 65534 separated by dots, like "
       "1.2.0\n"},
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
    // The check-path rows share their first and last arguments and so print the same trace; their
    // expected exit codes 3, 4 and 2 show which one failed.
    SCOPED_TRACE(row.args[0] + " " + row.args.back());
    const Result r = RunTool(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(r.out, row.out);
  }
  // The one missing file is added, and the same arguments that gave code 3 above now give 0.
  // has_hash_url is true because update.ini carries HashURL2.
  dir.File("data.pak");
  Result r = RunTool({"check-path", "--json", "--gamelist", list, "--id", "7", "C:\\Games\\G1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"ok\":true,\"cur_version\":\"1.2.3\",\"script_version\":\"0.0.0\",\"has_hash_url\":true,"
                   "\"silent_patch_version\":\"\",\"reason\":\"\"}\n");
  // The last place, the disks' top-level folders, finds it ("Games" matches the "games" folder).
  r = RunTool({"search", "--json", "--gamelist", list, "--id", "7"});
  // The path is spelled as the search builds it, "games", and not as the directory was created,
  // "Games". Row 12 is the place that --explain prints as "disk \games".
  EXPECT_EQ(r.out, "{\"path\":\"C:\\\\games\\\\G1\",\"row\":12}\n");

  // The shortcut points at the old updater, not at the game's main process. Both files lie in the
  // same directory, so the target still leads the search to the game.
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
  // Stops here on failure, since the rest of the test picks the sandbox path out of this output.
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // The table that qxtool scan and qxmain games --table print too.
  const char* const expected[] = {
      "id     name                 installed version    path                                  "
      "found by, or why not installed\n",
      "101    Star Saga            yes       2.4.1      D:\\Games\\StarSaga                     saved install path\n",
      "102    River Tale           yes       1.0.7      D:\\Apps\\RiverTale                     "
      "install search, place 5 (desktop shortcut)\n",
      "103    Iron Peak            yes       3.2.0      C:\\games\\IronPeak                     "
      "install search, place 12 (disk \\games)\n",
      "104    Moon Gate            no        -          -                                     "
      "not installed: C:\\瓦恩网络\\MoonGate: no installed version\n",
      "105    Sky Forge            no        -          -                                     "
      "not installed: D:\\SkyForge: a listed file is missing\n",
  };
  // Looks up the lines one by one, so their order and any other output are left open. Within a
  // line the column widths count, as does the end, because the line break is part of the text
  // sought.
  for (const char* line : expected) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  const size_t at = r.out.find("sandbox: ");
  ASSERT_NE(at, std::string::npos);
  // 9 is the length of "sandbox: ". For "sandbox: /tmp/a" at position 0 the line break is at 15,
  // and 15 - 0 - 9 leaves the 6 characters of "/tmp/a".
  const std::string root = r.out.substr(at + 9, r.out.find('\n', at) - at - 9);
  EXPECT_FALSE(std::filesystem::exists(root)) << root;
}

}  // namespace

namespace {

// A sandbox with three games: one below a disk's "games" folder behind a decoy in the "game"
// folder that lacks a listed file, one only at its saved install path, one only as a decoy
// without an installed version.
class GameScanTool : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = sandbox_.Sub("gamelist.ini");
    // Only game 7 names a file to check. That is what turns its copy below "game" into a decoy,
    // while the others are judged without such a file.
    qxtest::WriteFile(list_,
                      "[a]\r\nId=7\r\nName=Seven\r\nProcess=seven.exe\r\nOldUpdater=sevenupd.exe\r\n"
                      "CheckGameIncludeFiles=data.pak\r\n"
                      "[b]\r\nId=8\r\nName=Eight\r\nProcess=eight.exe\r\nOldUpdater=eightupd.exe\r\n"
                      "[c]\r\nId=9\r\nName=Nine\r\nProcess=nine.exe\r\nOldUpdater=nineupd.exe\r\n");
    // The decoy has a valid version and both programs, so data.pak is its sole defect. The
    // versions 1.0.0 and 2.0.0 differ so that the scan output shows which copy was taken.
    gametest::GameDir decoy = gametest::MakeValidGame(sandbox_.Sub("drives/c:/game/Seven"), "1.0.0", "seven.exe");
    decoy.File("sevenupd.exe");
    gametest::GameDir seven = gametest::MakeValidGame(sandbox_.Sub("drives/c:/games/Seven"), "2.0.0", "seven.exe");
    seven.File("sevenupd.exe");
    seven.File("data.pak");
    // No eightupd.exe is written, although the record names it: a game at its saved install path
    // is accepted without its old updater.
    gametest::MakeValidGame(sandbox_.Sub("drives/d:/deep/er/Eight"), "8.0.0", "eight.exe");
    // The section name is the client id, 8, which ties the saved path to its record.
    qxtest::WriteFile(sandbox_.Sub("GameSettings.ini"), "[8]\r\nInstallPath=D:\\deep\\er\\Eight\r\n");
    // MakeDecoy writes "oldupd.exe", but this record's old updater has another name, so that file
    // is added. The version 0.0.1 that MakeDecoy installs is what gets reported as no installed
    // version.
    gametest::MakeDecoy(sandbox_.Sub("drives/c:/game/Nine"), "nine.exe").File("nineupd.exe");
    qxtest::MakeDirs(sandbox_.Sub("main"));
  }
  qxtest::Sandbox sandbox_;
  std::string list_;
};

TEST_F(GameScanTool, SearchExplainsEachPlaceAndWhyACandidateWasRejected) {
  Result r = RunTool({"search", "--explain", "--gamelist", list_, "--id", "7"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  for (const char* line : {"place  1 (launcher settings): no candidate\n",
                           "place 10 (disk \\瓦恩网络): no candidate\n",
                           "place 11 (disk \\game): C:\\game\\Seven rejected: a listed file is missing\n",
                           "place 12 (disk \\games): C:\\games\\Seven accepted\n",
                           "found at place 12: C:\\games\\Seven\n"}) {
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
  }
  EXPECT_EQ(std::string::npos, r.out.find("place 13")) << "the search stops at the accepting place";
  // Each place once, the one with two candidates (the two recent updaters) too.
  for (int place = 1; place <= 12; ++place) {
    SCOPED_TRACE(place);
    char head[16];
    // The padding and the closing blank keep the numbers apart: "place  1 " does not occur in
    // "place 11 ". The final line "found at place 12: " is not counted either, because a colon
    // follows its number.
    std::snprintf(head, sizeof head, "place %2d ", place);
    const size_t first = r.out.find(head);
    EXPECT_NE(std::string::npos, first) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(head, first + 1)) << r.out;
  }

  r = RunTool({"search", "--json", "--explain", "--gamelist", list_, "--id", "7"});
  EXPECT_NE(std::string::npos,
            r.out.find("{\"row\":11,\"place\":\"disk \\\\game\",\"candidate\":\"C:\\\\game\\\\Seven\","
                       "\"reason\":\"a listed file is missing\"}"))
      << r.out;
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the text, without searching the rest.
  EXPECT_EQ(0u, r.out.rfind("{\"path\":\"C:\\\\games\\\\Seven\",\"row\":12,\"tried\":[", 0)) << r.out;

  // Not installed, and not in the list: both not found, with a message for the unknown id.
  const struct {
    const char* id;
    const char* out;
    const char* err;
  } rows[] = {{"9", "not found\n", ""}, {"10", "", "qxtool: game 10 is not in the game list "}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    r = RunTool({"search", "--gamelist", list_, "--id", row.id});
    // A game that is not installed and an id that is not in the list share exit code 4.
    EXPECT_EQ(4, r.exit_code);
    EXPECT_EQ(row.out, r.out);
    EXPECT_EQ(0u, r.err.rfind(row.err, 0)) << r.err;
  }
}

TEST_F(GameScanTool, ScanReportsWhatIsInstalledAndSavesNothing) {
  const std::string settings_before = qxtest::ReadFile(sandbox_.Sub("GameSettings.ini"));
  // The scan ends with 0 although Nine is not installed, unlike a search for that one game, which
  // ends with 4.
  Result r = RunTool({"scan", "--json", "--gamelist", list_});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(
      "{\"games\":["
      "{\"id\":7,\"name\":\"Seven\",\"installed\":true,\"found_by\":\"install search, place 12 (disk \\\\games)\",\"row\":12,"
      "\"path\":\"C:\\\\games\\\\Seven\",\"version\":\"2.0.0\",\"rejected\":\"\"},"
      "{\"id\":8,\"name\":\"Eight\",\"installed\":true,\"found_by\":\"saved install path\",\"row\":0,"
      "\"path\":\"D:\\\\deep\\\\er\\\\Eight\",\"version\":\"8.0.0\",\"rejected\":\"\"},"
      "{\"id\":9,\"name\":\"Nine\",\"installed\":false,\"found_by\":\"\",\"row\":0,\"path\":\"\",\"version\":\"\","
      "\"rejected\":\"C:\\\\game\\\\Nine: no installed version\"}"
      "]}\n",
      r.out);
  // With "-" the list is read from standard input, which is RunTool's second argument; the output
  // must equal that of the run with the file.
  EXPECT_EQ(r.out, RunTool({"scan", "--json", "--gamelist", "-"}, qxtest::ReadFile(list_)).out) << "standard input";
  r = RunTool({"scan", "--gamelist=" + list_});
  EXPECT_EQ(0, r.exit_code);
  // The table of install-demo and qxmain games --table.
  for (const char* row : {"id     name                 installed version    path                                  "
                          "found by, or why not installed\n",
                          "7      Seven                yes       2.0.0      C:\\games\\Seven                        "
                          "install search, place 12 (disk \\games)\n",
                          "8      Eight                yes       8.0.0      D:\\deep\\er\\Eight                      "
                          "saved install path\n",
                          "9      Nine                 no        -          -                                     "
                          "not installed: C:\\game\\Nine: no installed version\n"}) {
    EXPECT_NE(std::string::npos, r.out.find(row)) << row << "\n" << r.out;
  }
  // Seven was found by searching, not at a saved path, so this is a case in which a scan could
  // have stored something; the settings file must still be the same byte for byte.
  EXPECT_EQ(settings_before, qxtest::ReadFile(sandbox_.Sub("GameSettings.ini")));
  EXPECT_EQ(2, RunTool({"scan"}).exit_code);
}

}  // namespace
