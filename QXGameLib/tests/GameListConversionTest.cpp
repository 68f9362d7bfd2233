// ConvertGameList reads an answer piece by piece and leaves the answers outside the plain form to
// the conversion on the whole tree. Both must agree on every answer: the result, the text, and
// the failure. Checked on whole answers and on every small mutation of them (each byte removed,
// each of a set of bytes put in at each place), which walks the scanner through cut strings,
// stray brackets, comments, escapes, repeated names and trailing text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "GameCenter/GameCenter.h"
#include "frame/Singleton.h"
#include "winport/TextCodec.h"

namespace {

void ExpectSameConversion(const std::string& body) {
  std::wstring pieces = L"stale";
  std::wstring whole = L"stale";
  const bool pieces_ok = CGameCenter::ConvertGameList(body, pieces);
  const bool whole_ok = CGameCenter::ConvertGameListWholeTree(body, whole);
  ASSERT_EQ(whole_ok, pieces_ok) << body;
  ASSERT_EQ(whole, pieces) << body;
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
