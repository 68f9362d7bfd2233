// The HTTP gray release: pending queries, the 3000 ms time-out on the manual clock, event 520
// with the parsed answer, the finish report, and the game instance's two request addresses.
#include <gtest/gtest.h>

#include <string>

#include "../GameInfoTestSupport.h"
#include "Config/ConfigDB.h"
#include "GameCenter/GameCenter.h"
#include "UpdaterTestSupport.h"
#include "testsupport/HttpServer.h"
#include "testsupport/TestClock.h"
#include "QXCommonLib/CommonUtils.h"
#include "QXCommonLib/JsonConvertor.h"

namespace updatertest {
namespace {

CGameCenter& Center() { return CSingleton<CGameCenter>::Instance(); }

qxtest::HttpServer::Script Answer(const std::string& body, int delay_ms = 0, int status = 200) {
  qxtest::HttpServer::Script script;
  script.status = status;
  script.body = body;
  script.content_type = "application/json";
  script.delay_ms = delay_ms;
  return script;
}

class GrayTest : public ::testing::Test {
 protected:
  std::wstring Url(const std::string& path) { return W(server_.Url(path)); }
  // Counts the events of one game: lparam carries the game client id that the query was made with.
  size_t Count(unsigned id) const {
    size_t n = 0;
    for (const FiredEvent& e : log_.events) n += e.lparam == static_cast<long>(id) ? 1 : 0;
    return n;
  }

  // Members are built in this order and destroyed in reverse, so the manual clock is in place
  // before the server and the captures and outlasts them.
  qxtest::ManualClockScope clock_;
  qxtest::HttpServer server_;
  EventLog log_;
  gametest::LogCapture lines_;
};

TEST_F(GrayTest, UnansweredQueryTimesOutAndItsLateAnswerFiresNothing) {
  server_.Set("/slow", Answer(R"({"late":1})", 200));
  server_.Set("/later", Answer(R"({"b":2})", 600));
  EXPECT_TRUE(Center().GetGameGrayInfo(Url("/slow?act=requestGray"), 81));
  // The server holds the query; the answer leaves it 200 ms later.
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return server_.Hits("/slow") == 1; }));
  clock_.Advance(3000);
  Center().CheckHttpGrayUrl();
  EXPECT_TRUE(log_.events.empty());  // exactly 3000 ms is not more than the time-out
  // At 3001 ms the query ends with a null payload and its pending entry is gone, so the answer
  // that comes later finds no query to finish.
  clock_.Advance(1);
  Center().CheckHttpGrayUrl();
  ASSERT_EQ(1u, log_.events.size());
  EXPECT_EQ(EVT_GAME_GRAY_INFO_RESULT, log_.events[0].id);
  EXPECT_EQ(0u, log_.events[0].wparam);
  EXPECT_EQ(81, log_.events[0].lparam);
  EXPECT_TRUE(log_.events[0].payload.isNull());
  EXPECT_TRUE(lines_.Has(L"GameCenter", L"获取灰度资格信息超时 81", 0));
  EXPECT_FALSE(Center().HasPendingGrayQuery(81));
  // A query sent afterwards to a server that answers later than the first one's answer: when it
  // arrives, the first answer has been sent too, and it fired nothing.
  Center().GetGameGrayInfo(Url("/later"), 82);
  ASSERT_TRUE(log_.WaitFor(2));
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_EQ(1, server_.Hits("/slow"));
  ASSERT_EQ(2u, log_.events.size());
  EXPECT_EQ(82, log_.events[1].lparam);
  EXPECT_EQ(2, log_.events[1].payload["b"].integer());
  EXPECT_EQ(1u, Count(81));
}

TEST_F(GrayTest, AnswersInTime) {
  struct Row {
    const char* name;
    std::string body;
    int status;
    bool parsed;
  } rows[] = {
      {"object", R"({"grant":1,"gray_id":7})", 200, true},
      {"byte-order mark removed", "\xEF\xBB\xBF{\"grant\":1,\"gray_id\":7}", 200, true},
      {"not JSON", "<html>busy</html>", 200, false},
      {"empty", "", 200, false},
      {"cut JSON", R"({"grant":)", 200, false},
      {"binary", std::string("\x00\xff\xfe", 3), 200, false},
      {"an error status", R"({"grant":1,"gray_id":7})", 404, true},  // whatever the body parses to
  };
  unsigned id = 90;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has its own id and path, starting at 91, so an event left over from one row cannot
    // be taken for that of the next.
    ++id;
    const std::string path = "/g" + std::to_string(id);
    server_.Set(path, Answer(row.body, 0, row.status));
    Center().GetGameGrayInfo(Url(path), id);
    // No game here has the id 0, so Count(0) is 0 and the wait is for one event more than there
    // are now.
    ASSERT_TRUE(log_.WaitFor(Count(0) + log_.events.size() + 1));
    const FiredEvent& e = log_.events.back();
    EXPECT_EQ(static_cast<long>(id), e.lparam);
    if (row.parsed) {
      EXPECT_EQ(1, e.payload["grant"].integer());
      EXPECT_EQ(7, e.payload["gray_id"].integer());
    } else {
      EXPECT_TRUE(e.payload.isNull());
    }
    // Well beyond the time-out: a query that has been answered must not end a second time, so the
    // count stays at one.
    clock_.Advance(5000);
    Center().CheckHttpGrayUrl();
    EXPECT_EQ(1u, Count(id));
  }
}

TEST_F(GrayTest, TwoQueriesForOneGameSendOneRequest) {
  server_.Set("/once", Answer(R"({"x":1})", 100));
  EXPECT_TRUE(Center().GetGameGrayInfo(Url("/once"), 85));
  clock_.Advance(2000);
  // The first query is 2000 ms old and still pending, so this one joins it: the call returns true,
  // yet the server sees one request and one event is fired.
  EXPECT_TRUE(Center().GetGameGrayInfo(Url("/once"), 85));
  ASSERT_TRUE(log_.WaitFor(1));
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  EXPECT_EQ(1, server_.Hits("/once"));
  EXPECT_EQ(1u, log_.events.size());
  // Ended, a later query starts anew.
  Center().GetGameGrayInfo(Url("/once"), 85);
  ASSERT_TRUE(log_.WaitFor(2));
  EXPECT_EQ(2, server_.Hits("/once"));
}

TEST_F(GrayTest, AQueryThatCannotStartEndsByTheTimeOut) {
  Center().GetGameGrayInfo(L"::no address::", 86);
  // However the start fails, the query must have ended in exactly one event with a null payload
  // once the clock is past 3000 ms, so that whoever waits for game 86 gets an answer.
  clock_.Advance(3001);
  Center().CheckHttpGrayUrl();
  ASSERT_EQ(1u, log_.events.size());
  EXPECT_TRUE(log_.events[0].payload.isNull());
}

TEST_F(GrayTest, FinishReportOnlyWhileInitialised) {
  server_.Set("/f1", Answer("{}"));
  server_.Set("/f2", Answer("{}"));
  // Both reports to /f1 fall outside the span between InitGame and UnInitGame and are dropped. The
  // one to /f2 is made inside it; waiting for its log line gives a wrongly sent /f1 request time
  // to show up before the hits are counted.
  Center().NotifyHttpGrayFinish(Url("/f1"), 87);  // before InitGame
  Center().InitGame();
  Center().UnInitGame();
  Center().NotifyHttpGrayFinish(Url("/f1"), 87);  // after UnInitGame
  Center().InitGame();
  Center().NotifyHttpGrayFinish(Url("/f2"), 87);
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return lines_.HasPart(L"GameCenter", L"http 通知灰度更新完成 et:0 ec:0 game_client_id:87"); }));
  Center().UnInitGame();
  EXPECT_EQ(0, server_.Hits("/f1"));
  EXPECT_EQ(1, server_.Hits("/f2"));
  EXPECT_TRUE(log_.events.empty());  // no event for a finish report
}

TEST_F(GrayTest, GameInstanceRequests) {
  Games games;
  CGameListItemInfo& record = games.Add(88);
  record.HttpGray = true;
  CGameInfo* game = games.Find(88);
  // A query needs all of these at once: a saved gray server, a game that is not running,
  // request_http_gray_ on the game and HttpGray on its record. The steps below break one condition
  // at a time and restore it before the next.
  game->request_http_gray_ = true;
  game->http_gray_id_ = 4321;
  Center().GrayServerList().clear();
  EXPECT_FALSE(game->GetGrayInfo());  // no gray server saved
  Center().GrayServerList().push_back(Url("/gray"));
  server_.Set("/gray", Answer(R"({"ok":1})"));

  game->game_running_ = true;
  EXPECT_FALSE(game->GetGrayInfo());
  game->game_running_ = false;
  game->request_http_gray_ = false;
  EXPECT_FALSE(game->GetGrayInfo());
  game->request_http_gray_ = true;
  record.HttpGray = false;
  EXPECT_FALSE(game->GetGrayInfo());
  record.HttpGray = true;
  // The refused calls must not leave a pending entry, as the next query for this game would join
  // it and send nothing.
  EXPECT_FALSE(Center().HasPendingGrayQuery(88));

  EXPECT_TRUE(game->GetGrayInfo());
  ASSERT_TRUE(log_.WaitFor(1));
  EXPECT_EQ(1, log_.events[0].payload["ok"].integer());
  gametest::LogLine line{};
  ASSERT_TRUE(lines_.Find(L"GameCenter", L"GetGameGrayInfo url:", &line));
  const std::wstring mac = CommonUtils::GetMacAddr();
  EXPECT_EQ(L"GetGameGrayInfo url:" + Url("/gray") + L"?act=requestGray&mac=" + mac + L"&game_name=gate88&uid=0",
            line.text);

  // With saved accounts the query carries the low 32 bits of the first account's uid; the finish
  // report still carries 0.
  g_GlobalConfigDB.SetDefValue(L"Login", L"AccountList", L"alice;bob");
  // The value is 4294971538; its low 32 bits are 4242, which is the uid expected in the address.
  // bob's 7 must not appear, because only the first account in the list counts.
  g_GlobalConfigDB.SetDefValue(L"AccountUid", L"alice", (1LL << 32) + 4242);
  g_GlobalConfigDB.SetDefValue(L"AccountUid", L"bob", 7LL);
  lines_.Clear();
  EXPECT_TRUE(game->GetGrayInfo());
  ASSERT_TRUE(log_.WaitFor(2));
  ASSERT_TRUE(lines_.Find(L"GameCenter", L"GetGameGrayInfo url:", &line));
  EXPECT_EQ(L"GetGameGrayInfo url:" + Url("/gray") + L"?act=requestGray&mac=" + mac + L"&game_name=gate88&uid=4242",
            line.text);

  // A finish report is dropped outside InitGame and UnInitGame, so the center has to be
  // initialised first.
  Center().InitGame();
  lines_.Clear();
  game->NotifyHttpGrayFinish();
  ASSERT_TRUE(lines_.Find(L"GameCenter", L"NotifyHttpGrayFinish url:", &line));
  EXPECT_EQ(L"NotifyHttpGrayFinish url:" + Url("/gray") + L"?act=updateResult&mac=" + mac + L"&gray_id=4321&uid=0",
            line.text);
  // Two gray queries and one finish report all go to the same path, which makes three hits.
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return server_.Hits("/gray") == 3; }));
  Center().UnInitGame();
  // The server list and the config database are shared by the whole test binary, so what was set
  // here is cleared again for the tests that follow.
  Center().GrayServerList().clear();
  for (const wchar_t* name : {L"alice", L"bob"}) g_GlobalConfigDB.SetDefValue(L"AccountUid", name, L"");
  g_GlobalConfigDB.SetDefValue(L"Login", L"AccountList", L"");
}

TEST(GrayPlayedGames, ArrayMembership) {
  CGameInfo game;
  // A missing member, or one that is a plain number instead of an array, counts as not playing,
  // even when that number equals the id asked for.
  struct Row {
    const char* json;
    bool playing;
  } rows[] = {
      {R"({"arrPlayedGames":[3,88,4]})", true}, {R"({"arrPlayedGames":[]})", false},
      {R"({"arrPlayedGames":[3]})", false},     {R"({})", false},
      {R"({"arrPlayedGames":88})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    ProtoValue info;
    ASSERT_TRUE(ProtoValueJsonConvertor::JsonStr2ProtoValue(std::string(row.json), info));
    EXPECT_EQ(row.playing, game.IsPlayingGameByObjGameInfo(88, info));
  }
}

}  // namespace
}  // namespace updatertest
