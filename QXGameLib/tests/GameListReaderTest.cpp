// The game list reader: records, defaults, combinations, the public record and the three ways of
// reading one list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>
#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "Config/AppConfig.h"
#include "Config/GameListKeys.h"
#include "Config/GameListReader.h"
#include "Config/GameLocalInfoMgr.h"
#include "QXCommonLib/IniParser.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace {

// No file can be opened at this path, so the records of a test that passes it come from the held
// text, or there are none.
const std::wstring kNoFile = L"/nonexistent-dir-for-tests/gamelist.ini";

// A catalogue that has read |text| as its held game list text.
std::unique_ptr<GameLocalInfoMgr> ReadText(const std::wstring& text, std::vector<unsigned int>* ids = nullptr) {
  // The caller owns the catalogue and has to keep it while it uses records or the public
  // information, since those belong to the catalogue's reader. Without |ids| the list is read all
  // the same.
  auto catalogue = std::make_unique<GameLocalInfoMgr>();
  catalogue->SetGameListText(text);
  catalogue->ReadGameList(kNoFile, false, ids);
  return catalogue;
}

// The only record of the last reading, or null when there are none or several. The pointer refers
// into the catalogue's reader, and a new reading replaces the records.
const CGameListItemInfo* OnlyRecord(GameLocalInfoMgr& catalogue) {
  const auto& records = catalogue.Reader()->Records();
  return records.size() == 1 ? records[0] : nullptr;
}

// One game section and what must come of it. The test puts "[game]" in front of |keys|, reads the
// text and hands the resulting record to |check|.
struct RecordRow {
  const char* name;
  std::wstring keys;  // lines of the game section after its header
  std::function<void(const CGameListItemInfo&)> check;
};

TEST(GameListReader, RecordValuesDefaultsAndCombinations) {
  const RecordRow rows[] = {
      {"defaults of absent keys", L"Id=5\nName=A\n",
       [](const CGameListItemInfo& r) {
         // Absent keys are not uniformly zero or false: several switches default to on, and the
         // news list gets a page of its own. A key added to the reader needs its default chosen
         // with the same care.
         EXPECT_EQ(5u, r.Id);
         EXPECT_EQ(0u, r.GameId);
         EXPECT_EQ(L"", r.Gate);
         EXPECT_TRUE(r.CheckRepairProgress);
         EXPECT_EQ(1, r.ChsTipPeriod);
         EXPECT_EQ(1, r.AutoLogin);
         EXPECT_EQ(1, r.RunAfterInstall);
         EXPECT_TRUE(r.UseVarneSeed);
         EXPECT_TRUE(r.SupportDownGameFile);
         EXPECT_TRUE(r.HttpGray);
         EXPECT_FALSE(r.NeedNonRootDir);
         EXPECT_FALSE(r.Private);
         EXPECT_EQ(0, r.NeedCommand);
         EXPECT_EQ(std::vector<std::wstring>{L"about:blank"}, r.NewsUrlList);
         EXPECT_TRUE(r.ExtraRunParam.isNull());
         EXPECT_EQ(L"", r.ForceGameStarterName);
       }},
      {"empty Name stops the section", L"Id=12\nName=\nIndex=7\nAutoLogin=3\nGate=g\n",
       [](const CGameListItemInfo& r) {
         // The section still makes a record, with the Id that was read before the Name. Nothing
         // after the Name is applied, neither the written values (Index=7, AutoLogin=3) nor the
         // defaults, so AutoLogin is 0 here but 1 in the row above.
         EXPECT_EQ(12u, r.Id);
         EXPECT_EQ(0, r.Index);
         EXPECT_EQ(0, r.AutoLogin);
         EXPECT_FALSE(r.CheckRepairProgress);
         EXPECT_EQ(L"", r.Gate);
         EXPECT_TRUE(r.NewsUrlList.empty());
       }},
      {"InstallUrl fills an empty InstallUrl2", L"Id=1\nName=A\nInstallUrl=u1\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(L"u1", r.InstallUrl2); }},
      {"InstallUrl2 wins", L"Id=1\nName=A\nInstallUrl=u1\nInstallUrl2=u2\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(L"u2", r.InstallUrl2); }},
      {"NewsUrlList behind about:blank", L"Id=1\nName=A\nNewsUrlList=a;b\n",
       [](const CGameListItemInfo& r) {
         // The list always has a first entry from elsewhere: NewsUrl2 when given, else
         // about:blank. The pieces of NewsUrlList follow it, and empty pieces are dropped, so
         // "a;;b" behind "n" gives n, a, b.
         EXPECT_EQ((std::vector<std::wstring>{L"about:blank", L"a", L"b"}), r.NewsUrlList);
       }},
      {"NewsUrlList behind NewsUrl2", L"Id=1\nName=A\nNewsUrl2=n\nNewsUrlList=a;;b\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ((std::vector<std::wstring>{L"n", L"a", L"b"}), r.NewsUrlList); }},
      {"integer set leaves zeros out, integer list keeps them",
       L"Id=1\nName=A\nForceRunAsAdminOSList=6;x;10\nRecommendGame=3;x;4\n",
       [](const CGameListItemInfo& r) {
         // A piece that is no number converts to 0. The set drops it, so "6;x;10" gives 6 and 10;
         // the list keeps it in its place, so "3;x;4" gives 3, 0, 4.
         EXPECT_EQ((std::set<int>{6, 10}), r.ForceRunAsAdminOSList);
         EXPECT_EQ((std::vector<int>{3, 0, 4}), r.RecommendGame);
       }},
      {"LowestPcConfig one piece", L"Id=1\nName=A\nLowestPcConfig=3\n",
       [](const CGameListItemInfo& r) {
         // A single piece is not enough: even the number 3 is ignored. From two pieces on, the
         // number and the text are taken, and the flag needs a third.
         EXPECT_EQ(0, r.lowest_pc_value);
         EXPECT_EQ(L"", r.lowest_pc_text);
         EXPECT_FALSE(r.lowest_pc_flag);
       }},
      {"LowestPcConfig two pieces", L"Id=1\nName=A\nLowestPcConfig=3;word\n",
       [](const CGameListItemInfo& r) {
         EXPECT_EQ(3, r.lowest_pc_value);
         EXPECT_EQ(L"word", r.lowest_pc_text);
         EXPECT_FALSE(r.lowest_pc_flag);
       }},
      {"LowestPcConfig keeps empty pieces in place", L"Id=1\nName=A\nLowestPcConfig=3;;1\n",
       [](const CGameListItemInfo& r) {
         // "3;;1" is split into three pieces, the middle one empty. If empty pieces were dropped,
         // the 1 would move up and become the text, and the flag would stay false.
         EXPECT_EQ(3, r.lowest_pc_value);
         EXPECT_EQ(L"", r.lowest_pc_text);
         EXPECT_TRUE(r.lowest_pc_flag);
       }},
      {"HistoryName keeps empty pieces", L"Id=1\nName=A\nHistoryName=a;;b\nOtherRunningProcess=x;;y\n",
       [](const CGameListItemInfo& r) {
         // Two lists with the same form follow different rules: HistoryName keeps the empty piece
         // and has three entries, OtherRunningProcess drops it and has two.
         EXPECT_EQ((std::vector<std::wstring>{L"a", L"", L"b"}), r.HistoryName);
         EXPECT_EQ((std::vector<std::wstring>{L"x", L"y"}), r.OtherRunningProcess);
       }},
      {"RequireQxMinVersion that is no version", L"Id=1\nName=A\nRequireQxMinVersion=abc\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(L"", r.RequireQxMinVersion); }},
      {"RequireQxMinVersion that is a version", L"Id=1\nName=A\nRequireQxMinVersion=1.2.3\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(L"1.2.3", r.RequireQxMinVersion); }},
      {"ForceGameStarterName forced for 1008", L"Id=1008\nName=A\nForceGameStarterName=x.exe\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(L"gx3.exe", r.ForceGameStarterName); }},
      {"ForceGameStarterName of another game", L"Id=1007\nName=A\nForceGameStarterName=x.exe\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(L"x.exe", r.ForceGameStarterName); }},
      {"number conversions", L"Id=1\nName=A\nPeriod=12abc\nToTestTime=-9000000000\nLimitDownNoforceSpeed=5000000000\n"
                             L"SupportDownNoforce=-7\nCheckDump=x\nMobileGame=2\nIndex= -3\n",
       [](const CGameListItemInfo& r) {
         // A number ends at the first character that is no digit, so "12abc" is 12. ToTestTime is
         // read with 64 bits and keeps -9000000000, while 5000000000 is held to the 32-bit
         // maximum. For the flags, "x" counts as 0 and is false, and 2 is true.
         EXPECT_EQ(12, r.Period);
         EXPECT_EQ(-9000000000LL, r.ToTestTime);
         EXPECT_EQ(2147483647LL, r.LimitDownNoforceSpeed);  // read as 32 bits, then widened
         EXPECT_EQ(-7, r.SupportDownNoforce);
         EXPECT_FALSE(r.CheckDump);
         EXPECT_TRUE(r.MobileGame);
         EXPECT_EQ(-3, r.Index);
       }},
      {"negative LimitDownNoforceSpeed keeps its sign", L"Id=1\nName=A\nLimitDownNoforceSpeed=-5\n",
       [](const CGameListItemInfo& r) { EXPECT_EQ(-5LL, r.LimitDownNoforceSpeed); }},
      {"JSON member", L"Id=1\nName=A\nExtraRunParam={\"a\":1,\"b\":\"x\"}\n",
       [](const CGameListItemInfo& r) {
         EXPECT_EQ(1, static_cast<int>(r.ExtraRunParam["a"]));
         EXPECT_EQ(L"x", r.ExtraRunParam["b"].string());
       }},
      {"bad JSON member gives no crash and no value", L"Id=1\nName=A\nExtraRunParam={\"a\":\n",
       [](const CGameListItemInfo& r) { EXPECT_TRUE(r.ExtraRunParam.isNull()); }},
      {"texts as written", L"Id=1\nGameId=77\nName=游戏\nGate=gx\nProcess=Game.exe\nBinDir=bin\nRealProcess=R.exe\n",
       [](const CGameListItemInfo& r) {
         EXPECT_EQ(77u, r.GameId);
         EXPECT_EQ(L"游戏", r.Name);
         EXPECT_EQ(L"gx", r.Gate);
         EXPECT_EQ(L"Game.exe", r.Process);
         EXPECT_EQ(L"bin", r.BinDir);
         EXPECT_EQ(L"R.exe", r.RealProcess);
       }},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The catalogue has to stay alive until the check is done, because the record belongs to its
    // reader.
    auto catalogue = ReadText(L"[game]\n" + row.keys);
    const CGameListItemInfo* r = OnlyRecord(*catalogue);
    // Ends the test when there is not exactly one record, as the next line dereferences the
    // pointer.
    ASSERT_NE(nullptr, r);
    row.check(*r);
  }
}

TEST(GameListReader, SectionsMakeRecordsSortedByIndex) {
  // The first four sections make no record: two have no Id, one has 0, and "x" converts to 0. The
  // other three come in the order of Index, not of the text: -1, 3, 5, which is ids 11, 12, 10.
  const std::wstring text =
      L"[MoreGame]\nVersion=3\n"
      L"[noid]\nName=N\n"
      L"[zero]\nId=0\nName=Z\n"
      L"[word]\nId=x\nName=W\n"
      L"[a]\nId=10\nName=A\nIndex=5\n"
      L"[b]\nId=11\nName=B\nIndex=-1\n"
      L"[c]\nId=12\nName=C\nIndex=3\n";
  // Filled with more ids than the list has games, so that leftovers would show up in the
  // comparison.
  std::vector<unsigned int> ids = {99, 98, 97, 96, 95};  // replaced, not appended to
  auto catalogue = ReadText(text, &ids);
  EXPECT_EQ((std::vector<unsigned int>{11, 12, 10}), ids);
  ASSERT_EQ(3u, catalogue->Reader()->Records().size());
  EXPECT_EQ(-1, catalogue->Reader()->Records()[0]->Index);

  // A new reading replaces every record.
  catalogue->SetGameListText(L"[x]\nId=3\nName=X\n");
  catalogue->ReadGameList(kNoFile, false, &ids);
  EXPECT_EQ(std::vector<unsigned int>{3}, ids);
}

TEST(GameListReader, PublicRecordKeysAndDefaults) {
  auto catalogue = ReadText(
      L"[MoreGame]\nPackIpList=p1;p2\nVersionIpList=v1\nDNSIp=8.8.8.8\nDNSHost=h.example\n"
      L"IpCTC=1.1.1.1\nVersionIpListCTC=vc\nPackIpListCTC=pc\n"
      L"IpCNC=\nVersionIpListCNC=ignored\n"
      L"IpDEF=2.2.2.2\nPackIpListDEF=pd\n"
      L"CanShowGameList=0;5\nGameShowedOnOtherGames=7;8\nVersion=v9\n"
      L"CommonHostToIp={\"http://a/\":[\"http://1/\"]}\nQXServiceConfig={\"k\":2}\n"
      L"[Debug]\nMiddleNet=1\nIntranet=1\n");
  const CGameListPublicInfo& p = *catalogue->GetGameListPublicInfo();
  // Both MiddleNet and Intranet are set here and the result is 2. MiddleNet alone gives 1, as the
  // test of repeated readings shows.
  EXPECT_EQ(2, p.net_type);
  EXPECT_TRUE(p.qx_download_enabled);
  EXPECT_EQ(L"p1;p2", p.game_pack_ip_list);
  EXPECT_EQ(L"v1", p.game_version_ip_list_);
  EXPECT_EQ(L"8.8.8.8", p.DNSIp);
  EXPECT_EQ(L"h.example", p.DNSHost);
  // The address in IpCTC becomes the key of both maps. VersionIpListCNC has no address to be filed
  // under and is left out, and IpDEF brings only a pack list, so it appears in the second map
  // alone.
  EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"1.1.1.1", L"vc"}}), p.version_ip_list_by_ip);
  EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"1.1.1.1", L"pc"}, {L"2.2.2.2", L"pd"}}), p.pack_ip_list_by_ip);
  // The text has neither EnableSmallAccountGames nor ForceCommendGame; these are the values that
  // the reader puts in for absent keys.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 10, 12, 13, 900}), p.EnableSmallAccountGames);
  EXPECT_EQ(std::vector<int>{1008}, p.ForceCommendGame);
  EXPECT_EQ((std::vector<int>{7, 8}), p.GameShowedOnOtherGames);
  // This set keeps the 0 of "0;5", unlike ForceRunAsAdminOSList of a game record, which drops
  // zeros.
  EXPECT_EQ((std::set<int>{0, 5}), p.CanShowGameList);
  EXPECT_EQ(L"v9", p.Version);
  EXPECT_EQ(L"http://1/", p.CommonHostToIp["http://a/"][0].string());
  EXPECT_EQ(2, static_cast<int>(p.QXServiceConfig["k"]));
}

// One catalogue reads two texts in a row. Game records are replaced by each reading, but parts of
// the public information outlive it, so that record must not simply be reset before a reading.
TEST(GameListReader, StickyPublicMembersAcrossReadings) {
  GameLocalInfoMgr catalogue;
  catalogue.SetGameListText(
      L"[MoreGame]\nPackIpList=first\nVersionIpList=vfirst\nCommonHostToIp={\"a\":[\"b\"]}\n"
      L"IpCTC=1.1.1.1\nPackIpListCTC=one\nQXServiceConfig={\"k\":1}\nForceCommendGame=5;6\n"
      L"[Debug]\nMiddleNet=1\n");
  catalogue.ReadGameList(kNoFile, false, nullptr);
  catalogue.SetGameListText(
      L"[MoreGame]\nPackIpList=second\nVersionIpList=vsecond\nIpCNC=3.3.3.3\nPackIpListCNC=three\n"
      L"[Debug]\nMiddleNet=0\n");
  catalogue.ReadGameList(kNoFile, false, nullptr);
  const CGameListPublicInfo& p = *catalogue.GetGameListPublicInfo();
  // The second text offers other values for both lists, yet the first ones stay.
  EXPECT_EQ(L"first", p.game_pack_ip_list);
  EXPECT_EQ(L"vfirst", p.game_version_ip_list_);
  EXPECT_EQ(1, p.net_type);  // neither flag set: kept
  EXPECT_EQ(L"b", p.CommonHostToIp["a"][0].string());
  EXPECT_EQ(2u, p.pack_ip_list_by_ip.size());
  EXPECT_TRUE(p.QXServiceConfig.isNull());             // emptied first
  EXPECT_EQ(std::vector<int>{1008}, p.ForceCommendGame);  // emptied, then its default
}

TEST(GameListReader, HeldTextThatDoesNotParseFallsBackToTheFile) {
  qxtest::TempDir dir;
  const std::string file = dir.Sub("gamelist.ini");
  ASSERT_TRUE(qxtest::WriteFile(file, "[g]\r\nId=21\r\nName=FromFile\r\n"));
  GameLocalInfoMgr catalogue;
  // Text without a section header is refused by the parser, and only then does the reading turn to
  // the file. Had the text been accepted, id 21 could not appear.
  catalogue.SetGameListText(L"no section header here");
  std::vector<unsigned int> ids;
  catalogue.ReadGameList(winport::text::Utf8ToWide(file), false, &ids);
  EXPECT_EQ(std::vector<unsigned int>{21}, ids);
}

TEST(GameListReader, MissingFileGivesAnEmptyList) {
  GameLocalInfoMgr catalogue;
  // Filled beforehand, so that the test can see the reading empty the vector even when there is
  // nothing to read.
  std::vector<unsigned int> ids = {1, 2};
  catalogue.ReadGameList(kNoFile, false, &ids);
  EXPECT_TRUE(ids.empty());
  // The public information exists even when nothing could be read; callers get an object holding
  // defaults, not null.
  ASSERT_NE(nullptr, catalogue.GetGameListPublicInfo());
  EXPECT_EQ(std::vector<int>{1008}, catalogue.GetGameListPublicInfo()->ForceCommendGame);
  EXPECT_TRUE(catalogue.GetGameListPublicInfo()->EnableSmallAccountGames.empty());  // older procedure
}

// One list read three ways: the held text, the file through the parser, the file through the
// profile functions. The older procedure differs only in the keys it does not read and in the
// default of "Gate".
TEST(GameListReader, ThreeWaysReadOneListAlike) {
  const std::string list =
      "[MoreGame]\r\nPackIpList=p\r\nForceCommendGame=4;5\r\nEnableSmallAccountGames=9\r\n"
      "[g1]\r\nId=31\r\nGameId=301\r\nName=One\r\nIndex=2\r\nNewsUrlList=a;b\r\nNewPlayerInstallTip=tip\r\n"
      "RelateGameClientId=4\r\nRequireQxMinVersion=1.0.0\r\nForceRunAsAdminOSList=6;10\r\n"
      "[g2]\r\nId=1008\r\nName=Two\r\nGate=gx\r\nIndex=1\r\nForceGameStarterName=a.exe\r\n";
  qxtest::TempDir dir;
  const std::string file = dir.Sub("gamelist.ini");
  ASSERT_TRUE(qxtest::WriteFile(file, list));
  const std::wstring path = winport::text::Utf8ToWide(file);

  std::vector<unsigned int> from_text_ids, from_file_ids, older_ids;
  auto from_text = ReadText(winport::text::Utf8ToWide(list), &from_text_ids);
  GameLocalInfoMgr from_file;
  from_file.ReadGameList(path, false, &from_file_ids);
  // The older procedure is called directly, because the catalogue reads this file through the
  // parser and would not get to it.
  CGameListReader older;
  CGameListReader::ReadGameListOlder(path, &older_ids, &older);

  // Game 1008 has Index 1 and game 31 has Index 2, so below Records()[0] is 1008 and Records()[1]
  // is 31, the reverse of their order in the file.
  const std::vector<unsigned int> expected_ids = {1008, 31};
  EXPECT_EQ(expected_ids, from_text_ids);
  EXPECT_EQ(expected_ids, from_file_ids);
  EXPECT_EQ(expected_ids, older_ids);

  for (const CGameListReader* reader : {from_text->Reader(), from_file.Reader()}) {
    const CGameListItemInfo& one = *reader->Records()[1];
    EXPECT_EQ(L"tip", one.NewPlayerInstallTip);
    EXPECT_EQ(4, one.RelateGameClientId);
    EXPECT_EQ(L"1.0.0", one.RequireQxMinVersion);
    EXPECT_EQ(L"", one.Gate);
    EXPECT_EQ(L"gx3.exe", reader->Records()[0]->ForceGameStarterName);
    EXPECT_EQ(std::vector<int>{9}, reader->PublicInfo().EnableSmallAccountGames);
  }
  const CGameListItemInfo& one = *older.Records()[1];
  EXPECT_EQ(301u, one.GameId);
  EXPECT_EQ((std::vector<std::wstring>{L"about:blank", L"a", L"b"}), one.NewsUrlList);
  EXPECT_EQ((std::set<int>{6, 10}), one.ForceRunAsAdminOSList);
  EXPECT_EQ(L"0", one.Gate);
  // The file holds values for these three keys, as the loop above shows; the older procedure does
  // not read them, so the members stay as constructed.
  EXPECT_EQ(L"", one.NewPlayerInstallTip);
  EXPECT_EQ(0, one.RelateGameClientId);
  EXPECT_EQ(L"", one.RequireQxMinVersion);
  // The older procedure neither reads the key nor applies the rule that forces "gx3.exe" for game
  // 1008.
  EXPECT_EQ(L"", older.Records()[0]->ForceGameStarterName);
  EXPECT_EQ(L"gx", older.Records()[0]->Gate);
  EXPECT_EQ((std::vector<int>{4, 5}), older.PublicInfo().ForceCommendGame);
  EXPECT_TRUE(older.PublicInfo().EnableSmallAccountGames.empty());
  EXPECT_EQ(L"p", older.PublicInfo().game_pack_ip_list);
}

// A handler of event 603 may replace the held text while it is being read: the reading goes on
// with the text it started on.
TEST(GameListReader, TextReplacedByAHandlerDuringTheReading) {
  GameLocalInfoMgr catalogue;
  // The handler runs inside ReadGameList and changes the text that is being read at that moment.
  // It refers to the local catalogue, so it has to be unregistered before the test ends.
  qx_event_process_.Register(EVT_GAME_INFO_URL_CHANGED, MakeQXSlot([&](int, unsigned int, long, const ProtoValue&) {
                               // The new text differs in length and content and has its game far
                               // behind a long line, so a reading that looked into the held text
                               // again would not find game 41 as expected.
                               catalogue.SetGameListUtf8(std::string(4096, 'x') + "\n[h]\nId=42\nName=H\n");
                             }));
  // The address lives in a process-wide singleton and the event fires only when it changes.
  // Setting u0 first makes u9 a change, whatever earlier tests left there.
  CSingleton<CAppConfig>::Instance().SetGameInfoUrl(false, L"u0");
  catalogue.SetGameListUtf8("[MoreGame]\nTestGameListInfo=t9\nGameListInfo=u9\n[g]\nId=41\nName=G\n");
  std::vector<unsigned int> ids;
  catalogue.ReadGameList(kNoFile, false, &ids);
  qx_event_process_.UnRegister(EVT_GAME_INFO_URL_CHANGED);
  EXPECT_EQ(std::vector<unsigned int>{41}, ids);
  EXPECT_EQ(L"G", catalogue.Reader()->Records()[0]->Name);
}

// The names of the members in which two readings differ, key by key of the table; "" when none.
std::string Differences(const CGameListReader& a, const CGameListReader& b) {
  // Checked first, because the loops below index both lists with the same number.
  if (a.Records().size() != b.Records().size()) return "the number of records";
  size_t count = 0;
  const GameListKey* keys = GameListKeys(&count);
  std::string out;
  for (size_t r = 0; r < a.Records().size(); ++r) {
    for (size_t k = 0; k < count; ++k) {
      // Each key of the table holds a pointer to the record member it fills, in a variant over the
      // member types. The visit compares that member in both records with its own type, so a key
      // added to the table is covered without a change here.
      const bool same = std::visit([&](auto member) { return a.Records()[r]->*member == b.Records()[r]->*member; },
                                   keys[k].field);
      // Names the record by position and then the member, so a difference in the first record
      // starts with "0.".
      if (!same) out += std::to_string(r) + "." + keys[k].member + " ";
    }
  }
  return out;
}

// Records read ahead on another thread are the records a reading makes, and the reading that
// takes them does everything else as always (event 603, the ids, the list-wide settings); a text
// replaced after the read ahead is read afresh, and a second read ahead replaces the first.
TEST(GameListReader, RecordsReadAheadAreThoseOfAReading) {
  std::string text = "[MoreGame]\nTestGameListInfo=t5\nGameListInfo=u5\nPackIpList=p\n";
  for (int i = 1; i <= 300; ++i) {
    const std::string n = std::to_string(i);
    // Index falls as the id rises, from 300 for id 1 to 1 for id 300. The sorted order is thus the
    // reverse of the text, and a read ahead that skipped the sorting would give different ids.
    text += "[" + n + "]\nId=" + n + "\nName=G" + n + "\nProcess=g" + n + ".exe\nIndex=" + std::to_string(301 - i) +
            "\nNewsUrl=a;b\n";
  }
  int fired = 0;
  qx_event_process_.Register(EVT_GAME_INFO_URL_CHANGED,
                             MakeQXSlot([&](int, unsigned int, long, const ProtoValue&) { ++fired; }));
  CAppConfig& config = CSingleton<CAppConfig>::Instance();
  // The ready callbacks are delivered through this thread's message loop, so they can run only
  // while RunUntil is pumping it.
  auto& loop = winport::MessageLoop::ForCurrentThread();

  // Puts the address back so that u5 counts as a change. The same is done before the second
  // catalogue reads; otherwise its reading would fire nothing and the count of 2 could not be
  // reached.
  config.SetGameInfoUrl(false, L"u0");
  GameLocalInfoMgr plain;
  plain.SetGameListUtf8(text);
  std::vector<unsigned int> plain_ids;
  plain.ReadGameList(kNoFile, false, &plain_ids);
  ASSERT_EQ(1, fired);

  config.SetGameInfoUrl(false, L"u0");
  GameLocalInfoMgr ahead;
  ahead.SetGameListUtf8(text);
  int first_ready = 0;
  int second_ready = 0;
  ahead.PrepareGameList([&] { ++first_ready; });
  // Started before the loop has run, so the first read ahead cannot have reported yet. The second
  // takes its place, and the first callback must never be called.
  ahead.PrepareGameList([&] { ++second_ready; });
  ASSERT_TRUE(loop.RunUntil([&] { return second_ready > 0; }, 10000));
  loop.RunUntil([] { return false; }, 20);  // a late answer of the first would come now
  EXPECT_EQ(0, first_ready);
  EXPECT_EQ(1, second_ready);
  EXPECT_EQ(1, fired) << "reading ahead fires nothing";
  std::vector<unsigned int> ahead_ids;
  // Takes the prepared records instead of parsing the games again, but still applies the list-wide
  // settings, which is why the event fires here and not during the read ahead.
  ahead.ReadGameList(kNoFile, false, &ahead_ids);
  EXPECT_EQ(2, fired);
  EXPECT_EQ(plain_ids, ahead_ids);
  EXPECT_EQ("", Differences(*plain.Reader(), *ahead.Reader()));
  EXPECT_EQ(L"p", ahead.GetGameListPublicInfo()->game_pack_ip_list);
  EXPECT_EQ(L"u5", config.GetGameInfoUrl(false));
  EXPECT_EQ(nullptr, ahead.TakePreparedGameList()) << "taken once";

  ahead.PrepareGameList([&] { ++second_ready; });
  ASSERT_TRUE(loop.RunUntil([&] { return second_ready == 2; }, 10000));
  // Replacing the text makes the finished read ahead stale. If the reading still took it, the 300
  // old games would come back instead of game 77.
  ahead.SetGameListUtf8("[g]\nId=77\nName=Later\n");
  ahead.ReadGameList(kNoFile, false, &ahead_ids);
  EXPECT_EQ(std::vector<unsigned int>{77}, ahead_ids);
  qx_event_process_.UnRegister(EVT_GAME_INFO_URL_CHANGED);
}

// The held text is kept as UTF-8 and read a piece and a section at a time; it must read as the
// document of the whole decoded text does (a parser filled with that text), wherever the pieces
// are cut.
TEST(GameListReader, HeldUtf8TextReadsAsTheDecodedDocument) {
  struct Row {
    const char* name;
    // A std::string, not a plain literal, because some rows hold NUL characters; those are built
    // with an explicit length, as a literal alone would end at the first NUL.
    std::string text;
    // The expected ids also show which sections count: in the first row "[A]" and "[a]" are one
    // name, so game 2 is not read.
    std::vector<unsigned int> ids;
  } rows[] = {
      {"a later section of the same name is not read", "[A]\nId=1\nName=x\n[a]\nId=2\nName=y\nIndex=4\n", {1}},
      {"names fold case beyond ASCII",
       "[\xD0\x98\xD0\x93\xD0\xA0\xD0\x90]\nId=3\nName=up\n[\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0]\nId=4\nName=low\n", {3}},
      {"a header with an empty name ends the section before it", "[d]\nId=4\nName=D\n[]\nIndex=9\n[e]\nId=5\nName=E\n",
       {4, 5}},
      {"marks and NULs at the start are dropped", std::string("\xEF\xBB\xBF\0\xEF\xBB\xBF[s]\nId=6\nName=S\n", 19), {6}},
      {"a NUL in a line is dropped", std::string("[p]\nId=7\nName=P\n\0[q]\nId=8\nNa\0me=Q\n", 33), {7, 8}},
      {"a mark in a line is text, not a header", "[m]\nId=9\nName=M\n\xEF\xBB\xBF[n]\nId=10\nName=N\n", {9}},
      {"CR, LF and CRLF end lines", "[c]\rId=11\r\nName=C\n\r[k]\r\rId=12\rName=K", {11, 12}},
      {"lines before the first header belong to no section", "Id=13\nName=none\n[h]\nName=H\nId=14\n", {14}},
      {"bytes that do not decode, in names and values",
       "[\xE4]\nId=15\nName=\xE4\xB8\n\xFF=1\n[\xE4\xB8\xAD]\nId=16\nName=\xC0\x80\n", {15, 16}},
      {"keys fold case and quotes are removed", "[g]\nID=17\nname=\"Q\"\n Index = 3 \n", {17}},
      {"blanks around a header", " \t[ b ] \nId=18\nName=B\n[x]]\nId=19\nName=X\n", {18, 19}},
      {"list-wide settings are read in the first section of their name",
       "[g]\nId=20\nName=G\n[MoreGame]\nVersion=v1\nDNSHost=h\n[debug]\nIntranet=1\n[moregame]\nVersion=v2\n"
       "[Debug]\nMiddleNet=1\n",
       {20}},
      {"a list-wide section that is also a game", "[MoreGame]\nId=21\nName=M\nVersion=v3\n[h]\nId=22\nName=H\n",
       {21, 22}},
  };
  for (const Row& row : rows) {
   // Pieces of 1 and 2 bytes cut through the three-byte mark and the Cyrillic letters, and can
   // part a CR from its LF, so a decision that needs bytes from both sides of a cut is put to the
   // test.
   for (size_t piece : {0, 1, 2, 5}) {
    SCOPED_TRACE(row.name);
    SCOPED_TRACE(piece);
    // Set through a static function, not on this catalogue, so it also holds for readers made
    // later. That is why 0 is put back after the loops.
    CPreparedGameList::SetPieceForTesting(piece);
    GameLocalInfoMgr catalogue;
    catalogue.SetGameListUtf8(row.text);
    std::vector<unsigned int> ids;
    catalogue.ReadGameList(kNoFile, false, &ids);
    EXPECT_EQ(row.ids, ids);

    CIniParser parser;
    // The reference: the whole text is decoded at once and parsed as a document, without any
    // pieces. The catalogue has to agree with it in ids, record members and the list-wide settings
    // compared below.
    ASSERT_TRUE(parser.ParseContent(winport::text::Utf8ToWide(row.text)));
    CGameListReader whole;
    std::vector<unsigned int> whole_ids;
    CGameListReader::ReadGameListEx(parser, &whole_ids, &whole);
    EXPECT_EQ(whole_ids, ids);
    EXPECT_EQ("", Differences(whole, *catalogue.Reader()));
    const CGameListPublicInfo& a = whole.PublicInfo();
    const CGameListPublicInfo& b = catalogue.Reader()->PublicInfo();
    // Joined into one string so that a failure prints the three settings together. They come from
    // the sections MoreGame and Debug, which some rows repeat in another case to show that the
    // first one counts.
    EXPECT_EQ(a.Version + L"/" + a.DNSHost + L"/" + std::to_wstring(a.net_type),
              b.Version + L"/" + b.DNSHost + L"/" + std::to_wstring(b.net_type));
   }
  }
  CPreparedGameList::SetPieceForTesting(0);
}

TEST(GameListReader, OlderProcedureCutsLongValues) {
  qxtest::TempDir dir;
  const std::string file = dir.Sub("gamelist.ini");
  ASSERT_TRUE(qxtest::WriteFile(file, "[g]\nId=1\nName=A\nOfficialUrl=" + std::string(5000, 'u') + "\n"));
  CGameListReader older;
  // The ids are optional here as well; null is passed because only the record matters.
  CGameListReader::ReadGameListOlder(winport::text::Utf8ToWide(file), nullptr, &older);
  ASSERT_EQ(1u, older.Records().size());
  // Of the 5,000 characters the first 2,047 arrive, without an error and without losing the
  // record.
  EXPECT_EQ(std::wstring(2047, L'u'), older.Records()[0]->OfficialUrl);
}

TEST(GameListReader, LogsWhichWayItRead) {
  std::vector<std::pair<int, std::wstring>> lines;
  CSingleton<FileLogger>::Instance().SetObserver(
      [&](int level, const std::wstring& unit, int, const std::wstring& text) {
        // Lines of other units are dropped, so the exact comparison below depends only on what the
        // reader itself logs, in order and with its level.
        if (unit == L"Config\\GameListReader") lines.emplace_back(level, text);
      });
  ReadText(L"[g]\nId=1\nName=A\n");
  // Removed before the comparison, since the observer refers to the local vector and must not
  // outlive it.
  CSingleton<FileLogger>::Instance().SetObserver(nullptr);
  // The second line names the path passed to the reading although the held text was parsed and the
  // file was not opened. A path in this line is thus no proof that the list came from disk.
  const std::vector<std::pair<int, std::wstring>> expected = {
      {0, L"CGameListReader::ReadGameList"},
      {2, L"ParseContent Succ! path:" + kNoFile},
      {0, L"ReadGameListEx Begin"},
      {0, L"ReadGameListEx End"},
  };
  EXPECT_EQ(expected, lines);
}

TEST(GameListReader, BrokenTextNeverCrashes) {
  const std::wstring texts[] = {
      L"",
      L"[",
      L"[]\n=\n==\n[g]\nId\nId==1\nName",
      std::wstring(L"[g]\nId=1\0\nName=A\n", 18),
      L"[g]\nId=99999999999999999999\nName=A\nIndex=-99999999999999999\nLowestPcConfig=;;;;;\n",
      L"[g]\nId=1\nName=A\nExtraRunParam=" + std::wstring(5000, L'[') + L"\n",
      L"[MoreGame]\nCommonHostToIp=[1,2]\nQXServiceConfig=\"x\"\n[g]\nId=1\nName=\xFFFD\n",
  };
  for (const std::wstring& text : texts) {
    // Shortened because one of the texts holds 5,000 brackets. Position 0 is valid for an empty
    // text too, so substr does not throw for the first row.
    SCOPED_TRACE(winport::text::WideToUtf8(text.substr(0, 40)));
    std::vector<unsigned int> ids;
    auto catalogue = ReadText(text, &ids);
    // What the broken values turn into is left open. Required is that the reading returns and that
    // the ids and the records still match in number.
    EXPECT_EQ(ids.size(), catalogue->Reader()->Records().size());
  }
}

}  // namespace

namespace {

// TestGameListInfo is the gate: without it a new GameListInfo is ignored. With it both addresses
// are taken over, and event 603 fires only if the plain address differs from the one before.
TEST(GameListReader, GameInfoAddressesAndEvent603) {
  int fired = 0;
  qx_event_process_.Register(EVT_GAME_INFO_URL_CHANGED,
                             MakeQXSlot([&](int, unsigned int wparam, long lparam, const ProtoValue& payload) {
                               // The event carries no data, so a handler has to ask the
                               // configuration for the new address.
                               EXPECT_EQ(0u, wparam);
                               EXPECT_EQ(0, lparam);
                               EXPECT_TRUE(payload.isNull());
                               ++fired;
                             }));
  CAppConfig& config = CSingleton<CAppConfig>::Instance();
  const struct {
    const char* name;
    std::wstring more_game;
    std::wstring test_after, url_after;
    int events;
  } rows[] = {
      {"no TestGameListInfo: nothing changes", L"GameListInfo=https://new/list\n", L"t0", L"u0", 0},
      {"same address: only the test address changes", L"TestGameListInfo=t1\nGameListInfo=u0\n", L"t1", L"u0", 0},
      {"new address: both change and 603 fires", L"TestGameListInfo=t2\nGameListInfo=u2\n", L"t2", L"u2", 1},
      {"TestGameListInfo without GameListInfo empties the address", L"TestGameListInfo=t3\n", L"t3", L"", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The argument true selects the test address and false the plain one. Both are reset for each
    // row, as the singleton would otherwise carry the result of one row into the next.
    config.SetGameInfoUrl(true, L"t0");
    config.SetGameInfoUrl(false, L"u0");
    // Cleared after the two resets, so that only events of the reading itself are counted.
    fired = 0;
    ReadText(L"[MoreGame]\n" + row.more_game);
    EXPECT_EQ(row.test_after, config.GetGameInfoUrl(true));
    EXPECT_EQ(row.url_after, config.GetGameInfoUrl(false));
    EXPECT_EQ(row.events, fired);
  }
  qx_event_process_.UnRegister(EVT_GAME_INFO_URL_CHANGED);
}

}  // namespace

namespace {

// 6,000 sections do not fit the first section-name buffer of the older procedure; no game may be
// lost for that.
TEST(GameListReader, OlderProcedureReadsLongListsWhole) {
  std::string list;
  for (int i = 1; i <= 6000; ++i) {
    // With one terminator each, the section names alone come to 52,893 characters. Index equals
    // the id, so the sorted list must end with game 6000, which would be missing if the names had
    // been cut off.
    list += "[game" + std::to_string(i) + "]\nId=" + std::to_string(i) + "\nName=G\nIndex=" + std::to_string(i) + "\n";
  }
  qxtest::TempDir dir;
  const std::string file = dir.Sub("gamelist.ini");
  ASSERT_TRUE(qxtest::WriteFile(file, list));
  CGameListReader older;
  std::vector<unsigned int> ids;
  CGameListReader::ReadGameListOlder(winport::text::Utf8ToWide(file), &ids, &older);
  // Has to hold before back() is used, which needs a vector that is not empty.
  ASSERT_EQ(6000u, ids.size());
  EXPECT_EQ(6000u, ids.back());
}

}  // namespace
