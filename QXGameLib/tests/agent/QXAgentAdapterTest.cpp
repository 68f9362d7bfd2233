// The adapter: game agent records and routing, the game protocol and run-game tokens, and the
// main-client channel, with in-process agents standing for games and the main client.
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "testsupport/ChildProcess.h"
#include "PeerLink/ShareValue.h"
#include "QXAgent/AgentWire.h"
#include "testsupport/TestClock.h"

using namespace agenttest;

namespace {

// The in-process game agents run in this test program: a token owned by it goes to them.
RunGameTokenOwner SelfOwner(unsigned int game_client_id = 1) {
  const std::string exe = qxtest::SelfProgram();
  RunGameTokenOwner owner;
  owner.game_client_id = game_client_id;
  owner.game_dir = winport::text::Utf8ToWide(exe.substr(0, exe.rfind('/')));
  owner.process_names = {winport::text::Utf8ToWide(exe.substr(exe.rfind('/') + 1))};
  return owner;
}

class AdapterTest : public AgentFixture {
 protected:
  // A game agent of this process, numbered n.
  PeerAgent& Game(int n) {
    auto& slot = games_[n];
    if (!slot) slot = std::make_unique<PeerAgent>(GameAgentName(n));
    return *slot;
  }
  void Post(PeerAgent& from, const CShareMsg& msg) {
    size_t before = events_.size() + lines_.size();
    ASSERT_TRUE(from.PostToService(msg));
    // Every message the adapter sees logs a line or fires an event.
    ASSERT_TRUE(PumpUntil([&] { return events_.size() + lines_.size() > before; }));
    PumpIdle();
  }
  void Across(PeerAgent& from, unsigned int svr, unsigned int role) {
    CShareMsg msg(DM_G2I_ACROSS_SERVER);
    msg.WriteUint(svr);
    msg.WriteUint(role);
    Post(from, msg);
  }
  std::set<std::string> RecordNames() const {
    std::set<std::string> names;
    for (const auto& [name, record] : CSingleton<CQXAgentAdapter>::Instance().GameAgents()) names.insert(name);
    return names;
  }
  // Which games received a message of that number since the last call (and forget them).
  std::set<int> Recipients(unsigned int msg_no) {
    PumpIdle();
    std::set<int> out;
    for (auto& [n, game] : games_) {
      if (game && !game->Received(msg_no).empty()) out.insert(n);
      if (game) game->msgs.clear();
    }
    return out;
  }
  std::map<int, std::unique_ptr<PeerAgent>> games_;
};

TEST_F(AdapterTest, RoutingReachesExactlyTheRightGames) {
  LoginGame(Game(1), 10, 1, 100, 7, "a1");
  LoginGame(Game(2), 10, 2, 200, 8, "a2");
  LoginGame(Game(3), 20, 1, 300, 7, "a3");
  Game(4);  // running, never logged in
  PeerAgent other("other_agent");
  adapter().SetSelfUid(7);
  Recipients(0);
  const int kMsg = 0x8100;
  struct Row {
    const char* what;
    std::function<bool()> route;
    std::set<int> recipients;
    bool result;
  } rows[] = {
      {"one game by game, server and role", [&] { return adapter().PutMsgToGame(kMsg, ProtoValue(), 10, 2, 200); }, {2}, true},
      {"game id 0 is the user's games", [&] { return adapter().PutMsgToGame(kMsg, ProtoValue(), 0, 2, 200); }, {1, 3}, true},
      {"no such role", [&] { return adapter().PutMsgToGame(kMsg, ProtoValue(), 10, 9, 9); }, {}, false},
      {"a game id's games", [&] { return adapter().PutMsgToAssignGameId(kMsg, ProtoValue(), 10); }, {1, 2}, true},
      {"a game id without games", [&] { return adapter().PutMsgToAssignGameId(kMsg, ProtoValue(), 99); }, {}, true},
      {"by name without record", [&] { return adapter().PutMsgToAssignGameName(kMsg, ProtoValue(), GameAgentName(4)); }, {4}, true},
      {"by unknown name", [&] { return adapter().PutMsgToAssignGameName(kMsg, ProtoValue(), "nobody"); }, {}, true},
      {"by process number", [&] { return adapter().PutMsgToGameProcess(kMsg, ProtoValue(), 4); }, {4}, true},
      {"by missing process", [&] { return adapter().PutMsgToGameProcess(kMsg, ProtoValue(), 5); }, {}, false},
      {"the user's games", [&] { return adapter().PutMsgToMyGames(kMsg, ProtoValue()); }, {1, 3}, true},
      {"every game agent", [&] { return adapter().PutMsgToAllGames(kMsg, ProtoValue(), false); }, {1, 2, 3, 4}, true},
      {"only those without record", [&] { return adapter().PutMsgToAllGames(kMsg, ProtoValue(), true); }, {4}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.route(), row.result);
    EXPECT_EQ(Recipients(kMsg), row.recipients);
  }
  EXPECT_TRUE(other.msgs.empty()) << "an agent that is no game gets nothing";
  EXPECT_TRUE(adapter().PostAllGameToLogin());
  EXPECT_EQ(Recipients(DM_I2G_NEED_LOGIN), std::set<int>{4});

  ProtoValue values;
  values.append(5);
  values.append(L"w");
  adapter().PutMsgToGame(0x8101, values, 20, 1, 300);
  PumpIdle();
  ASSERT_EQ(Game(3).Received(0x8101).size(), 1u);
  ProtoValue expected;
  expected.append(5u);
  expected.append(L"w");
  EXPECT_EQ(PeerAgent::Values(Game(3).Received(0x8101)[0].body), expected);
}

TEST_F(AdapterTest, MyGamesOfUidZeroAndGamesThatAreGone) {
  LoginGame(Game(1), 10, 1, 100, 0, "zero");
  LoginGame(Game(2), 10, 2, 200, 0, "zero too");
  void* id2 = agent().FindAgent(GameAgentName(2));
  EXPECT_EQ(adapter().GetUidByAgtId(id2), 0u);
  EXPECT_EQ(adapter().GetAccountByAgtId(id2), L"zero too");
  EXPECT_EQ(adapter().GetAgentNameByAgtId(id2), GameAgentName(2));
  EXPECT_EQ(adapter().GetRoleIdByAgtId(id2), 200u);
  games_[2].reset();  // the game ends without logging out
  EXPECT_TRUE(adapter().PutMsgToMyGames(0x8100, ProtoValue()));
  EXPECT_EQ(Recipients(0x8100), std::set<int>{1});
  EXPECT_EQ(RecordNames(), std::set<std::string>{GameAgentName(1)}) << "the failed post removed the record";
  EXPECT_EQ(adapter().GetAgentNameByAgtId(id2), "");
  games_[1].reset();
  EXPECT_FALSE(adapter().PutMsgToMyGames(0x8100, ProtoValue()));
  EXPECT_TRUE(RecordNames().empty());
  EXPECT_FALSE(adapter().PutMsgToMyGames(0x8100, ProtoValue())) << "no record at all";
}

// A game that ends without logging out leaves no record: a later process that registers the same
// agent name (its process id given again) inherits nothing of the dead game's login.
TEST_F(AdapterTest, AGoneGamesRecordIsDroppedAndNotInherited) {
  LoginGame(Game(1), 10, 1, 100, 7, "alice");
  LoginGame(Game(2), 20, 1, 200, 7, "bob");
  void* dead = agent().FindAgent(GameAgentName(1));
  games_[1].reset();  // killed: no logout
  Game(1);            // the same name, another agent
  void* newcomer = agent().FindAgent(GameAgentName(1));
  ASSERT_NE(newcomer, nullptr);
  EXPECT_NE(newcomer, dead);
  EXPECT_EQ(adapter().GetUidByAgtId(newcomer), 0u);
  EXPECT_EQ(adapter().GetAccountByAgtId(newcomer), L"");
  adapter().SetSelfUid(7);
  Recipients(0);
  EXPECT_FALSE(adapter().PutMsgToGame(0x8100, ProtoValue(), 10, 1, 100)) << "the dead game's role";
  EXPECT_TRUE(adapter().PutMsgToMyGames(0x8101, ProtoValue()));
  EXPECT_EQ(Recipients(0x8100), std::set<int>{});
  EXPECT_TRUE(adapter().PostAllGameToLogin());
  EXPECT_EQ(Recipients(DM_I2G_NEED_LOGIN), std::set<int>{1}) << "the newcomer is asked to log in";
  EXPECT_EQ(RecordNames(), std::set<std::string>{GameAgentName(2)});
  EXPECT_EQ(LinesWith(L"game agent su_rkgame_1_name_ went away without logging out").size(), 1u);

  // Before any routing, the newcomer's own first message finds no record of its name either.
  LoginGame(Game(3), 30, 1, 300, 7, "carol");
  games_[3].reset();
  Game(3);
  Post(Game(3), CShareMsg(0x8100));
  EXPECT_EQ(Game(3).Received(DM_I2G_NEED_LOGIN).size(), 1u);
  EXPECT_EQ(RecordNames(), std::set<std::string>{GameAgentName(2)});

  // The list for the main client drops a gone game's record as well.
  games_[2].reset();
  adapter().OnQS2IGameAgentInfo();
  EXPECT_TRUE(RecordNames().empty());
}

TEST_F(AdapterTest, LoginDisplacementByServerAndRole) {
  struct Step {
    int game;         // agent number
    bool across;      // an across-server report instead of a login
    unsigned int id;  // game id (login only)
    unsigned int svr, role;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
    std::set<int> records;
  } rows[] = {
      {"server and role 0 never displace", {{1, false, 10, 0, 0}, {2, false, 10, 0, 0}}, {1, 2}},
      {"the same role moves to the new agent", {{1, false, 10, 1, 100}, {2, false, 10, 1, 100}}, {2}},
      {"the same role of another game stays", {{1, false, 10, 1, 100}, {2, false, 20, 1, 100}}, {1, 2}},
      {"a role found through its across ids", {{1, false, 10, 1, 100}, {1, true, 0, 2, 200}, {2, false, 10, 2, 200}}, {2}},
      {"another role of the same server stays", {{1, false, 10, 1, 100}, {2, false, 10, 1, 101}}, {1, 2}},
      {"only the role 0 of a server", {{1, false, 10, 1, 0}, {2, false, 10, 1, 0}}, {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    adapter().Reset();
    for (const Step& s : row.steps) {
      if (s.across) {
        Across(Game(s.game), s.svr, s.role);
      } else {
        LoginGame(Game(s.game), s.id, s.svr, s.role, 5, "acc");
      }
    }
    std::set<std::string> expected;
    for (int n : row.records) expected.insert(GameAgentName(n));
    EXPECT_EQ(RecordNames(), expected);
  }
  // A second login of the same agent replaces its fields and forgets its move.
  adapter().Reset();
  LoginGame(Game(1), 10, 1, 100, 5, "old");
  Across(Game(1), 2, 200);
  EXPECT_TRUE(adapter().PutMsgToGame(0x8100, ProtoValue(), 10, 2, 200));
  LoginGame(Game(1), 11, 3, 300, 6, "新");
  const CQXAgentAdapter::GameAgent& r = adapter().GameAgents().at(GameAgentName(1));
  EXPECT_EQ(r.ui32GameId, 11u);
  EXPECT_EQ(r.ui32Uid, 6u);
  EXPECT_EQ(r.sAccount, L"新");
  EXPECT_EQ(r.ui32AcrossGameSvrId, 0u);
  EXPECT_EQ(r.ui32AcrossRoleId, 0u);
  EXPECT_EQ(LinesWith(L"DM_G2I_LOGIN 11 3 300 6 新 agent:su_rkgame_1_name_").size(), 1u);
  Recipients(0);
  Post(Game(1), CShareMsg(DM_G2I_LOGOUT));
  EXPECT_TRUE(RecordNames().empty());
  EXPECT_TRUE(Recipients(DM_I2G_NEED_LOGIN).empty()) << "a logout is never asked to log in";
  EXPECT_EQ(LinesWith(L"DM_G2I_LOGOUT su_rkgame_1_name_").size(), 2u) << "console and file";
}

// The login request is not limited to once per game: two messages from a game without a record
// bring two requests. Both messages are still passed on to the host as events.
TEST_F(AdapterTest, UnknownGameIsAskedToLogInOnEachMessage) {
  Post(Game(1), CShareMsg(0x8100));
  Post(Game(1), CShareMsg(0x8100));
  EXPECT_EQ(Game(1).Received(DM_I2G_NEED_LOGIN).size(), 2u);
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 2u) << "and the messages go on to the host";
  EXPECT_EQ(LinesWith(L"收到未知游戏进程消息，请求其登录 agent:su_rkgame_1_name_").size(), 2u);
  // Game numbers from an agent that is not a game's, and plain numbers from a game, are not handled.
  PeerAgent other("other_agent");
  Post(other, CShareMsg(0x8100));
  Post(Game(1), CShareMsg(0x100));
  PumpIdle();
  EXPECT_TRUE(other.msgs.empty());
  EXPECT_EQ(Game(1).Received(DM_I2G_NEED_LOGIN).size(), 2u);
  // Events pile up over the whole test: two from the first pair of messages and one each from the
  // two posts above.
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 4u);
}

// Two different values, so an answer shows whether it was built from the normal or the temporary
// login, and so the log check can search for each of them.
const wchar_t kDigest[] = L"e10adc3949ba59abbe56e057f20f883e";
const wchar_t kTmpDigest[] = L"96e79218965eb72c92a549dd5a330112";

TEST_F(AdapterTest, RunGameTokenAnswers) {
  ProtoValue full;
  full["strAccount"] = L"alice";
  full["strPswMd5"] = kDigest;
  ProtoValue only_tmp;
  only_tmp["strTmpAccount"] = L"guest";
  only_tmp["strTmpPswMd5"] = kTmpDigest;
  ProtoValue no_digest;
  no_digest["strAccount"] = L"alice";
  adapter().AddRunGameTokenInfo(L"tok-full", RUN_GAME_TOKEN_ACCOUNT, full, SelfOwner());
  adapter().AddRunGameTokenInfo(L"tok-full-2", RUN_GAME_TOKEN_ACCOUNT, full, SelfOwner());
  adapter().AddRunGameTokenInfo(L"tok-other-kind", static_cast<RUN_GAME_TOKEN_TYPE>(2), full, SelfOwner());
  adapter().AddRunGameTokenInfo(L"tok-tmp", RUN_GAME_TOKEN_ACCOUNT, only_tmp, SelfOwner());
  adapter().AddRunGameTokenInfo(L"tok-no-digest", RUN_GAME_TOKEN_ACCOUNT, no_digest, SelfOwner());
  LoginGame(Game(1), 10, 1, 100, 5, "acc");
  auto qxmain = std::make_unique<PeerAgent>(kQXMainAgentName);
  struct Row {
    const char* what;
    std::wstring token;
    bool main_client;
    std::wstring account;  // empty: no answer
    std::wstring digest;
  } rows[] = {
      {"an account token", L"tok-full", true, L"alice", kDigest},
      {"answered once only", L"tok-full", true, L"", L""},
      {"exact case only", L"TOK-FULL-2", true, L"", L""},
      {"a token of another kind", L"tok-other-kind", true, L"", L""},
      {"an unknown token", L"tok-unknown", true, L"", L""},
      {"empty login while the main client runs", L"tok-tmp", true, L"", L""},
      {"no digest", L"tok-no-digest", true, L"", L""},
      {"the temporary login without main client", L"tok-tmp", false, L"guest", kTmpDigest},
      {"answered without main client", L"tok-full-2", false, L"alice", kDigest},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.main_client) qxmain.reset();
    events_.clear();
    CShareMsg ask(DM_G2I_RUN_GAME_TOKEN);
    ask.WriteWStr(row.token);
    Post(Game(1), ask);
    auto answers = Game(1).Received(DM_I2G_RUN_GAME_TOKEN);
    Game(1).msgs.clear();
    if (row.account.empty()) {
      EXPECT_TRUE(answers.empty());
      ASSERT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 1u) << "an unanswered token reaches the host";
      EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED)[0].wparam, DM_G2I_RUN_GAME_TOKEN);
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    ProtoValue v = PeerAgent::Values(answers[0].body);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].string(), row.account);
    EXPECT_EQ(v[1].string(), row.digest);
    EXPECT_EQ(v[2], ProtoValue(0u));
    EXPECT_TRUE(EventsOf(EVT_AGENT_MSG_RECEIVED).empty()) << "an answered token is consumed";
    EXPECT_EQ(adapter().GetRunGameTokenInfo(row.token), nullptr) << "the answer used the token up";
  }
  ASSERT_EQ(LinesWith(L"DM_G2I_RUN_GAME_TOKEN 不存在 token:").size(), 3u);
  EXPECT_EQ(LinesWith(L"DM_G2I_RUN_GAME_TOKEN 不存在 token:")[0].level, 2);
  EXPECT_EQ(LinesWith(L"QXMain Agent Not Exist! sAccount:guest").size(), 1u);
  EXPECT_NE(adapter().GetRunGameTokenInfo(L"tok-no-digest"), nullptr) << "a token that got no answer stays";
  for (const wchar_t* secret : {L"tok-full", L"TOK-FULL", L"tok-unknown", L"tok-tmp", kDigest, kTmpDigest}) {
    EXPECT_FALSE(AnyLineContains(secret)) << "a log line shows a secret";
  }
}

// A token goes only to a process that runs a program of its game's folder, and only once: another
// process of the user that read it on the game's command line (or replays it after the game got
// its login) is told nothing more than for an unknown token, and a refused token stays for the game.
TEST_F(AdapterTest, TokenGoesOnceAndOnlyToAProgramOfItsGame) {
  ProtoValue login;
  login["strAccount"] = L"alice";
  login["strPswMd5"] = kDigest;
  const RunGameTokenOwner self = SelfOwner(7);
  const std::wstring self_dir = self.game_dir;
  const std::wstring self_name = self.process_names[0];
  std::wstring upper_name = self_name;
  for (wchar_t& c : upper_name) c = static_cast<wchar_t>(towupper(c));
  struct Row {
    const char* what;
    RunGameTokenOwner owner;
    int asker;  // the game agent that presents the token
    bool answered;
  } rows[] = {
      {"a program of another folder", {7, winport::text::Utf8ToWide(sandbox_->root()), {self_name}}, 1, false},
      {"another program of the folder", {7, self_dir, {L"launcher.exe", L"other.exe"}}, 1, false},
      {"a token without owner", {}, 1, false},
      {"a program of a folder below the game's, name in another case",
       {7, self_dir.substr(0, self_dir.rfind(L'/')), {L"launcher.exe", upper_name}}, 1, true},
      {"the same token replayed by another agent of the game's program", {7, self_dir, {self_name}}, 2, false},
  };
  adapter().AddRunGameTokenInfo(L"tok-game-7", RUN_GAME_TOKEN_ACCOUNT, login, rows[0].owner);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lines_.clear();
    events_.clear();
    // The replay row keeps the token as the answer before it left it: used up.
    if (row.asker == 1) adapter().AddRunGameTokenInfo(L"tok-game-7", RUN_GAME_TOKEN_ACCOUNT, login, row.owner);
    CShareMsg ask(DM_G2I_RUN_GAME_TOKEN);
    ask.WriteWStr(std::wstring(L"tok-game-7"));
    Post(Game(row.asker), ask);
    EXPECT_EQ(Game(row.asker).Received(DM_I2G_RUN_GAME_TOKEN).size(), row.answered ? 1u : 0u);
    Game(row.asker).msgs.clear();
    if (row.answered) {
      EXPECT_EQ(adapter().GetRunGameTokenInfo(L"tok-game-7"), nullptr);
      continue;
    }
    ASSERT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 1u) << "it goes on to the host like an unknown token";
    EXPECT_EQ(LinesWith(L"DM_G2I_RUN_GAME_TOKEN 不存在 token:").size(), 1u);
    if (row.asker == 1) {
      EXPECT_NE(adapter().GetRunGameTokenInfo(L"tok-game-7"), nullptr) << "a refused token stays for its game";
      EXPECT_EQ(LinesWith(L"DM_G2I_RUN_GAME_TOKEN refused: agent:su_rkgame_1_name_").size(), 1u);
    }
    EXPECT_FALSE(AnyLineContains(L"tok-game-7"));
  }
}

// The tokens of a game whose start failed go at once; those of other games stay.
TEST_F(AdapterTest, TokensOfAFailedStartAreDropped) {
  adapter().AddRunGameTokenInfo(L"tok-a1", RUN_GAME_TOKEN_ACCOUNT, ProtoValue(), SelfOwner(5));
  adapter().AddRunGameTokenInfo(L"tok-b", RUN_GAME_TOKEN_ACCOUNT, ProtoValue(), SelfOwner(6));
  adapter().AddRunGameTokenInfo(L"tok-a2", RUN_GAME_TOKEN_ACCOUNT, ProtoValue(), SelfOwner(5));
  adapter().DropRunGameTokensOfGame(5);
  ASSERT_EQ(adapter().RunGameTokens().size(), 1u);
  EXPECT_EQ(adapter().RunGameTokens().front().token, L"tok-b");
  adapter().DropRunGameTokensOfGame(9);
  EXPECT_EQ(adapter().RunGameTokens().size(), 1u);
}

TEST_F(AdapterTest, TokenFromAGameWithoutRecordIsAnsweredAfterTheLoginRequest) {
  ProtoValue full;
  full["strAccount"] = L"bob";
  full["strPswMd5"] = kDigest;
  adapter().AddRunGameTokenInfo(L"tok", RUN_GAME_TOKEN_ACCOUNT, full, SelfOwner());
  CShareMsg ask(DM_G2I_RUN_GAME_TOKEN);
  ask.WriteWStr(std::wstring(L"tok"));
  Post(Game(1), ask);
  ASSERT_TRUE(PumpUntil([&] { return Game(1).msgs.size() >= 2; }));
  EXPECT_EQ(Game(1).msgs[0].msg_no, DM_I2G_NEED_LOGIN);
  EXPECT_EQ(Game(1).msgs[1].msg_no, DM_I2G_RUN_GAME_TOKEN);
}

// The list is ordered from oldest to newest and drops from the front when it is full. Adding a
// token again moves it to the end instead of storing it twice: a, b, a leaves b, a.
TEST_F(AdapterTest, TokenListKeepsTheNewest101) {
  struct Row {
    const char* what;
    std::vector<std::wstring> added;
    size_t size;
    std::wstring first, last;
  } rows[] = {
      {"the same token twice", {L"a", L"b", L"a"}, 2, L"b", L"a"},
      {"101 fit", {}, 101, L"t0", L"t100"},
      {"150 keep the newest 101", {}, 101, L"t49", L"t149"},
  };
  // The inclusive bound adds t0 to t100, exactly 101 tokens, so nothing is dropped. The next loop
  // adds 150, of which the 49 oldest, t0 to t48, have to go.
  for (int i = 0; i <= 100; ++i) rows[1].added.push_back(L"t" + std::to_wstring(i));
  for (int i = 0; i < 150; ++i) rows[2].added.push_back(L"t" + std::to_wstring(i));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    adapter().Reset();
    for (const std::wstring& t : row.added) adapter().AddRunGameTokenInfo(t, RUN_GAME_TOKEN_ACCOUNT, ProtoValue());
    const auto& list = adapter().RunGameTokens();
    ASSERT_EQ(list.size(), row.size);
    EXPECT_EQ(list.front().token, row.first);
    EXPECT_EQ(list.back().token, row.last);
  }
  // Works on the list left by the last row, t49 to t149, so t100 is present and its removal brings
  // 101 down to 100.
  adapter().RemoveRunGameTokenInfo(L"t100");
  EXPECT_EQ(adapter().GetRunGameTokenInfo(L"t100"), nullptr);
  EXPECT_EQ(adapter().RunGameTokens().size(), 100u);
  // Removing an unknown token leaves the list as it is.
  adapter().RemoveRunGameTokenInfo(L"never there");
  EXPECT_EQ(adapter().RunGameTokens().size(), 100u);
}

TEST_F(AdapterTest, MalformedMessagesChangeNothingAndLogOneLine) {
  LoginGame(Game(1), 10, 1, 100, 5, "acc");
  auto qxmain = std::make_unique<PeerAgent>(kQXMainAgentName);
  struct Row {
    const char* what;
    bool from_main;
    std::function<CShareMsg()> make;
    const wchar_t* line;
  } rows[] = {
      {"login without account", false, [] { CShareMsg m(DM_G2I_LOGIN); m.WriteUint(11); m.WriteUint(2); m.WriteUint(3); m.WriteUint(4); return m; }, L"DM_G2I_LOGIN malformed"},
      {"login with a wide account", false, [] { CShareMsg m(DM_G2I_LOGIN); for (int i = 0; i < 4; ++i) m.WriteUint(9); m.WriteWStr(std::wstring(L"x")); return m; }, L"DM_G2I_LOGIN malformed"},
      {"token as a narrow string", false, [] { CShareMsg m(DM_G2I_RUN_GAME_TOKEN); m.WriteStr("tok"); return m; }, L"DM_G2I_RUN_GAME_TOKEN malformed"},
      {"move without role", false, [] { CShareMsg m(DM_G2I_ACROSS_SERVER); m.WriteUint(2); return m; }, L"DM_G2I_ACROSS_SERVER malformed"},
      {"main client without value", true, [] { return CShareMsg(DM_I2QS_JSON); }, L"DM_I2QS_JSON Error!"},
      {"main client with a wide string", true, [] { CShareMsg m(DM_I2QS_JSON); m.WriteWStr(std::wstring(L"{\"ui32ProtocolNum\":260}")); return m; }, L"DM_I2QS_JSON Error!"},
      {"main client with broken JSON", true, [] { CShareMsg m(DM_I2QS_JSON); m.WriteStr("{\"ui32ProtocolNum\":260,\"uid\":"); return m; }, L"JsonStr2ProtoValue Error!"},
      {"main client with a huge text", true, [] { CShareMsg m(DM_I2QS_JSON); m.WriteStr("{\"ui32ProtocolNum\":260,\"account\":\"" + std::string(2u << 20, 'x') + "\"}"); return m; }, L"JsonStr2ProtoValue Error!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lines_.clear();
    Post(row.from_main ? *qxmain : Game(1), row.make());
    EXPECT_EQ(RecordNames(), std::set<std::string>{GameAgentName(1)});
    EXPECT_EQ(adapter().GameAgents().at(GameAgentName(1)).ui32GameId, 10u);
    EXPECT_EQ(adapter().GameAgents().at(GameAgentName(1)).ui32AcrossRoleId, 0u);
    EXPECT_FALSE(adapter().IsQXMainAliveTimerRunning());
    EXPECT_FALSE(adapter().IsCanForwardCmdToQXMain());
    size_t errors = 0;
    for (const LogLine& l : lines_) errors += l.level == 2 ? 1 : 0;
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(LinesWith(row.line).size(), 1u);
  }
  CShareValue v;
  EXPECT_FALSE(qxmain->agent->GetValue(kSignedInUidValue, v)) << "no shared value was set";
  // And the next well-formed messages are served as usual.
  LoginGame(Game(1), 12, 1, 100, 5, "acc");
  EXPECT_EQ(adapter().GameAgents().at(GameAgentName(1)).ui32GameId, 12u);
  CShareMsg sign_in(DM_I2QS_JSON);
  sign_in.WriteStr(R"({"ui32ProtocolNum":260,"state":1,"uid":31,"account":"a"})");
  Post(*qxmain, sign_in);
  ASSERT_TRUE(qxmain->agent->GetValue(kSignedInUidValue, v));
  EXPECT_EQ(v.ui32, 31u);
}

class ChannelTest : public AdapterTest {
 protected:
  void SendJson(PeerAgent& from, const ProtoValue& json) {
    CShareMsg msg(DM_I2QS_JSON);
    ASSERT_TRUE(qxwire::AppendJson(json, &msg));
    Post(from, msg);
  }
  static ProtoValue Json(unsigned int protocol) {
    ProtoValue v;
    v["ui32ProtocolNum"] = protocol;
    return v;
  }
};

TEST_F(ChannelTest, SignInPublishesTheUserToEveryAgent) {
  PeerAgent qxmain(kQXMainAgentName);
  PeerAgent reader("third_agent");
  ProtoValue in = Json(QXMAIN_SIGN_IN);
  in["state"] = 0x1FF;  // read as an unsigned char
  in["uid"] = 123456;
  in["account"] = L"玩家one";
  SendJson(qxmain, in);
  CShareValue v;
  ASSERT_TRUE(reader.agent->GetValue(kSignedInStateValue, v));
  EXPECT_EQ(v.type, SHARE_VALUE_UINT);
  EXPECT_EQ(v.ui32, 0xFFu);
  ASSERT_TRUE(reader.agent->GetValue(kSignedInUidValue, v));
  EXPECT_EQ(v.ui32, 123456u);
  ASSERT_TRUE(reader.agent->GetValue(kSignedInAccountValue, v));
  EXPECT_EQ(v.type, SHARE_VALUE_STR);
  EXPECT_EQ(std::string(v.str, v.str_len), "\xe7\x8e\xa9\xe5\xae\xb6one");
  EXPECT_EQ(LinesWith(L"RecvQXMainMsg << 0x104 ").size(), 1u);

  SendJson(qxmain, Json(QXMAIN_SIGN_OUT));
  ASSERT_TRUE(reader.agent->GetValue(kSignedInStateValue, v));
  EXPECT_EQ(v.ui32, 0u);
  ASSERT_TRUE(reader.agent->GetValue(kSignedInUidValue, v));
  EXPECT_EQ(v.ui32, 0u);
  ASSERT_TRUE(reader.agent->GetValue(kSignedInAccountValue, v));
  EXPECT_EQ(v.str_len, 0u);
}

TEST_F(ChannelTest, InboundProtocols) {
  PeerAgent qxmain(kQXMainAgentName);
  ProtoValue host = Json(QXMAIN_HOST_MSG);
  host["cmd"] = L"do it";
  host["strPswMd5"] = kDigest;
  SendJson(qxmain, host);
  ASSERT_EQ(EventsOf(EVT_QXMAIN_JSON_MSG).size(), 1u);
  EXPECT_EQ(EventsOf(EVT_QXMAIN_JSON_MSG)[0].payload["cmd"].string(), L"do it");
  EXPECT_FALSE(AnyLineContains(kDigest)) << "the trace dump hides the digest";
  EXPECT_TRUE(EventsOf(EVT_AGENT_MSG_RECEIVED).empty()) << "the channel consumes the message";

  adapter().Reset();
  adapter().SetCanForwardCmdToQXMain(false);
  SendJson(qxmain, Json(QXMAIN_QS_START_FINISH));
  ASSERT_EQ(LinesWith(L"no handle 0x101").size(), 1u);
  EXPECT_EQ(LinesWith(L"no handle 0x101")[0].level, 2);
  EXPECT_TRUE(adapter().IsCanForwardCmdToQXMain());
  EXPECT_TRUE(adapter().IsQXMainAliveTimerRunning());

  SendJson(qxmain, Json(QXMAIN_QUIT));
  EXPECT_EQ(EventsOf(EVT_QXMAIN_GONE).size(), 1u);
  EXPECT_TRUE(EventsOf(EVT_QXMAIN_GONE)[0].payload.isNull());
  EXPECT_FALSE(adapter().IsQXMainAliveTimerRunning());
  EXPECT_FALSE(adapter().IsCanForwardCmdToQXMain());

  // The same number from an agent that is not the main client never reaches the channel.
  PeerAgent impostor("impostor");
  CShareMsg fake(DM_I2QS_JSON);
  qxwire::AppendJson(Json(QXMAIN_QUIT), &fake);
  Post(impostor, fake);
  Post(Game(1), fake);
  EXPECT_EQ(EventsOf(EVT_QXMAIN_GONE).size(), 1u);
  EXPECT_EQ(EventsOf(EVT_AGENT_MSG_RECEIVED).size(), 2u);
  EXPECT_FALSE(adapter().IsCanForwardCmdToQXMain());
}

// The answer needs both the flag and a running main client agent.
TEST_F(ChannelTest, CanForwardNeedsALiveMainClient) {
  adapter().SetCanForwardCmdToQXMain(true);
  EXPECT_FALSE(adapter().IsCanForwardCmdToQXMain());
  auto qxmain = std::make_unique<PeerAgent>(kQXMainAgentName);
  // The flag was set before the agent existed and is not set again, so the agent is looked up when
  // the question is asked.
  EXPECT_TRUE(adapter().IsCanForwardCmdToQXMain());
  adapter().SetCanForwardCmdToQXMain(false);
  EXPECT_FALSE(adapter().IsCanForwardCmdToQXMain());
}

TEST_F(ChannelTest, AliveCheckFiresEveryTickWhileTheMainClientIsGone) {
  qxtest::ManualClockScope clock;
  auto qxmain = std::make_unique<PeerAgent>(kQXMainAgentName);
  SendJson(*qxmain, Json(QXMAIN_QS_START_FINISH));
  ASSERT_TRUE(adapter().IsQXMainAliveTimerRunning());
  clock.Advance(1000);
  PumpIdle();
  EXPECT_TRUE(EventsOf(EVT_QXMAIN_GONE).empty()) << "the main client is there";
  qxmain.reset();
  for (int tick = 1; tick <= 3; ++tick) {
    clock.Advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return EventsOf(EVT_QXMAIN_GONE).size() == static_cast<size_t>(tick); }));
  }
  EXPECT_EQ(LinesWith(L"检测到QXMain不存在，QXService即将退出").size(), 3u);
  adapter().Reset();
  clock.Advance(5000);
  PumpIdle();
  EXPECT_EQ(EventsOf(EVT_QXMAIN_GONE).size(), 3u) << "a stopped timer checks nothing";

  // A main client that says goodbye (QXMAIN_QUIT) and goes: event 655 once, no check afterwards.
  events_.clear();
  qxmain = std::make_unique<PeerAgent>(kQXMainAgentName);
  SendJson(*qxmain, Json(QXMAIN_QS_START_FINISH));
  SendJson(*qxmain, Json(QXMAIN_QUIT));
  qxmain.reset();
  clock.Advance(3000);
  PumpIdle();
  EXPECT_EQ(EventsOf(EVT_QXMAIN_GONE).size(), 1u);
}

// Resets the endpoint while the adapter keeps its record of game 1, then calls the adapter as if
// nothing had happened.
TEST_F(ChannelTest, WithoutEndpointAgentTheMainClientCountsAsGone) {
  LoginGame(Game(1), 10, 1, 100, 0, "acc");
  agent().Reset();
  // Called directly, because no message from a main client has started the timer in this test.
  adapter().CheckQXMainAlive();
  ASSERT_EQ(EventsOf(EVT_QXMAIN_GONE).size(), 1u);
  EXPECT_EQ(LinesWith(L"检测到QXMain不存在，QXService即将退出").size(), 1u);
  EXPECT_FALSE(adapter().PutMsgToAllGames(0x8100, ProtoValue(), false));
  // The record for 10/1/100 matches, so the false result comes from the lost endpoint and not from
  // a failed lookup.
  EXPECT_FALSE(adapter().PutMsgToGame(0x8100, ProtoValue(), 10, 1, 100));
  EXPECT_FALSE(adapter().IsCanForwardCmdToQXMain());
  adapter().OnQS2IGameAgentInfo();  // nothing to send it with; no fault
}

TEST_F(ChannelTest, OutboundNotifications) {
  PeerAgent qxmain(kQXMainAgentName);
  adapter().OnQS2IGameAgentInfo();
  LoginGame(Game(2), 10, 1, 100, 5, "acc2");
  LoginGame(Game(1), 20, 3, 300, 6, "账号");
  Across(Game(1), 4, 400);
  LoginGame(Game(3), 30, 1, 1, 7, "gone");
  games_[3].reset();
  adapter().OnQS2IGameAgentInfo();
  ProtoValue login;
  login["strAccount"] = L"u";
  adapter().OnQS2IQsStartFinish();
  adapter().OnQS2IForwardCmd(L"open");
  adapter().OnQS2IQxAutoLogin(login);
  adapter().OnQS2IRunGameResult(ProtoValue(3));
  adapter().OnQS2IStatisticsGameStartTime(ProtoValue(L"t"));
  ASSERT_TRUE(PumpUntil([&] { return qxmain.Received(DM_QS2I_JSON).size() >= 7; }));
  std::vector<ProtoValue> out = qxmain.ReceivedJson(DM_QS2I_JSON);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0]["ui32ProtocolNum"].integer(), QXMAIN_GAME_AGENT_INFO);
  EXPECT_FALSE(out[0].has_member("GameAgentInfo")) << "no records, no member";
  const ProtoValue& info = out[1]["GameAgentInfo"];
  ASSERT_EQ(info.size(), 2u) << "the record of a game that is gone is skipped";
  EXPECT_EQ(info[0]["agentName"].string(), winport::text::Utf8ToWide(GameAgentName(1)));
  EXPECT_EQ(info[0]["sAccount"].string(), L"账号");
  EXPECT_EQ(info[0]["ui32Uid"].integer(), 6);
  EXPECT_EQ(info[0]["ui32GameId"].integer(), 20);
  EXPECT_EQ(info[0]["ui32GameSvrId"].integer(), 3);
  EXPECT_EQ(info[0]["ui32RoleId"].integer(), 300);
  EXPECT_EQ(info[0]["ui32AcrossGameSvrId"].integer(), 4);
  EXPECT_EQ(info[0]["ui32AcrossRoleId"].integer(), 400);
  EXPECT_EQ(info[1]["agentName"].string(), winport::text::Utf8ToWide(GameAgentName(2)));
  EXPECT_EQ(adapter().GameAgents().size(), 2u) << "the record of a game that went away is dropped";
  struct Row {
    unsigned int protocol;
    const char* key;
    ProtoValue value;
  } rows[] = {{QXMAIN_QS_START_FINISH, nullptr, ProtoValue()},
              {QXMAIN_FORWARD_CMD, "cmd", ProtoValue(L"open")},
              {QXMAIN_AUTO_LOGIN, "loginInfo", login},
              {QXMAIN_RUN_GAME_RESULT, "runGameResult", ProtoValue(3)},
              {QXMAIN_GAME_START_TIME, "StatisticsGameStartTime", ProtoValue(L"t")}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].protocol);
    EXPECT_EQ(out[2 + i]["ui32ProtocolNum"].integer(), rows[i].protocol);
    EXPECT_EQ(out[2 + i].size(), rows[i].key ? 2u : 1u);
    if (rows[i].key) {
      EXPECT_EQ(out[2 + i][rows[i].key], rows[i].value);
    }
  }
}

}  // namespace
