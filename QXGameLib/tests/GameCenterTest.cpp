// The game center: its life cycle, the supervision timer under the manual clock, and the server
// game list turned into game list text (whole answers in, whole texts out) with event 519.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "GameCenter/GameCenterTesting.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "testsupport/HttpServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestClock.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace {

// The outcome of one retrieval as the event carries it. In these tests 0 and 0 mean the answer was
// processed, 3 and -1 that the body could not be used; other pairs come from the transfer, such as
// 2 with an HTTP status.
struct Event519 {
  unsigned int wparam;
  long lparam;
};

// Records every event 519 for the scope.
class Events519 {
 public:
  // The slot captures this object and writes into its vector, so the object must stay where it is
  // while registered. Each test creates it before the call it watches, since an event fired
  // earlier would be missed.
  Events519() {
    qx_event_process_.Register(EVT_GAME_LIST_RETRIEVED,
                               MakeQXSlot([this](int, unsigned int wparam, long lparam, const ProtoValue& payload) {
                                 // The event carries no payload: listeners learn the outcome from
                                 // the two numbers and fetch the list itself from the catalogue.
                                 EXPECT_TRUE(payload.isNull());
                                 events.push_back({wparam, lparam});
                               }));
  }
  // Must run before the vector goes away, because the slot still points at this object.
  ~Events519() { qx_event_process_.UnRegister(EVT_GAME_LIST_RETRIEVED); }
  std::vector<Event519> events;
};

// The catalogue and the center are process-wide instances, so text, parsed lists and flags left by
// one test are still there in the next. Tests therefore set the state they depend on and stop the
// center when they are done.
GameLocalInfoMgr& Catalogue() { return CSingleton<GameLocalInfoMgr>::Instance(); }
CGameCenter& Center() { return CSingleton<CGameCenter>::Instance(); }

// Loaded into the catalogue before a call, so that "left alone" can be told apart from
// "overwritten with an empty text".
const std::wstring kSentinel = L"[sentinel]\n";

struct ConversionRow {
  const char* name;
  std::string body;
  std::wstring text;  // handed to the catalogue; empty: the catalogue keeps its text
  unsigned int wparam;
  long lparam;
};

const std::string kBom = "\xEF\xBB\xBF";
// Shows the main conversion rules in one answer: the settings object comes before the games
// although it follows them in the JSON, true is written as 1, and Index is appended after the
// game's own members with its position in the array.
const std::string kExample =
    R"({"extData":{"games":[{"Id":12,"Name":"A","Private":true}],"Debug":{"MiddleNet":0}}})";
const std::wstring kExampleText = L"[Debug]\nMiddleNet=0\n[12]\nId=12\nName=A\nPrivate=1\nIndex=0\n";

// Feeds bodies straight into the completion callback with a transfer result of 0 and 0, so no
// initialised center, message loop or server is involved and the event has fired by the time the
// call returns.
TEST(GameCenterConversion, WholeAnswers) {
  const ConversionRow rows[] = {
      {"one game and one settings object", kExample, kExampleText, 0, 0},
      {"byte-order mark removed", kBom + kExample, kExampleText, 0, 0},
      {"EF alone is parsed as it is", "\xEF" + kExample, L"", 3, -1},
      {"two marks: the second stays", kBom + kBom + kExample, L"", 3, -1},
      {"games without an integer Id are skipped, positions kept",
       R"({"extData":{"games":[{"Name":"x"},{"Id":"5"},7,{"Id":7},{"Id":1.0}]}})", L"[7]\nId=7\nIndex=3\n", 0, 0},
      {"a settings member that is a string gives its header only", R"({"extData":{"Zed":"x","A":[1],"N":null}})",
       L"[A]\n[N]\n[Zed]\n", 0, 0},
      {"value forms",
       R"({"extData":{"S":{"f":1.5,"n":null,"a":[1],"o":{"x":1},"t":true,"F":false,"neg":-42,)"
       R"("big":18446744073709551615,"s":"游戏 x","e":""}}})",
       L"[S]\nF=0\na=\nbig=18446744073709551615\ne=\nf=\nn=\nneg=-42\no=\ns=游戏 x\nt=1\n", 0, 0},
      {"members and sections in ascending byte order",
       R"({"extData":{"b":{"b":1,"B":2,"_":3,"a":4,"é":5},"B":{},"games":[],"_":{}}})",
       L"[B]\n[_]\n[b]\nB=2\n_=3\na=4\nb=1\né=5\n", 0, 0},
      {"Id forms as 32-bit signed section names",
       R"({"extData":{"games":[{"Id":true},{"Id":4294967295},{"Id":-1},{"Id":4294967301},{"Id":false}]}})",
       L"[1]\nId=1\nIndex=0\n[-1]\nId=4294967295\nIndex=1\n[-1]\nId=-1\nIndex=2\n[5]\nId=4294967301\nIndex=3\n"
       L"[0]\nId=0\nIndex=4\n",
       0, 0},
      {"games that is not an array gives nothing", R"({"extData":{"games":{"Id":1},"X":{"k":"v"}}})", L"[X]\nk=v\n",
       0, 0},
      {"games null gives nothing", R"({"extData":{"games":null}})", L"", 0, 0},
      {"comments pass", "/* list */ {\"extData\": // data\n {\"D\":{\"k\":1 /* one */}}}", L"[D]\nk=1\n", 0, 0},
      {"other root members are ignored", R"({"code":0,"msg":"ok","extData":{"D":{"k":"v"}}})", L"[D]\nk=v\n", 0, 0},
      {"empty object", "{}", L"", 0, 0},
      {"root null", "null", L"", 0, 0},
      {"extData null", R"({"extData":null})", L"", 0, 0},
      {"root array", "[]", L"", 3, -1},
      {"root string", "\"x\"", L"", 3, -1},
      {"extData array", R"({"extData":[]})", L"", 3, -1},
      {"extData number", R"({"extData":5})", L"", 3, -1},
      {"not JSON", "<html>502</html>", L"", 3, -1},
      {"cut answer", R"({"extData":{"games":[{"Id":1)", L"", 3, -1},
      {"empty answer", "", L"", 3, -1},
      {"nesting thousands deep", R"({"extData":{"X":)" + std::string(5000, '[') + std::string(5000, ']') + "}}",
       L"", 3, -1},
  };
  // The rows share the catalogue and the center, so each one starts from the sentinel and a new
  // recorder. A failed ASSERT ends the whole test, and later rows then do not run.
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(row.name);
    Events519 events;
    Catalogue().SetGameListText(kSentinel);
    CGameCenter::OnGameListRetrieved(nullptr, row.body, 0, 0);
    // Exactly one event per answer, also for those that fail to parse; it has to hold before the
    // first element is read below.
    ASSERT_EQ(1u, events.events.size());
    EXPECT_EQ(row.wparam, events.events[0].wparam);
    EXPECT_EQ(row.lparam, events.events[0].lparam);
    // An empty expected text covers two cases that both leave the sentinel in place: an answer
    // that cannot be used (3, -1), and a valid one that yields no sections, such as {} with 0, 0.
    EXPECT_EQ(row.text.empty() ? kSentinel : row.text, Catalogue().GetGameListText());
    // The center keeps the body even when parsing failed, less one leading mark. For the row with
    // two marks, six mark bytes come in and three remain. Bodies shorter than three bytes are fine
    // here, since compare stops at the end of the string.
    EXPECT_EQ(row.body.compare(0, 3, kBom) == 0 ? row.body.substr(3) : row.body, Center().GameListBody());
  }
}

// The body would convert without trouble, so an untouched catalogue shows that the transfer result
// is judged before the body is looked at.
TEST(GameCenterConversion, HttpFailureGoesUnchangedIntoTheEvent) {
  Events519 events;
  Catalogue().SetGameListText(kSentinel);
  CGameCenter::OnGameListRetrieved(nullptr, kExample, 2, 404);
  ASSERT_EQ(1u, events.events.size());
  EXPECT_EQ(2u, events.events[0].wparam);
  EXPECT_EQ(404, events.events[0].lparam);
  EXPECT_EQ(kSentinel, Catalogue().GetGameListText());  // not parsed
}

// Ties the written text to its reader: the section and key names the conversion produces must be
// those the catalogue looks for, or the fields would come back unset.
TEST(GameCenterConversion, TheTextReadsBackThroughTheCatalogue) {
  Events519 events;
  CGameCenter::OnGameListRetrieved(
      nullptr,
      R"({"extData":{"MoreGame":{"Version":"v7","PackIpList":"p"},"games":[{"Id":31,"GameId":301,"Name":"One"},)"
      R"({"Id":32,"Name":"Two","AutoLogin":0}]}})",
      0, 0);
  std::vector<unsigned int> ids;
  // The folder does not exist, so the ids and fields checked below can only come from the text
  // that the callback has just stored.
  Catalogue().ReadGameList(L"/nonexistent-dir-for-tests/gamelist.ini", false, &ids);
  EXPECT_EQ((std::vector<unsigned int>{31, 32}), ids);
  EXPECT_EQ(L"v7", Catalogue().GetGameListPublicInfo()->Version);
  EXPECT_EQ(301u, Catalogue().ClientIdToGameId(31));
  EXPECT_EQ(0, Catalogue().GetGameListItemInfo(32)->AutoLogin);
  // Index is not in the JSON; it is the position in the games array, so the second game, 32, gets
  // 1.
  EXPECT_EQ(1, Catalogue().GetGameListItemInfo(32)->Index);
}

TEST(GameCenterConversion, HugeAnswersAreHandledAndLoggedCut) {
  size_t longest_line = 0;
  // Keeps the length of the longest line logged by the GameCenter unit across both large answers.
  // The lambda refers to a local variable, which is why the observer is removed again below.
  CSingleton<FileLogger>::Instance().SetObserver([&](int, const std::wstring& unit, int, const std::wstring& text) {
    if (unit == L"GameCenter") longest_line = std::max(longest_line, text.size());
  });
  const size_t kSize = 100u << 20;
  {
    SCOPED_TRACE("100 MB that is not JSON");
    Events519 events;
    CGameCenter::OnGameListRetrieved(nullptr, std::string(kSize, 'x'), 0, 0);
    ASSERT_EQ(1u, events.events.size());
    EXPECT_EQ(3u, events.events[0].wparam);
  }
  {
    SCOPED_TRACE("100 MB of blanks around an empty answer");
    Events519 events;
    std::string body(kSize, ' ');
    // Replaces two blanks by the two braces, so the size stays at 104857600 bytes. The object is
    // found only if the blanks before it are skipped, and it then counts as a valid answer without
    // sections.
    body.replace(kSize / 2, 2, "{}");
    CGameCenter::OnGameListRetrieved(nullptr, body, 0, 0);
    ASSERT_EQ(1u, events.events.size());
    EXPECT_EQ(0u, events.events[0].wparam);
  }
  CSingleton<FileLogger>::Instance().SetObserver(nullptr);
  // Without this lower bound the limit below would also pass if nothing had been logged at all.
  EXPECT_GT(longest_line, 0u);
  EXPECT_LT(longest_line, 100000u);
}

// The observer is a plain function and can't capture the test's vector, so it reaches it through
// this pointer. While the pointer is null, steps are dropped.
std::vector<CGameCenter::SupervisionStep>* g_steps = nullptr;
void RecordStep(CGameCenter::SupervisionStep step) {
  if (g_steps) g_steps->push_back(step);
}

TEST(GameCenterLifecycle, SupervisionTicksUnderTheManualClock) {
  using Step = CGameCenter::SupervisionStep;
  qxtest::ManualClockScope clock;
  winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
  std::vector<Step> steps;
  g_steps = &steps;
  CGameCenterTesting::SetSupervisionObserver(&RecordStep);
  const int first_tick = CGameCenter::SupervisionTicks();

  Center().InitGame();
  Center().InitGame();  // a second call starts no second timer: each tick below runs its checks once
  ASSERT_TRUE(Center().IsInitialised());
  loop.RunUntilIdle();
  EXPECT_TRUE(steps.empty());
  clock.Advance(999);
  loop.RunUntilIdle();
  EXPECT_TRUE(steps.empty());

  std::vector<std::vector<Step>> ticks;
  for (int i = 0; i < 6; ++i) {
    steps.clear();
    clock.Advance(i == 0 ? 1 : 1000);
    loop.RunUntilIdle();
    ticks.push_back(steps);
  }
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    std::vector<Step> expected = {Step::kFastProcessCheck, Step::kGrayTimeoutCheck};
    if ((first_tick + i) % 5 == 0) expected.push_back(Step::kSlowProcessCheck);
    EXPECT_EQ(expected, ticks[i]);
  }
  if (first_tick == 0) {  // the process's first tick also runs the slow check
    EXPECT_EQ(3u, ticks[0].size());
    EXPECT_EQ(2u, ticks[1].size());
    EXPECT_EQ(3u, ticks[5].size());
  }
  EXPECT_EQ(first_tick + 6, CGameCenter::SupervisionTicks());

  EXPECT_EQ(0, Center().UnInitGame());
  steps.clear();
  clock.Advance(5000);
  loop.RunUntilIdle();
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(0, Center().UnInitGame());  // not initialised: nothing to do
  CGameCenterTesting::SetSupervisionObserver(nullptr);
  g_steps = nullptr;
}

// Relies on the tests before it having stopped the shared center. The call returns true although
// no event will follow, so its return value must not be taken as a promise of one.
TEST(GameCenterLifecycle, RetrieveBeforeInitFiresNothing) {
  ASSERT_FALSE(Center().IsInitialised());
  Events519 events;
  EXPECT_TRUE(Center().RetrieveGameList(L"file:///nonexistent", L""));
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(0, Center().UnInitGame());
}

TEST(GameCenterLifecycle, EnableP2PStaysOn) {
  Center().EnableP2P();
  EXPECT_TRUE(Center().IsP2PEnabled());
}

TEST(GameCenterRetrieval, ServerListArrivesOnTheStartingThread) {
  qxtest::TempDir dir;
  const std::string file = dir.Sub("list.json");
  ASSERT_TRUE(qxtest::WriteFile(file, kBom + kExample));
  Events519 events;
  Catalogue().SetGameListText(kSentinel);
  ASSERT_TRUE(Center().InitGame());
  // The callback posts its result to the loop of this thread, so nothing arrives until the loop is
  // run. The second argument holds a word that is no address, and the retrieval works regardless.
  EXPECT_TRUE(Center().RetrieveGameList(winport::text::Utf8ToWide("file://" + file), L"ignored"));
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return !events.events.empty(); }));
  // Stopped before the ASSERT, so that a failed check does not leave the shared center running for
  // the next test.
  Center().UnInitGame();
  ASSERT_EQ(1u, events.events.size());
  EXPECT_EQ(0u, events.events[0].wparam);
  EXPECT_EQ(0, events.events[0].lparam);
  EXPECT_EQ(kExampleText, Catalogue().GetGameListText());
}

TEST(GameCenterRetrieval, UnreadableAddressReportsTheTransportError) {
  Events519 events;
  Catalogue().SetGameListText(kSentinel);
  ASSERT_TRUE(Center().InitGame());
  EXPECT_TRUE(Center().RetrieveGameList(L"file:///nonexistent-dir-for-tests/list.json", L""));
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return !events.events.empty(); }));
  Center().UnInitGame();
  ASSERT_EQ(1u, events.events.size());
  // The exact transport code is left open; it only has to differ from success and from 3, the code
  // for a body that cannot be parsed.
  EXPECT_NE(0u, events.events[0].wparam);
  EXPECT_NE(3u, events.events[0].wparam);
  EXPECT_EQ(kSentinel, Catalogue().GetGameListText());
}

// A retrieval that cannot even start still ends with event 519 and an error, from the loop (never
// inside the call); a malformed address fails in the transfer, with the same outcome.
TEST(GameCenterRetrieval, AddressThatCannotStartStillEndsWithTheEvent) {
  ASSERT_TRUE(Center().InitGame());
  for (const wchar_t* url : {L"", L"http://", L"not an address"}) {
    SCOPED_TRACE(winport::text::WideToUtf8(url));
    Events519 events;
    Catalogue().SetGameListText(kSentinel);
    EXPECT_TRUE(Center().RetrieveGameList(url, L""));
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return !events.events.empty(); }));
    // Lets anything still queued run, so that a second event for the same address would show up in
    // the count.
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
    ASSERT_EQ(1u, events.events.size());
    EXPECT_EQ(1u, events.events[0].wparam);
    EXPECT_NE(0, events.events[0].lparam);
    EXPECT_EQ(kSentinel, Catalogue().GetGameListText());
  }
  // A failure still queued when the center stops is dropped, as a cancelled transfer's result is.
  Events519 events;
  EXPECT_TRUE(Center().RetrieveGameList(L"", L""));
  // Stops the center before the loop has had a chance to deliver the queued failure; the order of
  // these calls is what the case is about.
  Center().UnInitGame();
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_TRUE(events.events.empty());
}

// Over loopback HTTP: the answer's status reaches the event, and the catalogue's version address
// list is handed to the request as the addresses to try for an unreachable host.
TEST(GameCenterRetrieval, LoopbackServer) {
  qxtest::HttpServer server;
  qxtest::HttpServer::Script ok;
  ok.body = kBom + kExample;
  server.Set("/gameinfo.txt", ok);
  qxtest::HttpServer::Script failing;
  failing.status = 500;
  // A body that would convert, so the sentinel left in the catalogue shows that the status of 500
  // alone decides.
  failing.body = kExample;
  server.Set("/broken.txt", failing);

  // A list whose version address list leads to the server.
  Catalogue().SetGameListText(L"[MoreGame]\nVersionIpList=127.0.0.1\n");
  // Setting the text is not enough: this call parses it into the public info from which the
  // address list is taken. The parsed info outlives the sentinel written in the loop below, so the
  // IPv6 row can still use it.
  Catalogue().ReadGameList(L"/nonexistent-dir-for-tests/gamelist.ini", false, nullptr);
  ASSERT_EQ(L"127.0.0.1", Catalogue().GetGameListPublicInfo()->game_version_ip_list_);

  const struct {
    const char* name;
    std::string url;
    unsigned int wparam;
    long lparam;
    std::wstring text;
  } rows[] = {
      {"an answer", server.Url("/gameinfo.txt"), 0, 0, kExampleText},
      {"a server error", server.Url("/broken.txt"), 2, 500, L""},
      // Nothing listens on the IPv6 loopback at that port: only the address list reaches the server.
      {"through the version address list", "http://[::1]:" + std::to_string(server.port()) + "/gameinfo.txt", 0, 0,
       kExampleText},
  };
  ASSERT_TRUE(Center().InitGame());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Events519 events;
    Catalogue().SetGameListText(kSentinel);
    EXPECT_TRUE(Center().RetrieveGameList(winport::text::Utf8ToWide(row.url), L""));
    EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return !events.events.empty(); }));
    ASSERT_EQ(1u, events.events.size());
    EXPECT_EQ(row.wparam, events.events[0].wparam);
    EXPECT_EQ(row.lparam, events.events[0].lparam);
    EXPECT_EQ(row.text.empty() ? kSentinel : row.text, Catalogue().GetGameListText());
  }
  Center().UnInitGame();
}

}  // namespace
