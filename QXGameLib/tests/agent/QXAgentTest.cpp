// The agent endpoint: the value mapping, the filter list, events 652 and 653, the JSON and
// forwarded forms, shared values, and real peer processes on the other end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "testsupport/ChildProcess.h"
#include "PeerLink/ShareValue.h"
#include "QXAgent/AgentWire.h"
#include "QXCommonLib/JsonConvertor.h"
#include "winport/Window.h"

using namespace agenttest;

namespace {

// The types of the values of a message body, in order.
std::vector<unsigned int> TypesOf(const CShareMsg& written) {
  // Rebuilds a second message from the body, so the caller's read position plays no part.
  // TryReadValue gives the size of the value at read_pos, and the loop itself must add it; without
  // that step the same value would be read forever. A size of 0 ends the walk.
  CShareMsg msg;
  msg.SetBody(written.Body());
  std::vector<unsigned int> types;
  CShareValue v;
  for (unsigned int n = msg.TryReadValue(v); n != 0; n = msg.TryReadValue(v)) {
    types.push_back(v.type);
    msg.read_pos += n;
  }
  return types;
}

// Starts from arrayValue rather than a default ProtoValue, so that an empty list gives an empty
// array and not null. The tests below tell these two apart.
ProtoValue Array(std::initializer_list<ProtoValue> items) {
  ProtoValue a(ProtoValue::arrayValue);
  for (const ProtoValue& v : items) a.append(v);
  return a;
}

TEST(AgentWireTest, ValuesToMessageAndBack) {
  ProtoValue object;
  // "b" goes in before "a" on purpose: the object row expects 2 before "x", which shows that
  // members are written in insertion order and not sorted by key.
  object["b"] = 2;
  object["a"] = L"x";
  ProtoValue nested;
  nested["k"] = 1;
  // read_back can differ from value because integers travel as unsigned 32-bit values: 0x100000002
  // keeps only its low half and returns as 2, and -1 returns as 0xFFFFFFFF. Null, object and array
  // elements inside an array leave no trace in the body at all.
  struct Row {
    const char* what;
    ProtoValue value;
    std::vector<unsigned int> types;
    ProtoValue read_back;
  } rows[] = {
      {"null, object and integer give only the integer", Array({ProtoValue(), nested, 5}), {SHARE_VALUE_UINT},
       Array({5u})},
      {"each kind its type", Array({std::string("ab"), std::wstring(L"wé"), 7}),
       {SHARE_VALUE_STR, SHARE_VALUE_WSTR, SHARE_VALUE_UINT}, Array({std::string("ab"), std::wstring(L"wé"), 7u})},
      {"wide integers lose their high bits", Array({0x100000002LL, -1}), {SHARE_VALUE_UINT, SHARE_VALUE_UINT},
       Array({2u, 0xFFFFFFFFu})},
      {"object members without keys, in order", object, {SHARE_VALUE_UINT, SHARE_VALUE_WSTR}, Array({2u, L"x"})},
      {"a nested array is skipped", Array({Array({1, 2})}), {}, ProtoValue()},
      {"nothing reads back as null", ProtoValue(ProtoValue::arrayValue), {}, ProtoValue()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CShareMsg msg(0x1234);
    // The call reports success even for the rows that write no value, so a true result does not
    // mean that the body holds something.
    ASSERT_TRUE(CSingleton<CQXAgent>::Instance().ProtoValueToShareMsg(row.value, &msg));
    EXPECT_EQ(msg.msg_no, 0x1234u);
    EXPECT_EQ(TypesOf(msg), row.types);
    ProtoValue back = qxwire::ReadValues(&msg);
    EXPECT_EQ(back, row.read_back);
    // The last two rows expect null and not an empty array. Comparing the kind holds that
    // difference even if operator== were to treat the two alike.
    EXPECT_EQ(back.ValueType, row.read_back.ValueType);
  }
  // A null target is reported as a failure, while reading from a null message simply gives null.
  EXPECT_FALSE(CSingleton<CQXAgent>::Instance().ProtoValueToShareMsg(Array({1}), nullptr));
  EXPECT_TRUE(qxwire::ReadValues(nullptr).isNull());
}

TEST(AgentWireTest, ReadingStartsAtTheReadPositionAndKeepsEveryType) {
  CShareMsg msg;
  msg.WriteUint(1);
  msg.WriteStr("gone");
  msg.WriteValue(CShareValue());  // type 0
  msg.WriteUint64(0x123456789ULL);
  msg.WriteWStr(std::wstring(L"w"));
  unsigned int first = 0;
  std::string consumed;
  // These two reads move the read position past 1 and "gone", so ReadValues starts at the third
  // value. The type 0 value turns into null but keeps its place, which leaves three elements:
  // null, the 64-bit number, and "w". The 64-bit number must come back with its high bits, unlike
  // the integers that ProtoValueToShareMsg narrows.
  ASSERT_TRUE(msg.ReadUint(&first));
  ASSERT_TRUE(msg.ReadStrAssign(consumed));
  ProtoValue back = qxwire::ReadValues(&msg);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_TRUE(back[0].isNull());
  EXPECT_EQ(back[1].integer(), 0x123456789LL);
  EXPECT_EQ(back[2].string(), L"w");
  EXPECT_TRUE(qxwire::ReadValues(&msg).isNull()) << "nothing left after the first reading";
}

TEST(AgentWireTest, JsonFormAndItsFaults) {
  ProtoValue obj;
  obj["ui32ProtocolNum"] = QXMAIN_SIGN_IN;
  obj["account"] = L"用户";
  CShareMsg msg(DM_QS2I_JSON);
  ASSERT_TRUE(qxwire::AppendJson(obj, &msg));
  EXPECT_EQ(TypesOf(msg), std::vector<unsigned int>{SHARE_VALUE_STR});
  std::string text;
  ProtoValue back;
  ASSERT_EQ(qxwire::ReadJson(&msg, text, back), qxwire::JsonRead::kOk);
  EXPECT_EQ(back["ui32ProtocolNum"].integer(), QXMAIN_SIGN_IN);
  EXPECT_EQ(back["account"], ProtoValue(L"用户"));

  struct Row {
    const char* what;
    std::function<void(CShareMsg&)> fill;
    qxwire::JsonRead expected;
  } rows[] = {
      {"no value", [](CShareMsg&) {}, qxwire::JsonRead::kNoText},
      {"a wide string", [](CShareMsg& m) { m.WriteWStr(std::wstring(L"{}")); }, qxwire::JsonRead::kNoText},
      {"a number", [](CShareMsg& m) { m.WriteUint(1); }, qxwire::JsonRead::kNoText},
      {"text that does not parse", [](CShareMsg& m) { m.WriteStr("{\"ui32ProtocolNum\":"); }, qxwire::JsonRead::kBadJson},
      {"not an object", [](CShareMsg& m) { m.WriteStr("[1,2]"); }, qxwire::JsonRead::kBadJson},
      {"a huge text", [](CShareMsg& m) { m.WriteStr("{\"a\":\"" + std::string(qxwire::kMaxJsonBytes, 'x') + "\"}"); },
       qxwire::JsonRead::kBadJson},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CShareMsg bad(DM_I2QS_JSON);
    row.fill(bad);
    ProtoValue out = ProtoValue(7);
    EXPECT_EQ(qxwire::ReadJson(&bad, text, out), row.expected);
    EXPECT_TRUE(out.isNull());
  }
}

TEST(AgentWireTest, DumpsHideSecretsAtAnyDepth) {
  ProtoValue v;
  v["ui32ProtocolNum"] = QXMAIN_HOST_MSG;
  v["info"]["strPswMd5"] = L"d41d8cd98f00b204e9800998ecf8427e";
  v["info"]["strTmpPswMd5"] = L"0cc175b9c0f1b6a831c399e269772661";
  v["list"].append(ProtoValue())["token"] = L"tok-123";
  v["strAccount"] = L"alice";
  v["psw_type"] = 7;
  v["token_sent"] = 1;
  std::wstring dump = qxwire::DumpForLog(v);
  EXPECT_EQ(dump.find(L"d41d8cd9"), std::wstring::npos);
  EXPECT_EQ(dump.find(L"0cc175b9"), std::wstring::npos);
  EXPECT_EQ(dump.find(L"tok-123"), std::wstring::npos);
  EXPECT_NE(dump.find(L"alice"), std::wstring::npos);
  EXPECT_NE(dump.find(L"256"), std::wstring::npos);
  EXPECT_NE(dump.find(L"\"psw_type\":7"), std::wstring::npos) << dump;  // what kind of login, no secret
  EXPECT_NE(dump.find(L"\"token_sent\":1"), std::wstring::npos) << dump;
  for (const char* name : {"psw", "strPswMd5", "strTmpPswMd5", "password", "token", "sToken", "run_game_token"}) {
    EXPECT_TRUE(qxwire::IsSecretKey(name)) << name;
  }
}

class QXAgentTest : public AgentFixture {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp, so that the flag already has its value when the fixture builds
    // its state.
    hook_adapter_ = false;
    AgentFixture::SetUp();
  }
};

// The filters are plain functions and cannot capture anything, so they record their calls through
// this pointer. It has to point to a live vector for as long as one of them is registered, since
// they use it without a null check.
std::vector<std::string>* g_seen = nullptr;
bool FilterA(CShareMsg* msg, void*, CShareMsg*) {
  unsigned int v = 0;
  msg->ReadUint(&v);  // reads; the next filter still sees the message whole
  g_seen->push_back("A");
  return false;
}
bool FilterB(CShareMsg* msg, void*, CShareMsg*) {
  g_seen->push_back("B");
  // Claims message 2 alone. Returning true ends the walk, so the filters after this one do not run
  // and no event is fired.
  return msg->msg_no == 2;
}
bool FilterC(CShareMsg*, void*, CShareMsg*) {
  g_seen->push_back("C");
  return false;
}

TEST_F(QXAgentTest, FiltersRunInOrderAndTheFirstClaimEndsTheWalk) {
  std::vector<std::string> seen;
  g_seen = &seen;
  agent().AddShareAgentMsgFilter(&FilterA);
  agent().AddShareAgentMsgFilter(&FilterB);
  agent().AddShareAgentMsgFilter(&FilterC);
  // FilterA goes in a second time on purpose: the list keeps duplicates, so message 1 is seen as
  // A, B, C, A. Message 2 stops at B and leaves just A, B.
  agent().AddShareAgentMsgFilter(&FilterA);
  PeerAgent peer("test_peer");
  struct Row {
    unsigned int msg_no;
    std::vector<std::string> seen;
    bool event;
  } rows[] = {
      {1, {"A", "B", "C", "A"}, true},
      {2, {"A", "B"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.msg_no);
    seen.clear();
    events_.clear();
    CShareMsg msg(row.msg_no);
    msg.WriteUint(41);
    ASSERT_TRUE(peer.PostToService(msg));
    // The wait ends as soon as enough calls have come in, and PumpIdle then lets any surplus
    // filter call or event arrive. Without it the exact comparisons below could pass before an
    // unwanted extra one shows up.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= row.seen.size(); }));
    PumpIdle();
    EXPECT_EQ(seen, row.seen);
    auto fired = EventsOf(EVT_AGENT_MSG_RECEIVED);
    ASSERT_EQ(fired.size(), row.event ? 1u : 0u);
    if (row.event) {
      EXPECT_EQ(fired[0].payload, Array({41u})) << "the filters' reading does not eat the values";
      EXPECT_EQ(agent().GetAgentNameByAgtId(reinterpret_cast<void*>(fired[0].lparam)), "test_peer");
    }
  }
  agent().RemoveShareAgentMsgFilter(&FilterA);
  seen.clear();
  ASSERT_TRUE(peer.PostToService(CShareMsg(1)));
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "C"})) << "removing takes every entry of the filter";
  // The remaining filters must go before the test returns, because g_seen points to a local vector
  // and the agent is a singleton that may outlive it.
  agent().RemoveShareAgentMsgFilter(&FilterB);
  agent().RemoveShareAgentMsgFilter(&FilterC);
  g_seen = nullptr;
}

TEST_F(QXAgentTest, UnclaimedMessageBecomesEvent652) {
  PeerAgent peer("test_peer");
  CShareMsg empty(0x77);
  ASSERT_TRUE(peer.PostToService(empty));
  ASSERT_TRUE(PumpUntil([&] { return !EventsOf(EVT_AGENT_MSG_RECEIVED).empty(); }));
  // Event 652 carries the message number in wparam, the sender's agent id in lparam and the values
  // as payload. The id can be turned into a name with GetAgentNameByAgtId, as the other tests do.
  FiredEvent e = EventsOf(EVT_AGENT_MSG_RECEIVED)[0];
  EXPECT_EQ(e.wparam, 0x77u);
  EXPECT_TRUE(e.payload.isNull()) << "a message without values gives a null payload";
  EXPECT_EQ(LinesWith(L"CQXAgent recv:0x77").size(), 1u);
  EXPECT_EQ(LinesWith(L"type:0x77").size(), 1u);
}

TEST_F(QXAgentTest, PutMsgToQXMainCarriesJsonAndLogsWithoutSecrets) {
  ProtoValue value;
  value["ui32ProtocolNum"] = QXMAIN_AUTO_LOGIN;
  value["loginInfo"]["strPswMd5"] = L"5f4dcc3b5aa765d61d8327deb882cf99";
  EXPECT_FALSE(agent().PutMsgToQXMain(value)) << "no main client";
  EXPECT_EQ(LinesWith(L"PutMsgToQX >>> 0x107").size(), 1u);
  EXPECT_EQ(LinesWith(L"PutMsgToQX msg:").size(), 1u);

  PeerAgent qxmain(kQXMainAgentName);
  EXPECT_TRUE(agent().PutMsgToQXMain(value));
  ASSERT_TRUE(PumpUntil([&] { return !qxmain.Received(DM_QS2I_JSON).empty(); }));
  CShareMsg got;
  got.SetBody(qxmain.Received(DM_QS2I_JSON)[0].body);
  std::string text;
  ProtoValue json;
  ASSERT_EQ(qxwire::ReadJson(&got, text, json), qxwire::JsonRead::kOk);
  EXPECT_EQ(json["ui32ProtocolNum"].integer(), QXMAIN_AUTO_LOGIN);
  EXPECT_EQ(json["loginInfo"]["strPswMd5"], value["loginInfo"]["strPswMd5"]) << "the main client gets it";
  EXPECT_EQ(qxmain.Received(DM_QS2I_JSON)[0].sender, kQXServiceAgentName);
  EXPECT_FALSE(AnyLineContains(L"5f4dcc3b")) << "but no log line shows it";
}

TEST_F(QXAgentTest, ForwardedForm) {
  PeerAgent qxmain(kQXMainAgentName);
  PeerAgent game(GameAgentName(42));
  void* game_id = agent().FindAgent(GameAgentName(42));
  ASSERT_NE(game_id, nullptr);
  EXPECT_TRUE(agent().ForwardMsgToQXMain(0x8010, game_id, Array({9, L"w"})));
  EXPECT_TRUE(agent().ForwardMsgToQXMain(0x8011, GameAgentName(42), Array({})));
  ASSERT_TRUE(PumpUntil([&] { return qxmain.msgs.size() >= 2; }));
  EXPECT_EQ(qxmain.msgs[0].msg_no, 0x8010u);
  EXPECT_EQ(PeerAgent::Values(qxmain.msgs[0].body),
            Array({static_cast<unsigned int>(DM_QS2I_FORWARD), GameAgentName(42), 9u, L"w"}));
  EXPECT_EQ(qxmain.msgs[1].msg_no, 0x8011u);

  lines_.clear();
  EXPECT_FALSE(agent().ForwardMsgToQXMain(0x8012, GameAgentName(43), Array({})));
  EXPECT_TRUE(lines_.empty()) << "an unknown sender name returns at once";
  EXPECT_FALSE(agent().ForwardMsgToQXMain(0x8013, reinterpret_cast<void*>(0x5), Array({})));
  EXPECT_EQ(LinesWith(L"ForwardMsgToQXMain: 0x8013 ret:0").size(), 1u);
  PumpIdle();
  EXPECT_EQ(qxmain.msgs.size(), 2u) << "a sender without a name sends nothing";
}

TEST_F(QXAgentTest, SharedValues) {
  PeerAgent reader("value_reader");
  struct Row {
    const char* what;
    std::function<bool()> set;
    unsigned int type;
  } rows[] = {
      {"int", [&] { return agent().SetShareValueInt("v_int", -2); }, SHARE_VALUE_UINT},
      {"text", [&] { return agent().SetShareValueStr("v_str", L"é"); }, SHARE_VALUE_STR},
      {"window", [&] { return agent().SetMyAgentWnd(reinterpret_cast<HWND>(static_cast<intptr_t>(-8))); },
       SHARE_VALUE_UINT64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(row.set());
  }
  CShareValue v;
  ASSERT_TRUE(reader.agent->GetValue("v_int", v));
  EXPECT_EQ(v.type, SHARE_VALUE_UINT);
  // -2 is stored as an unsigned 32-bit value, so other agents read 0xFFFFFFFE and must convert it
  // back to signed themselves.
  EXPECT_EQ(v.ui32, 0xFFFFFFFEu);
  ASSERT_TRUE(reader.agent->GetValue("v_str", v));
  // The text is stored as UTF-8, so the one character takes two bytes. The length comes from
  // str_len and not from a terminator.
  EXPECT_EQ(std::string(v.str, v.str_len), "\xc3\xa9");
  ASSERT_TRUE(reader.agent->GetValue(kQXServiceWindowValue, v));
  EXPECT_EQ(v.ui64, 0xFFFFFFFFFFFFFFF8ULL) << "sign-extended";
  // The reading side keeps only the low 32 bits: -8 is stored as 0xFFFFFFFFFFFFFFF8 and comes back
  // as 0xFFFFFFF8, without the sign extension. The value must also be of the 64-bit type, so v_int
  // gives a null handle just as a missing name does.
  EXPECT_EQ(agent().GetShareValueHwnd(kQXServiceWindowValue), reinterpret_cast<HWND>(0xFFFFFFF8u));
  EXPECT_EQ(agent().GetShareValueHwnd("v_int"), nullptr) << "an unsigned 32-bit value is no handle";
  EXPECT_EQ(agent().GetShareValueHwnd("missing"), nullptr);
}

TEST_F(QXAgentTest, AgentsAndTheirWindows) {
  EXPECT_TRUE(agent().IsInit());
  EXPECT_TRUE(IsWindow(agent().GetShareAgentHwnd()));
  EXPECT_FALSE(agent().IsQXMainAgentExist());
  auto qxmain = std::make_unique<PeerAgent>(kQXMainAgentName);
  EXPECT_TRUE(agent().IsQXMainAgentExist());
  EXPECT_TRUE(agent().IsAgentExist(winport::text::Utf8ToWide(kQXMainAgentName)));
  EXPECT_EQ(agent().GetAgentProcessId(kQXMainAgentName), static_cast<unsigned int>(getpid()));
  std::list<std::string> names;
  agent().GetAllAgentName(names);
  EXPECT_EQ(names, (std::list<std::string>{kQXServiceAgentName, kQXMainAgentName}));
  qxmain.reset();
  EXPECT_FALSE(agent().IsQXMainAgentExist());
  EXPECT_EQ(agent().GetAgentProcessId(kQXMainAgentName), 0u);
}

TEST_F(QXAgentTest, WithoutAgentEverythingFailsQuietly) {
  agent().Reset();
  // Cleared after Reset, so that the final check for an empty log speaks only of the calls made
  // below.
  lines_.clear();
  ProtoValue reply(5);
  EXPECT_FALSE(agent().IsInit());
  EXPECT_FALSE(agent().PutMsgToQXMain(ProtoValue()));
  EXPECT_FALSE(agent().PutMsgByAgentName(1, ProtoValue(), "x"));
  EXPECT_FALSE(agent().SendMsgByAgentName(1, ProtoValue(), reply, "x"));
  EXPECT_FALSE(agent().ForwardMsgToQXMain(1, std::string("x"), ProtoValue()));
  EXPECT_FALSE(agent().SetShareValueInt("v", 1));
  EXPECT_FALSE(agent().IsQXMainAgentExist());
  EXPECT_EQ(agent().FindAgent("x"), nullptr);
  EXPECT_EQ(agent().GetShareAgentHwnd(), nullptr);
  // With an agent, this same call writes a line with ret:0; without one it returns before logging.
  EXPECT_FALSE(agent().ForwardMsgToQXMain(1, reinterpret_cast<void*>(0x5), ProtoValue()));
  EXPECT_FALSE(agent().SetShareValueStr("v", L"x"));
  EXPECT_FALSE(agent().SetMyAgentWnd(reinterpret_cast<HWND>(0x10)));
  EXPECT_EQ(agent().GetShareValueHwnd(kQXServiceWindowValue), nullptr);
  EXPECT_FALSE(agent().IsAgentExist(std::wstring(L"x")));
  EXPECT_EQ(agent().GetAgentNameByAgtId(reinterpret_cast<void*>(0x5)), "");
  EXPECT_EQ(agent().GetAgentProcessId("x"), 0u);
  std::list<std::string> names;
  agent().GetAllAgentName(names);
  EXPECT_TRUE(names.empty());
  // A failed send must leave the caller's reply as it was, so the 5 set above has to be there
  // still.
  EXPECT_EQ(reply, ProtoValue(5));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(QXAgentTest, SecondServiceCannotRegister) {
  // Another endpoint of this name in this process is refused like another process would be.
  PeerAgent dup(kQXServiceAgentName);
  // A status other than 0 means that the registration was refused. The endpoint that holds the
  // name is told through event 653, whose "cmd" is the text the newcomer registered with.
  EXPECT_NE(dup.agent->status, 0);
  ASSERT_TRUE(PumpUntil([&] { return !EventsOf(EVT_AGENT_DUPLICATE).empty(); }));
  EXPECT_EQ(EventsOf(EVT_AGENT_DUPLICATE)[0].payload["cmd"].string(), L"peer");
}

TEST_F(QXAgentTest, InitWhileTheNameIsTakenFailsAndALaterInitStartsAfresh) {
  // The fixture's agent holds the service name, so it has to let go before the holder below can
  // register it.
  agent().Reset();
  // Declared before the holder that points to it, so it is destroyed after it and the callback has
  // a live listener throughout.
  struct Holder : CShareAgentListener {
    std::wstring text;
    void OnShareAgentDuplicate(const wchar_t* t) override { text = t; }
  } listener;
  auto holder = std::make_unique<CShareAgent>(winport::text::Utf8ToWide(kQXAgentCenterName), kQXServiceAgentName,
                                              &listener, L"holder");
  ASSERT_EQ(holder->status, 0);
  lines_.clear();
  EXPECT_FALSE(agent().Init(L"second service"));
  EXPECT_FALSE(agent().IsInit());
  EXPECT_EQ(agent().GetShareAgentHwnd(), nullptr);
  // One line for the failed attempt, and its code must not be 0. The later count of one line with
  // ret:0 then belongs to the second Init alone.
  ASSERT_EQ(LinesWith(L"QXAgent Init ret:").size(), 1u);
  EXPECT_NE(LinesWith(L"QXAgent Init ret:")[0].text, L"QXAgent Init ret:0");
  ASSERT_TRUE(PumpUntil([&] { return !listener.text.empty(); }));
  EXPECT_EQ(listener.text, L"second service") << "the holder learns the newcomer's text";
  // Destroying the holder frees the name. The Init that follows must succeed from the failed state
  // without another Reset in between.
  holder.reset();
  EXPECT_TRUE(agent().Init(L"agent test"));
  EXPECT_TRUE(agent().IsInit());
  EXPECT_EQ(LinesWith(L"QXAgent Init ret:0").size(), 1u);
}

// Real peer processes on the other end.
TEST_F(QXAgentTest, RealPeerEchoesPostsAndAnswersSends) {
  qxtest::ChildProcess echo;
  ASSERT_TRUE(echo.Start(qxtest::TestProgram("peerlink_peer"), {"echo", kQXAgentCenterName, "echo_peer"}));
  ASSERT_EQ(echo.NextLine(), "ready 0");

  ProtoValue values = Array({7, std::string("ab"), std::wstring(L"宽")});
  EXPECT_TRUE(agent().PutMsgByAgentName(1, values, "echo_peer"));
  ASSERT_TRUE(PumpUntil([&] { return !EventsOf(EVT_AGENT_MSG_RECEIVED).empty(); }));
  FiredEvent e = EventsOf(EVT_AGENT_MSG_RECEIVED)[0];
  EXPECT_EQ(e.wparam, 101u);
  EXPECT_EQ(e.payload, Array({7u, std::string("ab"), std::wstring(L"宽")}));
  EXPECT_EQ(agent().GetAgentNameByAgtId(reinterpret_cast<void*>(e.lparam)), "echo_peer");

  ProtoValue reply;
  EXPECT_TRUE(agent().SendMsgByAgentName(10, values, reply, "echo_peer"));
  EXPECT_EQ(reply, Array({7u, std::string("ab"), std::wstring(L"宽"), std::string("pong:echo_peer")}));
  EXPECT_EQ(LinesWith(L"CQXAgent sendmsg:0xa ret:1").size(), 1u);

  ProtoValue untouched(3);
  EXPECT_FALSE(agent().SendMsgByAgentName(10, values, untouched, "nobody_here"));
  EXPECT_EQ(untouched, ProtoValue(3));
  EXPECT_EQ(LinesWith(L"CQXAgent sendmsg:0xa ret:0").size(), 1u);
  EXPECT_FALSE(agent().PutMsgByAgentName(1, values, "nobody_here"));
  EXPECT_EQ(LinesWith(L"CQXAgent putmsg:0x1 ret:0").size(), 1u);
  EXPECT_EQ(echo.Finish(), 0);
}

TEST_F(QXAgentTest, RealProcessRegisteringTheServiceNameFiresEvent653) {
  qxtest::ChildProcess dup;
  ASSERT_TRUE(dup.Start(qxtest::TestProgram("peerlink_peer"),
                        {"dup", kQXAgentCenterName, kQXServiceAgentName, "--from another service"}));
  ASSERT_TRUE(PumpUntil([&] { return !EventsOf(EVT_AGENT_DUPLICATE).empty(); }));
  FiredEvent e = EventsOf(EVT_AGENT_DUPLICATE)[0];
  EXPECT_EQ(e.wparam, 0u);
  EXPECT_EQ(e.lparam, 0);
  EXPECT_EQ(e.payload["cmd"].string(), L"--from another service");
  EXPECT_EQ(LinesWith(L"OnShareAgentDuplicate: --from another service").size(), 1u);
  EXPECT_NE(dup.Finish(), 0) << "the second registration failed";
  EXPECT_TRUE(agent().IsInit());
}

TEST_F(QXAgentTest, ForgedSenderNameNeverReachesTheEndpoint) {
  bool forged_seen = false;
  qxtest::ChildProcess forge;
  ASSERT_TRUE(forge.Start(qxtest::TestProgram("peerlink_peer"),
                          {"forge", kQXAgentCenterName, GameAgentName(7), kQXMainAgentName, kQXServiceAgentName}));
  std::string said = forge.NextLine();
  EXPECT_EQ(said, "forged closed honest sent");
  ASSERT_TRUE(PumpUntil([&] { return !EventsOf(EVT_AGENT_MSG_RECEIVED).empty(); }));
  for (const FiredEvent& e : EventsOf(EVT_AGENT_MSG_RECEIVED)) {
    if (e.wparam == 50) forged_seen = true;
    if (e.wparam == 51) {
      EXPECT_EQ(agent().GetAgentNameByAgtId(reinterpret_cast<void*>(e.lparam)), GameAgentName(7));
    }
  }
  EXPECT_FALSE(forged_seen);
  forge.Finish();
}

}  // namespace
