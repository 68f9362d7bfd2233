// The update list parser: the version value and its text forms, then whole lists as a table of
// texts and expected results, the options' value rules, and the records' members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Updater/UpdateInfo.h"
#include "Updater/UpdateVersion.h"
#include "winport/TextCodec.h"

namespace {

std::string N(const std::wstring& w) { return winport::text::WideToUtf8(w); }
std::string Text(const UpdateVersion& v) { return v.IsValid() ? N(updatever::LongText(v)) : ""; }
UpdateVersion V(const char* text) { return updatever::ParseListForm(std::string(text)); }

std::string Versions(const ProtoValue& records) {
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out += ",";
    out += N(records.at(i)["version"].string());
  }
  return out;
}

// The update list form wants three or four parts of digits alone: the first three go up to 65535,
// the fourth up to 32766. Leading zeros are dropped, while a sign, a space, a trailing dot or a
// trailing letter makes the whole text invalid.
TEST(UpdateVersion, TextFormsAndComparisons) {
  struct Row {
    const char* text;
    const char* list_form;  // long text; "" when the update list form rejects it
  } rows[] = {
      {"1.0.2", "1.0.2"},         {"1.0.2.5", "1.0.2.5"},     {"65535.65535.65535", "65535.65535.65535"},
      {"1.2.3.32766", "1.2.3.32766"}, {"1.2.3.32767", ""},     {"1.2.3.0", "1.2.3"},
      {"65536.0.0", ""},          {"1.2", ""},                {"1.2.3.4.5", ""},
      {"+1.2.3", ""},             {"1. 2.3", ""},             {"1.2.3x", ""},
      {"", ""},                   {"001.002.003", "1.2.3"},   {"1.2.3.", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.list_form, Text(V(row.text)));
  }
  // A missing fourth part counts as 0, which puts 1.0.2 below 1.0.2.1.
  EXPECT_TRUE(V("1.0.2") < V("1.0.2.1"));
  EXPECT_TRUE(V("1.0.2.1") <= V("1.0.2.1"));
  EXPECT_TRUE(V("2.0.0") >= V("1.65535.65535.32766"));
  const UpdateVersion invalid;
  // An invalid version is neither below nor above a valid one, and not even <= itself. Code that
  // compares versions must therefore test IsValid first and can't read a false "<" as ">=".
  EXPECT_FALSE(invalid < V("1.0.0"));
  EXPECT_FALSE(V("1.0.0") < invalid);
  EXPECT_FALSE(invalid <= invalid);
  EXPECT_FALSE(invalid >= invalid);
  // The configuration form: three parts up to 65534, build 0.
  EXPECT_EQ("1.2.3", Text(updatever::ParseConfigForm(std::wstring(L" 1.2.3 "))));
  // The list form above accepts 65535 in the first three parts; this form stops one lower.
  EXPECT_EQ("", Text(updatever::ParseConfigForm(std::wstring(L"65535.0.0"))));
  EXPECT_EQ("", Text(updatever::ParseConfigForm(std::wstring(L"1.2.3.4"))));
  EXPECT_EQ(L"1.0.2", updatever::ShortText(V("1.0.2.7")));
  EXPECT_EQ(L"1.0.2.7.dat", updatever::PatchFileName(V("1.0.2.7")));
  EXPECT_EQ(L"1.0.2.dat", updatever::PatchFileName(V("1.0.2")));
}

// One update list and what reading it must give. Members left out keep their defaults: the
// "main" type, the invalid current and script versions, no gray user; the list is accepted,
// takes and skips nothing, and finds no latest, minimum or gray version.
struct ListRow {
  const char* name;
  // A std::string, because the "binary" row contains a zero byte that would end a C string: 18
  // characters of text and three more bytes make its length of 21.
  std::string text;
  // A section belongs to this type when its word, in either case, is a leading part of the type's
  // name: "m" matches main, "mainx" does not.
  const char* type = "main";
  const char* current = "";  // update list form; "" for the invalid value
  // Compared with -reqscriptver of the records newer than the current version. The first one that
  // asks for more ends the list: with script 1.5.0, a 1.0.3 that needs 2.0.0 stops 1.0.4 as well,
  // though 1.0.4 asks for nothing. An equal version is enough.
  const char* script = "";
  bool gray_user = false;
  bool ok = true;
  const char* taken = "";
  const char* skipped = "";
  const char* latest = "";
  // The newest taken record with -min:1. A skipped record doesn't count, and neither does another
  // value such as -min:2.
  const char* min = "";
  const char* gray = "";  // gray version, "" when none
  // Set by the presence of -silent or -noforce on the newest gray record, whatever the value:
  // -silent:0 counts too.
  bool gray_silent = false;
  // Filled only when that newest gray record is silent. In the -noforce row, 1.0.3 has -size:9 but
  // is not silent, so 0 is expected.
  long long gray_size = 0;

  // The setters work only on a temporary and hand it on, so a row can be written as
  // List(...).Current("1.0.1").Taken("1.0.2"). The returned reference is good until the end of
  // that full expression; the result must be stored as a value, as the rows array does.
  ListRow&& Type(const char* v) && { type = v; return std::move(*this); }
  ListRow&& Current(const char* v) && { current = v; return std::move(*this); }
  ListRow&& Script(const char* v) && { script = v; return std::move(*this); }
  ListRow&& GrayUser() && { gray_user = true; return std::move(*this); }
  ListRow&& Rejected() && { ok = false; return std::move(*this); }
  ListRow&& Taken(const char* v) && { taken = v; return std::move(*this); }
  ListRow&& Skipped(const char* v) && { skipped = v; return std::move(*this); }
  ListRow&& Latest(const char* v) && { latest = v; return std::move(*this); }
  ListRow&& Min(const char* v) && { min = v; return std::move(*this); }
  ListRow&& Gray(const char* v) && { gray = v; return std::move(*this); }
  ListRow&& GraySilent() && { gray_silent = true; return std::move(*this); }
  ListRow&& GraySize(long long v) && { gray_size = v; return std::move(*this); }
};

ListRow List(const char* name, std::string text) {
  ListRow row;
  row.name = name;
  row.text = std::move(text);
  return row;
}

// An empty text gives the default, invalid version; as the current version it makes every record
// count as newer.
UpdateVersion Cur(const char* text) { return *text ? V(text) : UpdateVersion(); }

const std::string kTwoMain = "1.0.1 main -url:a\n1.0.2 main -url:b\n";

// Records up to the current version are skipped and newer ones taken: with current 1.0.1, kTwoMain
// gives skipped 1.0.1 and taken 1.0.2. The latest is the last one taken, or the current version
// when none is. Versions must rise through the whole list, including records without a section for
// the asked type. A rejected list keeps the records read before the error.
TEST(UpdateList, Lists) {
  // For a user who is not gray, gray records at the end of the list are removed: from 1.0.2, gray
  // 1.0.3 and gray 1.0.4 only 1.0.2 is taken, and 1.0.4 is reported as the gray version. A gray
  // record followed by an ordinary one stays. A gray user keeps them all, gets no gray version,
  // and sees the fourth part in the latest version.
  const ListRow rows[] = {
      List("current version splits skipped and taken", kTwoMain).Current("1.0.1").Taken("1.0.2").Skipped("1.0.1")
          .Latest("1.0.2"),
      List("another type has no records: latest is the current", kTwoMain).Type("mini").Current("1.0.1")
          .Latest("1.0.1"),
      List("invalid current version: every record is newer", kTwoMain).Taken("1.0.1,1.0.2").Latest("1.0.2"),
      List("byte-order mark skipped", "\xEF\xBB\xBF" + kTwoMain).Taken("1.0.1,1.0.2").Latest("1.0.2"),
      List("a mark in the middle is not white space", "1.0.1 main -url:a \xEF\xBB\xBF 1.0.2 main -url:b").Rejected()
          .Taken("1.0.1").Latest("1.0.1"),
      List("every white space kind separates", "1.0.1\tmain\v-url:a\f1.0.2\r\nmain -url:b").Taken("1.0.1,1.0.2")
          .Latest("1.0.2"),
      List("empty list", "").Current("1.0.1").Latest("1.0.1"),
      List("white space only", " \r\n\t").Current("1.0.1").Latest("1.0.1"),
      List("an option before any version", "-url:a 1.0.1 main -url:b").Rejected(),
      List("a word before any version", "main 1.0.1 main -url:b").Rejected(),
      List("same version twice", "1.0.2 main -url:a 1.0.2 main -url:b").Rejected().Taken("1.0.2").Latest("1.0.2"),
      List("not ascending", "1.0.2 main -url:a 1.0.1 main -url:b").Rejected().Taken("1.0.2").Latest("1.0.2"),
      List("not ascending also across other types", "1.0.2 mini -url:a 1.0.1 main -url:b").Rejected(),
      List("fourth part counts for the order; texts are short", "1.0.2.5 main -url:a 1.0.2.6 main -url:b").GrayUser()
          .Taken("1.0.2,1.0.2").Latest("1.0.2.6"),
      List("fourth part at its limit", "1.0.2.32766 main -url:a").GrayUser().Taken("1.0.2").Latest("1.0.2.32766"),
      List("fourth part over its limit", "1.0.2.32767 main -url:a").GrayUser().Rejected(),
      List("non-gray user: the latest drops the fourth part", "1.0.2.5 main -url:a").Taken("1.0.2").Latest("1.0.2"),
      List("main without url fails", "1.0.1 main -size:5 mini -url:a").Rejected(),
      List("mini without url does not matter for main", "1.0.1 mini -size:5 main -url:a").Taken("1.0.1")
          .Latest("1.0.1"),
      List("a malformed option in another type's section fails", "1.0.1 mini -:x main -url:a").Rejected(),
      List("a malformed section after ours fails", "1.0.1 main -url:a mini: 1.0.2").Rejected().Taken("1.0.1")
          .Latest("1.0.1"),
      List("type words ignore case", "1.0.1 MAIN -url:a").Taken("1.0.1").Latest("1.0.1"),
      List("a leading part of the type matches", "1.0.1 m -url:a").Taken("1.0.1").Latest("1.0.1"),
      List("a longer word does not", "1.0.1 mainx -url:a"),
      List("digits and _ match as they are, letters in either case", "1.0.1 hD_2x -url:a Hd_2 -url:b").Type("hd_2")
          .Taken("1.0.1").Latest("1.0.1"),
      List("a type name in upper case", "1.0.1 mAiN -url:a").Type("MAIN").Taken("1.0.1").Latest("1.0.1"),
      List("the record's version text drops leading zeros and the fourth part",
           "01.002.3.04 main -url:a 1.02.04 main -url:b 1.2.30 main -url:c 10.0.0.0 main -url:d").GrayUser()
          .Taken("1.2.3,1.2.4,1.2.30,10.0.0").Latest("10.0.0"),
      List("minimum version",
           "1.0.1 main -url:a -min:1 1.0.2 main -url:b 1.0.3 main -url:c -min:1 1.0.4 main -url:d").Current("1.0.1")
          .Taken("1.0.2,1.0.3,1.0.4").Skipped("1.0.1").Latest("1.0.4").Min("1.0.3"),
      List("min other than 1 is not a minimum", "1.0.1 main -url:a -min:2").Taken("1.0.1").Latest("1.0.1"),
      List("gray stripped for a user outside the release",
           "1.0.1 main -url:a 1.0.2 main -url:b 1.0.3 main -url:c -gray:1 1.0.4 main -url:d -gray:1")
          .Current("1.0.1").Taken("1.0.2").Skipped("1.0.1").Latest("1.0.2").Gray("1.0.4"),
      List("gray kept for a gray user", "1.0.1 main -url:a 1.0.2 main -url:b -gray:1").Current("1.0.1").GrayUser()
          .Taken("1.0.2").Skipped("1.0.1").Latest("1.0.2"),
      List("all newer records gray: latest is the current", "1.0.2 main -url:b -gray:1 1.0.3 main -url:c -gray:1")
          .Current("1.0.1").Latest("1.0.1").Gray("1.0.3"),
      List("a silent gray patch gives its size", "1.0.2 main -url:b -gray:1 -silent:0 -size:77").Current("1.0.1")
          .Latest("1.0.1").Gray("1.0.2").GraySilent().GraySize(77),
      List("noforce counts as silent; only the newest gray decides",
           "1.0.2 main -url:b -gray:1 -size:5 -noforce:0 1.0.3 main -url:c -gray:1 -size:9").Current("1.0.1")
          .Latest("1.0.1").Gray("1.0.3"),
      List("a gray record inside the list stays", "1.0.2 main -url:b -gray:1 1.0.3 main -url:c").Current("1.0.1")
          .Taken("1.0.2,1.0.3").Latest("1.0.3"),
      List("reqscriptver above the script version ends the list",
           "1.0.2 main -url:b 1.0.3 main -url:c -reqscriptver:2.0.0 1.0.4 main -url:d").Current("1.0.1")
          .Script("1.5.0").Taken("1.0.2").Latest("1.0.2"),
      List("reqscriptver met", "1.0.2 main -url:b -reqscriptver:1.5.0 1.0.3 main -url:c").Current("1.0.1")
          .Script("1.5.0").Taken("1.0.2,1.0.3").Latest("1.0.3"),
      List("reqscriptver of a skipped record is not looked at",
           "1.0.1 main -url:a -reqscriptver:9.0.0 1.0.2 main -url:b").Current("1.0.1").Script("1.0.0").Taken("1.0.2")
          .Skipped("1.0.1").Latest("1.0.2"),
      List("common options and a section for both editions",
           "1.0.5 -size:100 main -url:m mini -url:n -size:80 1.0.6 main -url:o -gray:1").Type("mini").Taken("1.0.5")
          .Latest("1.0.5"),
      List("version followed by a letter", "1.0.1main -url:a").Rejected(),
      List("binary", std::string("1.0.1 main -url:a \0\x01\xff", 21)).Rejected().Taken("1.0.1").Latest("1.0.1"),
      List("truncated in an option", "1.0.1 main -url:a 1.0.2 main -").Rejected().Taken("1.0.1").Latest("1.0.1"),
      List("truncated after a version", "1.0.1 main -url:a 1.0.2").Taken("1.0.1").Latest("1.0.1"),
      List("truncated inside a version", "1.0.1 main -url:a 1.0.").Rejected().Taken("1.0.1").Latest("1.0.1"),
  };
  for (const ListRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new object for each row, since the gray results outlive even Reset and would carry over
    // into the next row.
    CUpdateInfo info;
    info.latest_version_ = V("9.9.9");  // must be rewritten
    const int ok = info.ParseUpdateList(row.type, row.text, Cur(row.current), Cur(row.script), row.gray_user);
    EXPECT_EQ(row.ok, ok != 0) << info.ErrorText();
    EXPECT_EQ(row.taken, Versions(info.taken()));
    EXPECT_EQ(row.skipped, Versions(info.skipped_));
    // The latest version is compared for accepted lists only; the taken, skipped, minimum and gray
    // results are compared for rejected ones too.
    if (row.ok) {
      EXPECT_EQ(row.latest, Text(info.GetLatestVersion()));
      EXPECT_EQ("", info.ErrorText());
    } else {
      EXPECT_NE("", info.ErrorText());
    }
    EXPECT_EQ(row.min, Text(info.GetMinVersion()));
    EXPECT_EQ(row.gray, Text(info.GetGrayVersion()));
    EXPECT_EQ(*row.gray != 0, info.gray_found_);
    EXPECT_EQ(row.gray_silent, info.gray_silent_);
    EXPECT_EQ(row.gray_size, info.gray_size_);
  }
}

// A number is read from the leading digits and the rest is ignored: "12ab" gives 12 and "ab" gives
// 0. A value outside the signed 64-bit range fails the list instead of wrapping. The text may have
// at most 23 characters, so 24 that spell 1 are refused. An unknown but well-formed key is
// accepted and leaves no member.
TEST(UpdateList, OptionValues) {
  struct Row {
    const char* option;
    bool ok;
    // Null both for a rejected option and for an accepted one that adds nothing to the record; ok
    // tells the two apart.
    const char* key;       // the member it sets, or null
    long long number;      // for a number member
    const char* text;      // for a text member
  } rows[] = {
      {"-size:12", true, "size", 12, nullptr},
      {"-size:12ab", true, "size", 12, nullptr},
      {"-size:ab", true, "size", 0, nullptr},
      {"-size:-7", true, "size", -7, nullptr},
      {"-size:+7", true, "size", 7, nullptr},
      {"-size:", false, nullptr, 0, nullptr},
      {"-size", false, nullptr, 0, nullptr},
      {"-size:12345678901234567890123", false, nullptr, 0, nullptr},  // 23 digits: out of range
      {"-size:9223372036854775807", true, "size", 9223372036854775807LL, nullptr},
      {"-size:-9223372036854775808", true, "size", -9223372036854775807LL - 1, nullptr},
      {"-size:9223372036854775808", false, nullptr, 0, nullptr},
      {"-size:20000000000000000000", false, nullptr, 0, nullptr},   // 20 digits: past 2^64 on the way
      {"-size:-20000000000000000000", false, nullptr, 0, nullptr},
      {"-size:99999999999999999999999", false, nullptr, 0, nullptr},  // 23 nines
      {"-size:000000000000000000000001", false, nullptr, 0, nullptr},  // 24 characters
      {"-size:00000000000000000000001", true, "size", 1, nullptr},     // 23 characters
      {"-s:5", true, "size", 5, nullptr},  // a leading part of a key matches the first such key
      {"-usize:3", true, "usize", 3, nullptr},
      {"-reboot", true, nullptr, 0, nullptr},
      {"-reboot:1", false, nullptr, 0, nullptr},
      {"-sha1:0123456789012345678901234567890123456789", true, "sha1", 0,
       "0123456789012345678901234567890123456789"},
      {"-sha1:012345678901234567890123456789012345678", false, nullptr, 0, nullptr},
      {"-murl:http://x/a-b:c", true, "murl", 0, "http://x/a-b:c"},
      {"-murl:", false, nullptr, 0, nullptr},
      // Long values: a control byte is part of the value; non-ASCII text goes through the code page.
      {"-murl:http://127.0.0.1/a\x01\x1f" "b/long/enough/path.dat", true, "murl", 0,
       "http://127.0.0.1/a\x01\x1f" "b/long/enough/path.dat"},
      {"-murl:http://127.0.0.1/caf\xc3\xa9/long/enough/path.dat", true, "murl", 0,
       "http://127.0.0.1/caf\xc3\xa9/long/enough/path.dat"},
      {"-murl:http://127.0.0.1/long/enough/path/caf\xc3\xa9", true, "murl", 0,  // after the last whole sixteen
       "http://127.0.0.1/long/enough/path/caf\xc3\xa9"},
      {"-reqscriptver", true, "reqscriptver", 0, ""},
      {"-xyz:whatever", true, nullptr, 0, nullptr},
      {"-x_1:2", true, nullptr, 0, nullptr},
      {"-1x", false, nullptr, 0, nullptr},
      {"-size:1!", true, "size", 1, nullptr},
      {"-size!", false, nullptr, 0, nullptr},
      {"--size:1", false, nullptr, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    CUpdateInfo info;
    // The option follows a complete main section, so the record already has its version and url,
    // and a failure can only come from the option.
    const std::string text = std::string("1.0.1 main -url:u ") + row.option;
    ASSERT_EQ(row.ok, info.ParseUpdateList("main", text, UpdateVersion(), UpdateVersion(), false) != 0);
    if (!row.ok || !row.key) {
      if (row.ok) {
        EXPECT_EQ(2u, info.taken().at(0).size());  // version and url only
      }
      continue;
    }
    const ProtoValue& member = info.taken().at(0)[row.key];
    // A non-null text marks a text member, even when it is "": the bare -reqscriptver must give an
    // empty text, not a number.
    if (row.text != nullptr) {
      EXPECT_EQ(ProtoValue::stringValue, member.ValueType);
      EXPECT_EQ(row.text, N(member.string()));
    } else {
      EXPECT_EQ(ProtoValue::intValue, member.ValueType);
      EXPECT_EQ(row.number, member.integer());
    }
  }
}

TEST(UpdateList, RecordMembersAndErrorPosition) {
  CUpdateInfo info;
  // Options before the first type word are common to all sections, so size 100 and format 2 reach
  // the mini record while main's url does not. The last argument makes this a gray user; otherwise
  // this lone gray record would be removed and at(0) would have nothing to read.
  ASSERT_TRUE(info.ParseUpdateList("mini", "1.0.5 -size:100 -format:2 main -url:m mini -url:n -size:80 -gray:1",
                                   UpdateVersion(), UpdateVersion(), true));
  const ProtoValue& record = info.taken().at(0);
  ASSERT_EQ(5u, record.size());
  EXPECT_EQ(L"1.0.5", record["version"].string());
  EXPECT_EQ(L"n", record["url"].string());
  EXPECT_EQ(80, record["size"].integer());  // the section's option overrides the common one
  EXPECT_EQ(2, record["format"].integer());
  EXPECT_EQ(1, record["gray"].integer());

  ASSERT_FALSE(info.ParseUpdateList("main", "1.0.1 main -url:a\n1.0.3 main -url:b\n1.0.2 main -url:c",
                                    UpdateVersion(), UpdateVersion(), false));
  // Each of the first two lines is 18 bytes with its line break, so the third version, which is
  // below 1.0.3, starts at byte 36.
  EXPECT_EQ(36, info.error().offset);
  EXPECT_EQ("1.0.2", info.error().token);
  EXPECT_EQ("at byte 36 a version above the previous one was expected, but \"1.0.2\" was found", info.ErrorText());
  // The rejected parse kept what it had read; the next one starts afresh.
  EXPECT_EQ("1.0.1,1.0.3", Versions(info.taken()));
  ASSERT_TRUE(info.ParseUpdateList("main", "2.0.0 main -url:z", UpdateVersion(), UpdateVersion(), false));
  EXPECT_EQ("2.0.0", Versions(info.taken()));
  EXPECT_EQ(-1, info.error().offset);
}

// Neither Reset nor a later parse replaces gray results once they are found: the second list
// offers gray 1.0.3, yet version 1.0.2, its silent mark and its size 9 remain. Whoever needs the
// gray results of another list has to use a new object.
TEST(UpdateList, GrayOutputsSurviveReset) {
  CUpdateInfo info;
  ASSERT_TRUE(info.ParseUpdateList("main", "1.0.2 main -url:b -gray:1 -silent:1 -size:9", V("1.0.1"), UpdateVersion(),
                                   false));
  ASSERT_TRUE(info.gray_found_);
  info.Reset();
  ASSERT_TRUE(info.ParseUpdateList("main", "1.0.3 main -url:b -gray:1", V("1.0.1"), UpdateVersion(), false));
  EXPECT_EQ("1.0.2", Text(info.GetGrayVersion()));
  EXPECT_TRUE(info.gray_silent_);
  EXPECT_EQ(9, info.gray_size_);
}

TEST(UpdateList, HugeListIsLinear) {
  std::string text;
  const int kRecords = 200000;
  for (int i = 0; i < kRecords; ++i) {
    // Splitting i at 60000 keeps the third part below its limit of 65535 and the versions rising:
    // 59999 gives 1.0.59999, 60000 gives 1.1.0, and the last is 1.3.19999. The mini section gives
    // the parser something to pass over in every record.
    text += "1." + std::to_string(i / 60000) + "." + std::to_string(i % 60000) + " main -url:u" + std::to_string(i) +
            " mini -url:v\n";
  }
  CUpdateInfo info;
  ASSERT_TRUE(info.ParseUpdateList("main", text, UpdateVersion(), UpdateVersion(), false)) << info.ErrorText();
  EXPECT_EQ(static_cast<size_t>(kRecords), info.taken().size());
}

}  // namespace
