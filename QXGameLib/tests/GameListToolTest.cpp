// qxtool gamelist, run as a real child process: conversion output, the JSON of a read list, the
// three ways of reading agreeing, and the exit codes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/GameListKeys.h"
#include "ToolRunner.h"
#include "testsupport/TempDir.h"

namespace {

using tooltest::RunTool;
using tooltest::ToolResult;

// Runs the command line tool through RunTool with a list of arguments and, where needed, bytes for
// standard input, then checks the exit code, standard output and standard error in the ToolResult.
// Output of read goes through ParseJson where single members matter, so those checks do not depend
// on layout; a parse error there marks the test as failed but lets it go on. Input files lie in a
// TempDir that lives as long as the runs using it. The codes expected here are 0 for success, 1
// for a missing file, 2 for wrong arguments and 3 for input without a usable list.
Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors << text;
  return v;
}

TEST(GameListTool, ConvertPrintsTheGameListText) {
  // The first input begins with a UTF-8 byte order mark, which must not disturb the parser or
  // reach the output. Its game section is named after the Id, 12, and gains an Index=0 line that
  // the answer does not contain.
  const struct {
    const char* name;
    std::string input;
    int exit_code;
    std::string out;
  } rows[] = {
      {"a list", "\xEF\xBB\xBF{\"extData\":{\"games\":[{\"Id\":12,\"Name\":\"游戏\"}],\"D\":{\"k\":1}}}", 0,
       "[D]\nk=1\n[12]\nId=12\nName=游戏\nIndex=0\n"},
      {"an empty object", "{}", 3, ""},
      {"JSON of something else", "{\"extData\":{},\"games\":[{\"Id\":1}]}", 3, ""},
      {"not a game list", "[]", 3, ""},
      {"not JSON", "oops", 3, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a file argument convert reads standard input. The same bytes then go in as a file,
    // and both ways must give the same code and output.
    ToolResult from_stdin = RunTool({"gamelist", "convert"}, row.input);
    EXPECT_EQ(row.exit_code, from_stdin.exit_code) << from_stdin.err;
    EXPECT_EQ(row.out, from_stdin.out);
    // Standard error must hold a message exactly when the run fails, so a successful conversion
    // has to stay silent there.
    EXPECT_EQ(row.exit_code != 0, !from_stdin.err.empty());

    qxtest::TempDir dir;
    ASSERT_TRUE(qxtest::WriteFile(dir.Sub("answer.json"), row.input));
    ToolResult from_file = RunTool({"gamelist", "convert", dir.Sub("answer.json")});
    EXPECT_EQ(row.exit_code, from_file.exit_code);
    EXPECT_EQ(row.out, from_file.out);
  }
}

TEST(GameListTool, ReadPrintsEveryMemberAndTheThreeWaysAgree) {
  qxtest::TempDir dir;
  const std::string file = dir.Sub("gamelist.ini");
  ASSERT_TRUE(qxtest::WriteFile(
      file,
      "[MoreGame]\nCanShowGameList=5;0\nCommonHostToIp={\"a\":[\"b\"]}\nIpCTC=1.1.1.1\nPackIpListCTC=p\n"
      "[g]\nId=7\nGameId=70\nName=Seven\nGate=sv\nPrivate=1\nForceRunAsAdminOSList=10;6\nNewsUrlList=x\n"
      "LimitDownNoforceSpeed=-2\nExtraRunParam={\"k\":[1,\"s\"]}\n"));

  ToolResult file_way = RunTool({"gamelist", "read", file});
  ToolResult text_way = RunTool({"gamelist", "read", "--text", file});
  ToolResult older_way = RunTool({"gamelist", "read", "--older", file});
  ASSERT_EQ(0, file_way.exit_code) << file_way.err;
  ASSERT_EQ(0, text_way.exit_code) << text_way.err;
  ASSERT_EQ(0, older_way.exit_code) << older_way.err;
  EXPECT_EQ(file_way.out, text_way.out);

  const Json::Value v = ParseJson(file_way.out);
  ASSERT_EQ(1u, v["ids"].size());
  EXPECT_EQ(7u, v["ids"][0].asUInt());
  const Json::Value& g = v["games"][0];
  size_t key_count = 0;
  GameListKeys(&key_count);
  EXPECT_EQ(key_count, g.size());  // every member of a record
  EXPECT_EQ("Seven", g["Name"].asString());
  EXPECT_TRUE(g["Private"].isBool() && g["Private"].asBool());
  EXPECT_TRUE(g["HttpGray"].isBool() && g["HttpGray"].asBool());
  EXPECT_EQ(-2, g["LimitDownNoforceSpeed"].asInt());
  EXPECT_EQ("about:blank", g["NewsUrlList"][0].asString());
  EXPECT_EQ(6, g["ForceRunAsAdminOSList"][0].asInt());  // sets come sorted
  EXPECT_EQ("s", g["ExtraRunParam"]["k"][1].asString());
  const Json::Value& p = v["public"];
  EXPECT_EQ(15u, p.size());  // every member of the public record
  EXPECT_EQ(0, p["CanShowGameList"][0].asInt());
  EXPECT_EQ("p", p["pack_ip_list_by_ip"]["1.1.1.1"].asString());
  EXPECT_TRUE(p["QXServiceConfig"].isNull());
  EXPECT_EQ(9u, p["EnableSmallAccountGames"].size());

  const Json::Value o = ParseJson(older_way.out);
  EXPECT_EQ(v["ids"], o["ids"]);
  EXPECT_EQ(0u, o["public"]["EnableSmallAccountGames"].size());
  EXPECT_EQ("sv", o["games"][0]["Gate"].asString());
  EXPECT_EQ(g["ForceRunAsAdminOSList"], o["games"][0]["ForceRunAsAdminOSList"]);
}

TEST(GameListTool, ReadTakesAServerAnswerOrStandardInputAndRefusesWhatHoldsNoList) {
  const std::string answer = "{\"extData\":{\"games\":[{\"Id\":12,\"Name\":\"A\"},{\"Id\":13}],\"D\":{\"k\":1}}}";
  const ToolResult converted = RunTool({"gamelist", "convert"}, answer);
  ASSERT_EQ(0, converted.exit_code);
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("answer.json"), answer));
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("text.ini"), converted.out));
  const ToolResult from_text = RunTool({"gamelist", "read", "--text", dir.Sub("text.ini")});
  ASSERT_EQ(0, from_text.exit_code) << from_text.err;
  // The second game has an Id but no Name, and it still counts as a record.
  EXPECT_EQ(2u, ParseJson(from_text.out)["games"].size());
  // The answer itself reads as its conversion does, from a file or from standard input.
  const ToolResult from_answer = RunTool({"gamelist", "read", dir.Sub("answer.json")});
  EXPECT_EQ(0, from_answer.exit_code) << from_answer.err;
  EXPECT_EQ(from_text.out, from_answer.out);
  EXPECT_EQ(from_text.out, RunTool({"gamelist", "read", "-"}, answer).out);
  EXPECT_EQ(from_text.out, RunTool({"gamelist", "read", "--text", "-"}, converted.out).out);

  // Each input is refused for holding no game, even the one that parses well but has nothing
  // except a MoreGame section. Input that looks like JSON gets a message of its own, and broken
  // JSON is told apart from valid JSON of another shape.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    const char* err_part;
  } rows[] = {
      {"garbage", {}, "just some words\n", "standard input: holds no game list"},
      {"an empty file", {}, "", "holds no game list"},
      {"only list-wide settings", {}, "[MoreGame]\nVersion=1\n", "holds no game list"},
      {"garbage, older procedure", {"--older"}, "just some words\n", "holds no game list"},
      {"JSON of something else", {}, "{\"rows\":[1,2]}", "not a server game list"},
      {"broken JSON", {}, "{\"extData\":", "not a valid server game list"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"gamelist", "read"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back("-");
    const ToolResult r = RunTool(args, row.input);
    EXPECT_EQ(3, r.exit_code);
    // Nothing may reach standard output on a refusal, so a script cannot take the result for an
    // empty list.
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(std::string::npos, r.err.find(row.err_part)) << r.err;
  }
}

// A line break in a text of the answer would add keys and games to the text: convert and read
// leave that member out, say so, and keep the other games whole.
TEST(GameListTool, MembersThatWouldAddLinesAreShownAndLeftOut) {
  const std::string answer =
      R"({"extData":{"games":[{"Id":101,"Name":"A\nProcess=evil.exe\n[102]\nName=Evil","Process":"a.exe"},)"
      R"({"Id":102,"Name":"B","Process":"b.exe","x\n[103]\nName":"C"}]}})";
  const ToolResult converted = RunTool({"gamelist", "convert"}, answer);
  ASSERT_EQ(0, converted.exit_code) << converted.err;
  EXPECT_EQ("[101]\nId=101\nProcess=a.exe\nIndex=0\n[102]\nId=102\nName=B\nProcess=b.exe\nIndex=1\n", converted.out);
  EXPECT_NE(std::string::npos,
            converted.err.find("standard input: member \"Name\" of [101] left out: a line break in its value"))
      << converted.err;
  EXPECT_NE(std::string::npos,
            converted.err.find("member \"x\\n[103]\\nName\" of [102] left out: a line break in its name"))
      << converted.err;
  const Json::Value as_json = ParseJson(RunTool({"gamelist", "convert", "--json"}, answer).out);
  EXPECT_EQ(2u, as_json["refused"].size());

  const ToolResult read = RunTool({"gamelist", "read", "-"}, answer);
  ASSERT_EQ(0, read.exit_code) << read.err;
  const Json::Value v = ParseJson(read.out);
  ASSERT_EQ(2u, v["refused"].size());
  EXPECT_EQ("101", v["refused"][0]["section"].asString());
  EXPECT_EQ("Name", v["refused"][0]["member"].asString());
  EXPECT_EQ("a line break in its value", v["refused"][0]["reason"].asString());
  EXPECT_EQ("x\n[103]\nName", v["refused"][1]["member"].asString());
  ASSERT_EQ(2u, v["games"].size());
  EXPECT_EQ("", v["games"][0]["Process"].asString());  // a game without Name reads no further key
  EXPECT_EQ("B", v["games"][1]["Name"].asString());
  EXPECT_EQ("b.exe", v["games"][1]["Process"].asString());
}

TEST(GameListTool, ClearErrorsForBadArgumentsAndMissingFiles) {
  // A missing file gives 1, and a command line that cannot be understood gives 2. The texts are
  // fragments, so the rest of a message may change freely.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* err_part;
  } rows[] = {
      {{"gamelist", "read", "/nonexistent-dir-for-tests/x.ini"}, 1, "x.ini: no such file"},
      {{"gamelist", "convert", "/nonexistent-dir-for-tests/x.json"}, 1, "x.json: no such file"},
      {{"gamelist", "read"}, 2, "needs a FILE"},
      {{"gamelist", "read", "--bogus", "f"}, 2, "unknown option"},
      {{"gamelist", "read", "--older", "--text", "f"}, 2, "exclude"},
      {{"gamelist", "convert", "a", "b"}, 2, "at most one"},
      {{"gamelist", "frobnicate"}, 2, "unknown subcommand"},
      {{"gamelist"}, 2, "missing subcommand"},
      {{"nosuchcommand"}, 2, "unknown command"},
      {{}, 2, "usage"},
  };
  for (const auto& row : rows) {
    // Calling back() on an empty vector is undefined, and the last row has no arguments, so it
    // gets a label of its own.
    SCOPED_TRACE(row.args.empty() ? std::string("(none)") : row.args.back());
    ToolResult r = RunTool(row.args);
    EXPECT_EQ(row.exit_code, r.exit_code);
    EXPECT_NE(std::string::npos, r.err.find(row.err_part)) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(GameListTool, Help) {
  // Help that was asked for goes to standard output with code 0, while a call without arguments
  // prints its usage to standard error with code 2.
  ToolResult top = RunTool({"--help"});
  EXPECT_EQ(0, top.exit_code);
  EXPECT_NE(std::string::npos, top.out.find("gamelist"));
  ToolResult sub = RunTool({"gamelist", "--help"});
  EXPECT_EQ(0, sub.exit_code);
  EXPECT_NE(std::string::npos, sub.out.find("read [--older | --text] FILE"));
}

// A value of |key| that differs from its default in every member it fills.
std::string NonDefaultValue(const GameListKey& key) {
  using Kind = GameListKey::Kind;
  switch (key.kind) {
    case Kind::kFlag: return std::wstring(key.def) == L"1" ? "0" : "1";
    case Kind::kInt: case Kind::kUInt: case Kind::kInt64: return "7";
    case Kind::kInt32Widened: return "-2";
    case Kind::kIntList: case Kind::kIntSet: return "3;4";
    case Kind::kTextList: case Kind::kTextListWithEmpty: return "a;b";
    case Kind::kJson: return "{\"a\":1}";
    case Kind::kLowestPc: return "5;t;1";
    case Kind::kVersion: return "1.2.3";
    default: return "v.exe";
  }
}

// Each key of the table, set alone in a section of its own, changes exactly its own member of the
// record that qxtool shows (the rows of one key change that key's members), and the older
// procedure leaves the keys of the newer ones alone.
TEST(GameListTool, EveryKeyOfTheTableIsReadIntoItsMemberAndShown) {
  size_t count = 0;
  const GameListKey* keys = GameListKeys(&count);
  ASSERT_GE(count, 3u);
  std::string text = "[base]\nId=1\nName=n\n";
  for (size_t i = 3; i < count; ++i) {
    text += "[k" + std::to_string(i) + "]\nId=" + std::to_string(100 + i) + "\nName=n\n" +
            CodeConversion::t2utf8(keys[i].key) + "=" + NonDefaultValue(keys[i]) + "\n";
  }
  qxtest::TempDir dir;
  const std::string file = dir.Sub("gamelist.ini");
  ASSERT_TRUE(qxtest::WriteFile(file, text));
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older procedure" : "parser");
    const ToolResult result =
        older ? RunTool({"gamelist", "read", "--older", file}) : RunTool({"gamelist", "read", file});
    ASSERT_EQ(0, result.exit_code) << result.err;
    const Json::Value list = ParseJson(result.out);
    std::map<unsigned, Json::Value> by_id;
    for (const Json::Value& game : list["games"]) by_id[game["Id"].asUInt()] = game;
    ASSERT_EQ(count - 2, by_id.size());
    const Json::Value& base = by_id[1];
    for (size_t i = 3; i < count; ++i) {
      SCOPED_TRACE(keys[i].member);
      const Json::Value& game = by_id[static_cast<unsigned>(100 + i)];
      ASSERT_EQ(count, game.size());
      for (size_t j = 1; j < count; ++j) {
        const char* member = keys[j].member;
        const bool same_key = std::wstring(keys[j].key) == keys[i].key;
        if (!same_key || (older && keys[j].ex_only)) {
          EXPECT_EQ(base[member], game[member]) << member;
        } else {
          EXPECT_NE(base[member], game[member]) << member;
        }
      }
    }
  }
}

// The key list of docs/gamelist-ini.md is the table's own.
TEST(GameListTool, TheDocumentedKeysAreTheTable) {
  const ToolResult result = RunTool({"gamelist", "keys"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  EXPECT_EQ(GameListKeysMarkdown(), result.out);
  std::ifstream doc(QX_SOURCE_DIR "/docs/gamelist-ini.md");
  ASSERT_TRUE(doc) << "docs/gamelist-ini.md not found";
  std::stringstream content;
  content << doc.rdbuf();
  EXPECT_NE(std::string::npos, content.str().find(result.out))
      << "docs/gamelist-ini.md must hold the output of `qxtool gamelist keys`:\n" << result.out;
}

}  // namespace
