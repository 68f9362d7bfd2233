// The catalogue's queries: answers before the first reading, look-ups through either id, the
// address expansion and the two id sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/JsonConvertor.h"
#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace {

// No file can be read at this path, so a reading given it has only the text handed over beforehand
// to build its records from.
const std::wstring kNoFile = L"/nonexistent-dir-for-tests/gamelist.ini";

// The text has to be set before ReadGameList, because the reading is what turns it into the
// records that the queries look in. Setting text alone changes no answer.
void ReadText(GameLocalInfoMgr& catalogue, const std::wstring& text) {
  catalogue.SetGameListText(text);
  catalogue.ReadGameList(kNoFile, false, nullptr);
}

// A catalogue that has read nothing answers with null, 0 or empty text instead of failing.
// IsGameAbandoned is the opposite of HasGame, so here it is true for an id nobody has listed.
TEST(Catalogue, AnswersBeforeTheFirstReading) {
  GameLocalInfoMgr c;
  EXPECT_EQ(nullptr, c.GetGameListItemInfo(1));
  EXPECT_EQ(nullptr, c.GetGameListPublicInfo());
  EXPECT_FALSE(c.HasGame(1));
  EXPECT_TRUE(c.IsGameAbandoned(1));
  EXPECT_EQ(0u, c.GameIdToClientId(1));
  EXPECT_EQ(0u, c.ClientIdToGameId(1));
  EXPECT_EQ(L"", c.GetGameShortName(1));
  EXPECT_EQ(L"", c.GetGameShortNameByClientId(1));
  EXPECT_EQ(0u, c.GetGameIdByShortName(L"g"));
  EXPECT_EQ(0u, c.GetGameClientIdByShortName(L"g"));
  EXPECT_EQ(L"", c.GetGameOfficialUrl(1));
  EXPECT_EQ(0, static_cast<int>(c.GetGameFactionAlias(1)));
  // -1 has every bit set and would match whatever type bits a record holds, so false here comes
  // from the missing record and not from the mask.
  EXPECT_FALSE(c.IsHasGameType(1, static_cast<GAME_TYPE>(-1)));
  EXPECT_FALSE(c.EnableSmallAcc(1));
  // Without a list the index is 1000; once a list is read, ListWideAnswers gets 7 for the same
  // call.
  EXPECT_EQ(1000, c.GetGameIndex(7));
  EXPECT_FALSE(c.IsGameListLegal(kNoFile));
  std::vector<unsigned int> ids = {5};
  // The ids are appended to what the caller passes in: the 5 stays, and with no list nothing
  // follows it.
  c.GeAllGameClientId(ids);
  EXPECT_EQ(std::vector<unsigned int>{5}, ids);
  std::vector<std::wstring> urls = {L"http://a/x"};
  EXPECT_FALSE(c.AddIpUrlToVector(urls));
  EXPECT_FALSE(c.IsTestAccountGameLocalInfo());
  // These need no list.
  EXPECT_EQ(35u, c.GetGameIconId(305));
  EXPECT_TRUE(c.ShowRemarkFirst(305));
  c.AddGameToNewFactionModel(4);
  EXPECT_TRUE(c.IsNewFactionModel(4));
}

// The icon id is ten times the hundreds plus the last two digits, in unsigned arithmetic: 305
// gives 3 * 10 + 5 = 35, and 1008 gives 10 * 10 + 8 = 108. Ids below 100 come back unchanged. The
// last row takes the largest id, where a signed calculation would go wrong.
TEST(Catalogue, IconIdAndRemark) {
  const struct {
    unsigned int id, icon;
  } rows[] = {{0, 0}, {7, 7}, {99, 99}, {100, 10}, {305, 35}, {1008, 108}, {4294967295u, 4294967295u - 42949672u * 90u}};
  GameLocalInfoMgr c;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(row.icon, c.GetGameIconId(row.id));
    EXPECT_EQ(row.id == 305, c.ShowRemarkFirst(row.id));
  }
}

class CatalogueWithList : public ::testing::Test {
 protected:
  // The host table mixes usable entries with an empty address, an empty array and a text where an
  // array belongs; the reading has to get past them all. By Index the records stand as 21, 22, 23,
  // 20, which differs from their order in the text, so a look-up that followed the text would be
  // caught.
  void SetUp() override {
    ReadText(c_,
             L"[MoreGame]\nEnableSmallAccountGames=3;40\nCommonHostToIp={\"http://cdn.a/\":[\"http://1.1.1.1/\",\"\","
             L"\"http://2.2.2.2/\"],\"http://cdn\":[\"http://9/\"],\"ftp://\":[],\"http://x\":\"notarray\"}\n"
             // Two records share GameId 500; the one with the smaller Index comes first.
             L"[late]\nId=20\nGameId=500\nName=Late\nGate=late\nIndex=9\nOfficialUrl=u20\n"
             L"[early]\nId=21\nGameId=500\nName=Early\nGate=early\nIndex=1\nGameType=6\nGameFactionAlias=3\n"
             L"[zero]\nId=22\nGameId=0\nName=Zero\nGate=zero\nIndex=2\n"
             L"[case]\nId=23\nGameId=600\nName=Case\nGate=Gx\nIndex=3\n");
  }
  GameLocalInfoMgr c_;
};

// GameId 500 leads to client 21 (Index 1), although client 20 (Index 9) stands earlier in the
// text. Client 20 stays reachable through its own client id, which is how its address and short
// name are read here.
TEST_F(CatalogueWithList, LookUpsTakeTheFirstMatchInIndexOrder) {
  EXPECT_EQ(21u, c_.GameIdToClientId(500));
  EXPECT_EQ(500u, c_.ClientIdToGameId(20));
  EXPECT_EQ(L"early", c_.GetGameShortName(500));
  EXPECT_EQ(L"late", c_.GetGameShortNameByClientId(20));
  EXPECT_EQ(L"u20", c_.GetGameOfficialUrl(20));
  EXPECT_EQ(3, static_cast<int>(c_.GetGameFactionAlias(500)));
  // GameType is a set of bits: 6 is 4 + 2, so type 2 is found and type 1 is not.
  EXPECT_TRUE(c_.IsHasGameType(500, static_cast<GAME_TYPE>(2)));
  EXPECT_FALSE(c_.IsHasGameType(500, static_cast<GAME_TYPE>(1)));
  EXPECT_TRUE(c_.HasGame(600));
  EXPECT_FALSE(c_.IsGameAbandoned(600));
  EXPECT_TRUE(c_.IsGameAbandoned(601));
  ASSERT_NE(nullptr, c_.GetGameListItemInfo(23));
  EXPECT_EQ(L"Case", c_.GetGameListItemInfo(23)->Name);
  EXPECT_EQ(nullptr, c_.GetGameListItemInfo(24));
}

// Ids of a large list, consecutive and far apart (they crowd into few places of a table), some
// twice: each finds its first record in Index order, and ids not in the list find nothing.
TEST(Catalogue, LookUpsInALargeListFindEveryGame) {
  std::string text;
  const unsigned int kGames = 3000;
  // Odd numbers keep their value; even ones become 0x7FFFFFFF less a multiple of 65536, so they
  // share the low 16 bits 0xFFFF. The smallest of these, for 3000, is 1950875647, far above the
  // odd ids, so the two kinds never collide.
  auto id_of = [](unsigned int i) { return i % 2 ? i : 0x7FFFFFFFu - i * 65536u; };
  for (unsigned int i = 1; i <= kGames; ++i) {
    text += "[g" + std::to_string(i) + "]\nId=" + std::to_string(id_of(i)) + "\nGameId=" + std::to_string(i * 4096) +
            "\nName=n" + std::to_string(i) + "\nIndex=" + std::to_string(i) + "\n";
  }
  // This record repeats the Id of game 7 and the GameId of game 1 (1 * 4096) with the highest
  // Index. The loop below must still find "n7" and client id 1, the first holders.
  text += "[again]\nId=" + std::to_string(id_of(7)) + "\nGameId=4096\nName=later\nIndex=9999\n";
  GameLocalInfoMgr c;
  c.SetGameListUtf8(text);
  c.ReadGameList(kNoFile, false, nullptr);
  for (unsigned int i = 1; i <= kGames; ++i) {
    const CGameListItemInfo* r = c.GetGameListItemInfo(id_of(i));
    ASSERT_NE(nullptr, r) << i;
    EXPECT_EQ(L"n" + std::to_wstring(i), r->Name);
    EXPECT_EQ(id_of(i), c.GameIdToClientId(i * 4096));
  }
  // 2 and 4 are absent because even numbers were mapped to far ids, and 4095 lies just below the
  // lowest GameId, 4096.
  for (unsigned int absent : {2u, 4u, 0xFFFFFFFFu, 12345678u}) EXPECT_EQ(nullptr, c.GetGameListItemInfo(absent));
  EXPECT_FALSE(c.HasGame(4095));
}

// Record 22 does carry GameId 0, yet 0 means "no game" and must not match it. A caller who gets 0
// from GetGameIdByShortName can't tell such a record from an unknown name; the client id can.
TEST_F(CatalogueWithList, GameIdZeroFindsNothing) {
  EXPECT_FALSE(c_.HasGame(0));
  EXPECT_EQ(L"", c_.GetGameShortName(0));
  EXPECT_EQ(0u, c_.GameIdToClientId(0));
  EXPECT_EQ(0u, c_.GetGameIdByShortName(L"zero"));  // that record's GameId is 0
  EXPECT_EQ(22u, c_.GetGameClientIdByShortName(L"zero"));
}

// Case counts: the record says "Gx", so "gx" finds nothing, and an empty name gives 0.
TEST_F(CatalogueWithList, ShortNamesMatchExactly) {
  EXPECT_EQ(600u, c_.GetGameIdByShortName(L"Gx"));
  EXPECT_EQ(0u, c_.GetGameIdByShortName(L"gx"));
  EXPECT_EQ(0u, c_.GetGameClientIdByShortName(L""));
}

// EnableSmallAccountGames is a list of ids separated by semicolons, here 3 and 40. The client ids
// are appended behind the caller's 1 in Index order, not in the order of the text.
TEST_F(CatalogueWithList, ListWideAnswers) {
  EXPECT_TRUE(c_.EnableSmallAcc(40));
  EXPECT_FALSE(c_.EnableSmallAcc(1));
  EXPECT_FALSE(c_.EnableSmallAcc(0));
  EXPECT_EQ(7, c_.GetGameIndex(7));
  std::vector<unsigned int> ids = {1};
  c_.GeAllGameClientId(ids);
  EXPECT_EQ((std::vector<unsigned int>{1, 21, 22, 23, 20}), ids);
}

TEST_F(CatalogueWithList, AddIpUrlToVectorRewritesEveryMatchingPrefix) {
  const struct {
    const char* name;
    std::vector<std::wstring> given;
    bool result;
    std::vector<std::wstring> expected;
  } rows[] = {
      {"two prefixes match one address",
       {L"http://cdn.a/f.zip"},
       true,
       // Names come in ascending byte order: "http://cdn" before "http://cdn.a/".
       {L"http://cdn.a/f.zip", L"http://9/.a/f.zip", L"http://1.1.1.1/f.zip", L"http://2.2.2.2/f.zip"}},
      {"no match leaves the list", {L"https://other/"}, true, {L"https://other/"}},
      {"empty list", {}, false, {}},
      {"given addresses stay in front",
       {L"http://cdn/x", L"z"},
       true,
       {L"http://cdn/x", L"z", L"http://9//x"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> urls = row.given;
    EXPECT_EQ(row.result, c_.AddIpUrlToVector(urls));
    EXPECT_EQ(row.expected, urls);
  }
}

// One catalogue serves all the rows, so each row starts from the set the one before left. In the
// last row game 1 leaves with type 1, game 3 enters although its 2 is a text, the entries 7 and
// null are skipped, and game 2, not mentioned, stays.
TEST(Catalogue, AddGameInfoFromServerUpdatesTheMobileSet) {
  GameLocalInfoMgr c;
  const struct {
    const char* json;
    std::vector<unsigned int> mobile_after;  // of the ids 1, 2, 3
  } rows[] = {
      {R"([{"game_id":1,"pc_or_mobile":2},{"game_id":2,"pc_or_mobile":2},{"game_id":3}])", {1, 2}},
      {R"({"game_id":3,"pc_or_mobile":2})", {1, 2}},  // not an array: nothing changes
      {R"([{"game_id":1,"pc_or_mobile":1},{"game_id":3,"pc_or_mobile":"2"},7,null])", {2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    ProtoValue games;
    ASSERT_TRUE(ProtoValueJsonConvertor::JsonStr2ProtoValue(std::string(row.json), games));
    c.AddGameInfoFromServer(games);
    std::vector<unsigned int> mobile;
    for (unsigned int id : {1u, 2u, 3u}) {
      if (c.IsMobileGame(id)) mobile.push_back(id);
    }
    EXPECT_EQ(row.mobile_after, mobile);
  }
}

// One section with a nonzero numeric Id and a Name is enough, wherever it stands. The catalogue
// already holds such a game from its text, so the false rows show that the named file decides and
// not the records in memory.
TEST(Catalogue, IsGameListLegal) {
  qxtest::TempDir dir;
  GameLocalInfoMgr c;
  ReadText(c, L"[g]\nId=1\nName=A\n");
  const struct {
    const char* name;
    const char* file;  // null: no file
    bool legal;
  } rows[] = {
      {"a game section", "[MoreGame]\nVersion=1\n[g]\nId=5\nName=A\n", true},
      {"Id without Name", "[g]\nId=5\n", false},
      {"Name with Id 0", "[g]\nId=0\nName=A\n", false},
      {"Id that is no number", "[g]\nId=x\nName=A\n", false},
      {"later section qualifies", "[a]\nId=0\n[b]\nId=3\nName=B\n", true},
      {"empty file", "", false},
      {"missing file", nullptr, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets a path of its own, so no row can see the file of an earlier one; for the
    // missing file the path is simply never written.
    const std::string path = dir.Sub("list" + std::to_string(n++) + ".ini");
    if (row.file) {
      ASSERT_TRUE(qxtest::WriteFile(path, row.file));
    }
    EXPECT_EQ(row.legal, c.IsGameListLegal(winport::text::Utf8ToWide(path)));
  }
}

// The flag is taken over even when the reading finds neither a file nor a text.
TEST(Catalogue, StoresTheTestAccountFlagOfTheLastReading) {
  GameLocalInfoMgr c;
  c.ReadGameList(kNoFile, true, nullptr);
  EXPECT_TRUE(c.IsTestAccountGameLocalInfo());
  c.ReadGameList(kNoFile, false, nullptr);
  EXPECT_FALSE(c.IsTestAccountGameLocalInfo());
}

}  // namespace
