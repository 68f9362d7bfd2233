// ConvertGameList reads an answer piece by piece and leaves the answers outside the plain form to
// the conversion on the whole tree. Both must agree on every answer: the result, the text, and
// the failure. Checked on whole answers and on every small mutation of them (each byte removed,
// each of a set of bytes put in at each place), which walks the scanner through cut strings,
// stray brackets, comments, escapes, repeated names and trailing text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace {

void ExpectSameConversion(const std::string& body) {
  std::wstring pieces = L"stale";
  std::wstring whole = L"stale";
  std::vector<CGameCenter::RefusedListMember> pieces_refused(1), whole_refused(1);
  const bool pieces_ok = CGameCenter::ConvertGameList(body, pieces, &pieces_refused);
  const bool whole_ok = CGameCenter::ConvertGameListWholeTree(body, whole, &whole_refused);
  ASSERT_EQ(whole_ok, pieces_ok) << body;
  ASSERT_EQ(whole, pieces) << body;
  ASSERT_EQ(whole_refused.size(), pieces_refused.size()) << body;
  for (size_t i = 0; i < whole_refused.size(); ++i) {
    ASSERT_EQ(whole_refused[i].section + "/" + whole_refused[i].member + "/" + whole_refused[i].reason,
              pieces_refused[i].section + "/" + pieces_refused[i].member + "/" + pieces_refused[i].reason)
        << body;
  }
  if (!pieces_ok) {
    ASSERT_TRUE(pieces.empty()) << body;
  }
}

const char* const kAnswers[] = {
    (R"({"code":0,"extData":{"MoreGame":{"Version":"v1","PackIpList":"a;b"},"games":[{"Id":3,"Name":"A"},)"
     R"({"Id":1,"Name":"B","Private":true,"L":[1,{"x":2}]}],"Debug":{"MiddleNet":0}}})"),
    R"( { "extData" : { "games" : [ 7 , {"Id":"5"} , {"Id":-1,"e":""} , null , {"Id":1.0} ] } } )",
    R"({"extData":{"b":{"b":1,"B":2,"_":3,"a":4,"é":5},"B":{},"games":[],"_":{},"Zed":"x","A":[1],"N":null}})",
    R"({"extData":{"games":{"Id":1},"X":{"k":"v\"q\\u00e9","big":18446744073709551615,"f":-1.5e3}}})",
    R"({"extData":{"games":null,"S":{"t":true,"F":false,"n":null,"o":{"x":[[]]}}},"msg":"o\"k"})",
    R"({"extData":{"games":[{"Id":2,"Id":3}],"x\u0041":{"k":1}}})",
    R"({"a":{"b":[1,2,{"c":"]}\""}]},"extData":{"games":[{"Id":4,"s":"[{,:}]"}]}})",
    "{\"extData\":{\"games\":[{\"Id\":1} /* c */ ,{\"Id\":2}]}} // end",
    R"({"extData":{"games":[{"Id":1,"Name":"A\nProcess=e.exe\n[2]","[3]":1,"k=v":2,"x\ry":3}],"S\n[4]":{}}})",
    (R"({"extData":{"games":[{"Id":-2,"b":"q\"\\\/\b\f\t","a":0,"n":-0,"z":007,"m":-12,"x":1e2,"y":true},)"
     R"({"Id":true,"v":"\u00e9\uD83D\uDE00","w":123456789012345678,"u":1234567890123456789},)"
     R"({"Id":4294967297,"N":null,"F":false,"T":"é\r"},{"Id":"7"},{"Id":null},{"Name":"x"},{}]}})"),
    R"({"extData":{"games":[{"Id":1,"t":"a\qb"}]}})",
    (R"({"extData":{"games":[{"Id":1,"b":1,"a":"x"},{"Id":2,"b":2,"a":"y"},{"Id":3,"a":3,"b":"z"},)"
     R"({"b":4,"Id":4,"b":5},{"Id":5,"b":6,"a":"w"},{"Id":6,"b":7,"a":"v"}]}})"),
    R"({})",
    R"(null)",
};

TEST(GameListConversion, PiecesAndWholeTreeAgreeOnAnswers) {
  CSingleton<TraceLogger>::Instance().SetEnabled(false);
  for (const char* answer : kAnswers) {
    SCOPED_TRACE(answer);
    ExpectSameConversion(answer);
  }
  // Nesting around the scanner's own limit, inside a game and inside a settings member.
  for (int depth : {150, 199, 200, 201, 202, 400, 997, 998, 999, 1000, 1001}) {
    SCOPED_TRACE(depth);
    const std::string nest = std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
    ExpectSameConversion(R"({"extData":{"games":[{"Id":1,"d":)" + nest + "}]}}");
    ExpectSameConversion(R"({"extData":{"X":{"d":)" + nest + "}}}");
    ExpectSameConversion(R"({"extData":{"games":)" + nest + "}}");
  }
}

// A line break in a text of the answer, or a member name that would make a section line or
// another key, must not add keys or game sections to the text: that member is left out (with a
// log line) and every other member and record stays as it was.
TEST(GameListConversion, MembersThatWouldChangeTheTextsLinesAreLeftOut) {
  const std::string body =
      R"({"extData":{"games":[)"
      R"({"Id":101,"GameId":9101,"Name":"A\nProcess=evil.exe\n[102]\nName=Evil\nProcess=evil.exe","Process":"a.exe"},)"
      R"({"Id":102,"GameId":9102,"Name":"B","Process":"b.exe"},)"
      R"({"Id":103,"Name":"C","x\r\n[104]\r\nName":"D"," [105]":"1","Process=evil.exe":"","Process":"c.exe","Tip":"a\rb"}],)"
      R"("Set\n[106]":{"k":1},"S":{"k\n[107]\nk":"v","ok":"1"}}})";
  ExpectSameConversion(body);
  std::wstring text;
  std::vector<CGameCenter::RefusedListMember> refused;
  ASSERT_TRUE(CGameCenter::ConvertGameList(body, text, &refused));
  EXPECT_EQ(winport::text::WideToUtf8(text),
            "[S]\nok=1\n"
            "[101]\nGameId=9101\nId=101\nProcess=a.exe\nIndex=0\n"
            "[102]\nGameId=9102\nId=102\nName=B\nProcess=b.exe\nIndex=1\n"
            "[103]\nId=103\nName=C\nProcess=c.exe\nIndex=2\n");
  std::vector<std::string> seen;
  for (const auto& r : refused) seen.push_back(r.section + " | " + r.member + " | " + r.reason);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "S | k\n[107]\nk | a line break in its name",
                      "Set\n[106] |  | a line break in its name",
                      "101 | Name | a line break in its value",
                      "103 |  [105] | its name would start a section",
                      "103 | Process=evil.exe | its name holds \"=\"",
                      "103 | Tip | a line break in its value",
                      "103 | x\r\n[104]\r\nName | a line break in its name",
                  }));

  // Read as the catalogue reads it: three games, none with the injected program.
  GameLocalInfoMgr catalogue;
  catalogue.SetGameListText(text);
  std::vector<unsigned int> ids;
  catalogue.ReadGameList(L"", false, &ids);
  ASSERT_NE(catalogue.Reader(), nullptr);
  for (const CGameListItemInfo* r : catalogue.Reader()->Records()) {
    SCOPED_TRACE(r->Id);
    EXPECT_TRUE(r->Id == 101 || r->Id == 102 || r->Id == 103);
    EXPECT_NE(r->Process, L"evil.exe");
  }
}

// A text built into a CPackedText::Writer is handed on a piece at a time while it is made; it is
// the text of the one-string form, also when the answer turns out, past many pieces, to need the
// whole tree or to be no game list at all.
TEST(GameListConversion, TheTextBuiltInPiecesIsTheTextInOne) {
  CSingleton<TraceLogger>::Instance().SetEnabled(false);
  std::string games;
  for (int id = 1; id <= 6000; ++id) {
    const std::string n = std::to_string(id);
    games += R"({"Id":)" + n + R"(,"Name":"Game )" + n + R"(","Process":"g)" + n + R"(.exe","Private":true},)";
  }
  const std::string head = R"({"extData":{"MoreGame":{"Version":"v1"},"games":[)";
  const struct Row {
    const char* what;
    std::string body;
    bool ok;
  } rows[] = {
      {"the plain form", head + games + R"({"Id":0}]}})", true},
      {"a comment before the last game", head + games + R"(/* c */{"Id":0}]}})", true},
      {"cut short", head + games + R"({"Id":0})", false},
      {"a small answer", R"({"extData":{"games":[{"Id":1,"Name":"A"}]}})", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string one;
    ASSERT_EQ(row.ok, CGameCenter::ConvertGameList(row.body, one));
    CPackedText::Writer writer;
    writer.Append("stale");
    ASSERT_EQ(row.ok, CGameCenter::ConvertGameList(row.body, writer));
    EXPECT_EQ(one.size(), writer.size());
    CPackedText built;
    ASSERT_TRUE(writer.Finish(built));
    EXPECT_EQ(one, *built.Get());
  }
}

TEST(GameListConversion, PiecesAndWholeTreeAgreeOnEveryMutation) {
  CSingleton<TraceLogger>::Instance().SetEnabled(false);
  const std::string inserted = std::string("{}[]\",:/\\ *0-ne") + '\0';
  for (const char* answer : kAnswers) {
    const std::string body = answer;
    for (size_t at = 0; at <= body.size(); ++at) {
      if (at < body.size()) ExpectSameConversion(body.substr(0, at) + body.substr(at + 1));
      ExpectSameConversion(body.substr(0, at));
      for (char c : inserted) ExpectSameConversion(body.substr(0, at) + c + body.substr(at));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
