// qxtool updatelist, run as a real child: parse with its JSON and its error position, and fetch
// against a loopback server whose first address is refused.
#include <gtest/gtest.h>

#include <string>

#include "../ToolRunner.h"
#include "frame/Events.h"
#include "testsupport/HttpServer.h"
#include "testsupport/TempDir.h"

namespace {

using tooltest::RunTool;

TEST(UpdateListTool, Parse) {
  qxtest::TempDir dir;
  const std::string good = dir.Sub("good"), bad = dir.Sub("bad");
  qxtest::WriteFile(good, "1.0.1 main -url:a -min:1\n1.0.2.3 main -url:b -size:9\n1.0.3 main -url:c -gray:1 -silent:1 -size:4\n");
  qxtest::WriteFile(bad, "1.0.1 main -url:a\n1.0.1 main -url:b\n");
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } rows[] = {
      {{"updatelist", "parse", "--json", good, "--current", "1.0.1"},
       0,
       "{\"ok\":true,\"taken\":[{\"version\":\"1.0.2\",\"url\":\"b\",\"size\":9}],\"skipped\":[{\"version\":\"1.0.1\","
       "\"url\":\"a\",\"min\":1}],\"latest\":\"1.0.2\",\"minimum\":\"1.0.1\",\"gray\":\"1.0.3\",\"gray_found\":true,"
       "\"gray_silent\":true,\"gray_size\":4}\n"},
      {{"updatelist", "parse", "--json", good, "--gray", "--type", "mini"},
       0,
       "{\"ok\":true,\"taken\":[],\"skipped\":[],\"latest\":\"\",\"minimum\":\"\",\"gray\":\"\",\"gray_found\":false,"
       "\"gray_silent\":false,\"gray_size\":0}\n"},
      {{"updatelist", "parse", "--json", bad},
       3,
       "{\"ok\":false,\"taken\":[],\"skipped\":[],\"latest\":\"\",\"minimum\":\"\",\"gray\":\"\","
       "\"gray_found\":false,\"gray_silent\":false,\"gray_size\":0,\"error\":\"at byte 18 a version above the "
       "previous one was expected, but \\\"1.0.1\\\" was found\"}\n"},
      {{"updatelist", "parse", good, "--current", "1.x"}, 2, ""},
      {{"updatelist", "parse", good, "--type", "full"}, 2, ""},
      {{"updatelist", "parse", dir.Sub("missing")}, 1, ""},
      {{"updatelist", "frobnicate"}, 2, ""},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& a : row.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const tooltest::ToolResult r = RunTool(row.args);
    EXPECT_EQ(row.exit_code, r.exit_code) << r.err;
    EXPECT_EQ(row.out, r.out);
  }
  const tooltest::ToolResult r = RunTool({"updatelist", "parse", bad});
  EXPECT_EQ("qxtool: " + bad + ": at byte 18 a version above the previous one was expected, but \"1.0.1\" was found\n",
            r.err);
  EXPECT_EQ(r.out.find("url=a"), std::string::npos) << "a rejected list shows no record as taken:\n" << r.out;
}

TEST(UpdateListTool, FetchFailsOverToTheSecondAddress) {
  qxtest::Sandbox sandbox;
  qxtest::HttpServer server;
  qxtest::HttpServer::Script list;
  list.body = "1.0.1 main -url:a\n1.0.2 main -url:b -size:9\n";
  server.Set("/list", list);
  const std::string refused = "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/list";
  const std::string game = sandbox.Sub("drives/c:/Games/G7");
  qxtest::WriteFile(game + "/game.exe", "x");
  qxtest::WriteFile(game + "/update.ini",
                    "[Setting]\r\nVersion=1.0.1\r\nUpdateURL=" + refused + " " + server.Url("/list") + "\r\n");
  const std::string gamelist = sandbox.Sub("gamelist.ini");
  qxtest::WriteFile(gamelist, "[g]\r\nId=7\r\nGameId=70\r\nName=G\r\nProcess=game.exe\r\n");
  qxtest::WriteFile(sandbox.Sub("GameSettings.ini"), "[7]\r\nInstallPath=C:\\Games\\G7\r\n");

  tooltest::ToolResult r = RunTool({"updatelist", "fetch", "--json", "--gamelist", gamelist, "--id", "7"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  const std::string event =
      "\"event\":" + std::to_string(EVT_UPDATE_LIST_RESULT) + ",\"name\":\"EVT_UPDATE_LIST_RESULT\"";
  EXPECT_NE(std::string::npos, r.out.find(event)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"latest_version\":\"1.0.2\",")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"patch_num\":1,\"tt_size\":9,")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"addresses\":[\"" + refused + "\",\"" + server.Url("/list") + "\"],\"url\":\"" +
                                              server.Url("/list") + "\""))
      << r.out;
  r = RunTool({"updatelist", "fetch", "--gamelist", gamelist, "--id", "8"});
  EXPECT_EQ(4, r.exit_code);
}

}  // namespace
