/*
 * Checks how CGameProgress keeps its patch entries, one per version, and the running totals over
 * them. The tests start from an empty object, apply updates by version string and compare all five
 * totals through one helper, so a change to a total that should have stayed put shows as well. The
 * expected numbers follow from the totals being moved by each update and not summed anew from the
 * entries that remain.
 */
#include <gtest/gtest.h>

#include "GameInfoMgr/GameProgress.h"

namespace {

struct Totals {
  unsigned long long size, downloaded;
  int position, ends, patches;
};

// Expected values come in the order size, downloaded, position, ends, entries: {80, 40, 30, 0, 1}
// is one entry of size 80 with 40 downloaded.
void ExpectTotals(const CGameProgress& p, const Totals& t) {
  EXPECT_EQ(p.GetTotlaPatchSize(), t.size);
  EXPECT_EQ(p.GetTotalAlreadyDownloadSize(), t.downloaded);
  EXPECT_EQ(p.GetTotalAlreadyPatchPos(), t.position);
  EXPECT_EQ(p.GetTotalPatchEndNum(), t.ends);
  EXPECT_EQ(p.GetPatchNum(), t.patches);
}

TEST(GameProgress, AddPatchReplacesSizeOfSameVersionAndKeepsProgress) {
  CGameProgress p;
  p.AddPatch(L"1.0.1", 100);
  p.UpdateAlreadyDownloadSize(L"1.0.1", 40);
  p.UpdateAlreadyPatchPos(L"1.0.1", 30);
  p.AddPatch(L"1.0.1", 80);
  ExpectTotals(p, {80, 40, 30, 0, 1});
  // "01.0.1" is the same version number, so the same entry.
  p.AddPatch(L"01.0.1", 90);
  ExpectTotals(p, {90, 40, 30, 0, 1});
  // An empty version makes no entry, so the 500 never reaches the size.
  p.AddPatch(L"", 500);
  ExpectTotals(p, {90, 40, 30, 0, 1});
}

TEST(GameProgress, DownloadSizeIsLimitedToPatchSize) {
  CGameProgress p;
  p.AddPatch(L"1.0.1", 100);
  p.UpdateAlreadyDownloadSize(L"1.0.1", 250);
  // 250 is cut to the entry's size of 100, which is why the download already counts as ended.
  ExpectTotals(p, {100, 100, 0, 0, 1});
  EXPECT_TRUE(p.IsDownloadEnd());
  p.UpdateAlreadyDownloadSize(L"1.0.1", 10);  // a lower size lowers the total
  EXPECT_EQ(p.GetTotalAlreadyDownloadSize(), 10u);
  p.SetSinglePatchDowndloadEnd(L"1.0.1");
  EXPECT_EQ(p.GetTotalAlreadyDownloadSize(), 100u);
  EXPECT_EQ(p.GetRemainDownloadSize(), 0u);
}

TEST(GameProgress, PatchPositionCountsEachEntryEndOnce) {
  CGameProgress p;
  p.AddPatch(L"1.0.1", 10);
  p.UpdateAlreadyPatchPos(L"1.0.1", 150);
  // 150 is cut to 100, and reaching 100 counts the entry as ended.
  ExpectTotals(p, {10, 0, 100, 1, 1});
  p.UpdateAlreadyPatchPos(L"1.0.1", 120);
  ExpectTotals(p, {10, 0, 100, 1, 1});
  p.SetSinglePatchPatchEnd(L"1.0.1");
  ExpectTotals(p, {10, 0, 100, 1, 1});
  // Lowering an ended entry keeps it counted.
  p.UpdateAlreadyPatchPos(L"1.0.1", 50);
  ExpectTotals(p, {10, 0, 50, 1, 1});
  p.SetSinglePatchPatchEnd(L"1.0.1");
  // The climb from 50 back to 100 is counted as another end, so one entry gives 2.
  ExpectTotals(p, {10, 0, 100, 2, 1});
}

TEST(GameProgress, InfoFirstPatchToUpdateResetsThatEntryAndHigherOnes) {
  CGameProgress p;
  // The order of adding does not matter; a major part of 32768 or more is still the highest.
  for (const wchar_t* v : {L"1.0.3", L"40000.0.0", L"1.0.1", L"1.0.2"}) {
    p.AddPatch(v, 100);
    p.SetSinglePatchDowndloadEnd(v);
    p.SetSinglePatchPatchEnd(v);
  }
  ExpectTotals(p, {400, 400, 400, 4, 4});
  p.InfoFirstPatchToUpdate(L"1.0.2");
  // Three of the four entries are reset: 400 - 300 leaves 100 downloaded and position 100, and 4 -
  // 3 leaves one end. Size and entry count stay.
  ExpectTotals(p, {400, 100, 100, 1, 4});
  EXPECT_EQ(p.FindPatch(L"1.0.1")->downloaded, 100u);
  EXPECT_EQ(p.FindPatch(L"1.0.1")->position, 100);
  for (const wchar_t* v : {L"1.0.2", L"1.0.3", L"40000.0.0"}) {
    SCOPED_TRACE(testing::Message() << v);
    EXPECT_EQ(p.FindPatch(v)->downloaded, 0u);
    EXPECT_EQ(p.FindPatch(v)->position, 0);
  }
  // A version without an entry changes nothing.
  p.InfoFirstPatchToUpdate(L"0.0.9");
  ExpectTotals(p, {400, 100, 100, 1, 4});
}

TEST(GameProgress, RemovePatchLowersOnlyTheSize) {
  CGameProgress p;
  p.AddPatch(L"1.0.1", 100);
  p.AddPatch(L"1.0.2", 100);
  p.UpdateAlreadyDownloadSize(L"1.0.1", 50);
  p.UpdateAlreadyDownloadSize(L"1.0.2", 60);
  p.SetSinglePatchPatchEnd(L"1.0.1");
  p.RemovePatch(L"1.0.1");
  // The size falls from 200 to 100, but downloaded stays 50 + 60 = 110, and the removed entry's
  // position and end stay counted.
  ExpectTotals(p, {100, 110, 100, 1, 1});
  // The downloaded total now passes the size: nothing remains, the download counts as ended.
  EXPECT_EQ(p.GetRemainDownloadSize(), 0u);
  EXPECT_TRUE(p.IsDownloadEnd());
  p.RemovePatch(L"9.9.9");
  ExpectTotals(p, {100, 110, 100, 1, 1});
  p.RemoveAllPatch();
  ExpectTotals(p, {0, 0, 0, 0, 0});
}

TEST(GameProgress, OperationsOnUnknownVersionsDoNothing) {
  CGameProgress p;
  // Without entries the download is not ended, although nothing remains to download.
  EXPECT_FALSE(p.IsDownloadEnd());
  p.UpdateAlreadyDownloadSize(L"1.0.1", 5);
  p.UpdateAlreadyPatchPos(L"1.0.1", 100);
  p.SetSinglePatchDowndloadEnd(L"1.0.1");
  p.SetSinglePatchPatchEnd(L"1.0.1");
  ExpectTotals(p, {0, 0, 0, 0, 0});
  EXPECT_FALSE(p.IsDownloadEnd());
  EXPECT_EQ(p.GetRemainDownloadSize(), 0u);
}

TEST(GameProgress, CopiesOwnTheirEntries) {
  CGameProgress original;
  original.AddPatch(L"1.0.1", 100);
  original.UpdateAlreadyDownloadSize(L"1.0.1", 30);
  CGameProgress copy(original);
  CGameProgress assigned;
  // This entry must vanish on assignment, which shows that the old entries are replaced and not
  // merged.
  assigned.AddPatch(L"5.0.0", 7);
  assigned = original;
  original.UpdateAlreadyDownloadSize(L"1.0.1", 90);
  original.RemoveAllPatch();
  for (const CGameProgress* p : {&copy, &assigned}) {
    ExpectTotals(*p, {100, 30, 0, 0, 1});
    // Fatal on null, because the next line dereferences the pointer.
    ASSERT_NE(p->FindPatch(L"1.0.1"), nullptr);
    EXPECT_EQ(p->FindPatch(L"1.0.1")->downloaded, 30u);
    EXPECT_EQ(p->FindPatch(L"5.0.0"), nullptr);
  }
}

}  // namespace
