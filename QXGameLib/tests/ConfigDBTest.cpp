// ConfigDB over a real SQLite file. The table is read and changed behind the store's back
// with a second, raw connection: that shows which statement the store queued (an INSERT of a
// key that already has a row fails on the unique constraint, an UPDATE does not).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/ConfigDB.h"
#include "testsupport/TempDir.h"

namespace {

using Table = std::map<std::pair<std::string, std::string>, std::string>;

// A raw connection to the store's file.
class RawDB {
 public:
  // Opening creates a missing file but not a missing directory. The timeout makes a statement wait
  // up to five seconds for a lock held by another connection before it fails as busy.
  explicit RawDB(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
    sqlite3_busy_timeout(db_, 5000);
  }
  // Tests use temporaries such as RawDB(path).Rows(), so the connection ends with the full
  // expression and holds no lock when the store goes on.
  ~RawDB() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "");
    }
    // SQLite allocates the message, so SQLite must free it; null is allowed here.
    sqlite3_free(error);
  }
  // The map sorts by section and key, so comparisons do not depend on row order. In a table
  // without the unique constraint, duplicate keys collapse to the last row read.
  Table Rows() {
    Table rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT section, key, value FROM ConfigData", -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_);
      return rows;
    }
    // A NULL column comes back as a null pointer, from which a std::string must not be built. The
    // marker also keeps NULL apart from empty text. The text is copied because the pointer is
    // valid only until the next step or finalize.
    auto text = [&](int col) {
      const unsigned char* t = sqlite3_column_text(stmt, col);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("<null>");
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) rows[{text(0), text(1)}] = text(2);
    // Must come before the connection is closed: sqlite3_close refuses while a statement is still
    // open.
    sqlite3_finalize(stmt);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::wstring W(const std::string& s) { return CodeConversion::utf82w(s); }

class ConfigDBTest : public ::testing::Test {
 protected:
  std::string DbPath() const { return box_.Sub("documents/VarneLauncher/config_usr/test.db"); }
  std::wstring WDbPath() const { return W(DbPath()); }

  // Locals of a test body are destroyed before the fixture, so a store always closes its file
  // before the sandbox goes.
  qxtest::Sandbox box_;
};

TEST_F(ConfigDBTest, SetValueQueuesInsertUpdateOrNothing) {
  {
    ConfigDB db;
    ASSERT_TRUE(db.Load(WDbPath()));
    EXPECT_TRUE(db.SetValue(L"S", L"K", L"v1")) << "a new key";
    EXPECT_FALSE(db.SetValue(L"S", L"K", L"v1")) << "the same value again";
    // Close returns once the queue is written, which is why the table can be read right after it.
    ASSERT_TRUE(db.Close());
  }
  EXPECT_EQ(RawDB(DbPath()).Rows(), (Table{{{"S", "K"}, "v1"}}));

  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  // Changed after Load, so the cache still holds "v1" while the table says "external".
  RawDB(DbPath()).Exec("UPDATE ConfigData SET value='external' WHERE section='S' AND key='K'");
  {
    SCOPED_TRACE("an unchanged value queues nothing: the external change stays");
    // Compared with the cache, not the table. A queued UPDATE would have put "v1" back over
    // "external".
    EXPECT_FALSE(db.SetValue(L"S", L"K", L"v1"));
    ASSERT_TRUE(db.Close());
    EXPECT_EQ(RawDB(DbPath()).Rows().at({"S", "K"}), "external");
  }
  ASSERT_TRUE(db.Load(WDbPath()));
  EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"external") << "Load rebuilds the cache from the table";
  {
    SCOPED_TRACE("a changed value queues an UPDATE with value, section, key");
    EXPECT_TRUE(db.SetValue(L"S", L"K", L"v2"));
    EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"v2");
  }
  {
    SCOPED_TRACE("a key the cache lacks queues an INSERT, which the unique row then refuses");
    RawDB(DbPath()).Exec("INSERT INTO ConfigData(section, key, value) VALUES('S', 'K2', 'theirs')");
    // True means the statement was queued, not that the row was written: this INSERT fails later
    // on the writing side.
    EXPECT_TRUE(db.SetValue(L"S", L"K2", L"mine"));
    EXPECT_EQ(db.GetStringValue(L"S", L"K2", L""), L"mine") << "the cache runs ahead of the table";
    ASSERT_TRUE(db.Close());
    EXPECT_EQ(RawDB(DbPath()).Rows(), (Table{{{"S", "K"}, "v2"}, {{"S", "K2"}, "theirs"}}));
  }
  // Only a new Load brings the cache back in line with the table after the refused INSERT.
  ASSERT_TRUE(db.Load(WDbPath()));
  EXPECT_EQ(db.GetStringValue(L"S", L"K2", L""), L"theirs");
}

TEST_F(ConfigDBTest, TypedValuesAreStoredAsText) {
  const std::wstring hostile = L"x'); DELETE FROM ConfigData; --\"";
  {
    ConfigDB db;
    ASSERT_TRUE(db.Load(WDbPath()));
    EXPECT_TRUE(db.SetValue(L"T", L"int", -5));
    EXPECT_TRUE(db.SetValue(L"T", L"uint", 4000000000u));
    EXPECT_TRUE(db.SetValue(L"T", L"int64", -(1LL << 40)));
    EXPECT_TRUE(db.SetValue(L"T", L"true", true));
    EXPECT_TRUE(db.SetValue(L"T", L"false", false));
    // A wide literal converts to bool more readily than to std::wstring. Without an overload of
    // its own it would be stored as "1".
    EXPECT_TRUE(db.SetValue(L"T", L"literal", L"text, not a bool"));
    EXPECT_TRUE(db.SetValue(L"T", L"wide", L"中文 ü"));
    EXPECT_TRUE(db.SetValue(hostile, hostile, hostile));
    // The comparison is made on the text, so the type that produced it plays no part.
    EXPECT_FALSE(db.SetValue(L"T", L"true", 1)) << "\"1\" again, from an int: nothing to change";
    db.Close();
  }
  const Table expected{
      {{"T", "int"}, "-5"},
      {{"T", "uint"}, "4000000000"},
      {{"T", "int64"}, "-1099511627776"},
      {{"T", "true"}, "1"},
      {{"T", "false"}, "0"},
      {{"T", "literal"}, "text, not a bool"},
      {{"T", "wide"}, "中文 ü"},
      {{CodeConversion::t2utf8(hostile), CodeConversion::t2utf8(hostile)}, CodeConversion::t2utf8(hostile)},
  };
  // Comparing the whole table also proves that the hostile text ran as data: an executed DELETE
  // would have removed rows.
  EXPECT_EQ(RawDB(DbPath()).Rows(), expected);
}

// Readers look for a stored value first, then the SetDefValue text, then the default given in the
// call. Stored empty text counts as no value for these three numeric and bool readers.
TEST_F(ConfigDBTest, ReadersConvertStoredText) {
  struct Case {
    const char* name;
    const wchar_t* stored;  // nullptr: no value
    const wchar_t* def;     // SetDefValue text, nullptr: none
    // False only for the exact text "0". "00" and "abc" are true although both read as the number
    // 0.
    bool bool_value;        // with the given default false
    long long int64_value;  // with the given default 9
    // The low 32 bits of the 64-bit value: 4294967297 is 2^32 + 1 and leaves 1, 2147483648 turns
    // into the smallest int.
    int int_value;          // with the given default 9
  };
  const Case cases[] = {
      {"zero", L"0", nullptr, false, 0, 0},
      {"one", L"1", nullptr, true, 1, 1},
      {"double zero is not exactly 0", L"00", nullptr, true, 0, 0},
      {"text", L"abc", nullptr, true, 0, 0},
      {"minus one", L"-1", nullptr, true, -1, -1},
      {"leading number", L"  12x", nullptr, true, 12, 12},
      {"2^32 + 1 cut to 32 bits", L"4294967297", nullptr, true, 4294967297LL, 1},
      {"2^31 wraps negative", L"2147483648", nullptr, true, 2147483648LL, -2147483647 - 1},
      {"stored empty text gives the defaults", L"", nullptr, false, 9, 9},
      {"missing gives the defaults", nullptr, nullptr, false, 9, 9},
      {"missing with a stored default", nullptr, L"5", true, 5, 5},
      {"stored value beats the default", L"0", L"5", false, 0, 0},
  };
  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A key of its own per row, because a default set for one row would otherwise still answer in
    // the next.
    const std::wstring key = L"k" + std::to_wstring(n++);
    if (c.stored) {
      ASSERT_TRUE(db.SetValue(L"R", key, std::wstring(c.stored)));
    }
    if (c.def) db.SetDefValue(L"R", key, std::wstring(c.def));
    EXPECT_EQ(db.GetBoolValue(L"R", key, false), c.bool_value);
    EXPECT_EQ(db.GetInt64Value(L"R", key, 9), c.int64_value);
    EXPECT_EQ(db.GetIntValue(L"R", key, 9), c.int_value);
    // Defaults do not count as stored, but stored empty text does.
    EXPECT_EQ(db.HasConfig(L"R", key), c.stored != nullptr);
  }
  EXPECT_TRUE(db.GetBoolValue(L"R", L"absent", true));
  EXPECT_EQ(db.GetIntValue(L"R", L"absent", -3), -3) << "the default keeps its sign";
  EXPECT_EQ(db.GetInt64Value(L"R", L"absent", -(1LL << 50)), -(1LL << 50));
}

TEST_F(ConfigDBTest, DefaultsAreMemoryOnlyAndSurviveLoadAndClose) {
  ConfigDB db;
  // No database is open yet; defaults do not need one.
  EXPECT_TRUE(db.SetDefValue(L"D", L"text", L"dt"));
  EXPECT_TRUE(db.SetDefValue(L"D", L"int", -7));
  EXPECT_TRUE(db.SetDefValue(L"D", L"int64", 1LL << 40));
  EXPECT_TRUE(db.SetDefValue(L"D", L"bool", false));
  EXPECT_TRUE(db.SetDefValue(L"D", L"empty", L""));
  ASSERT_TRUE(db.Load(WDbPath()));
  EXPECT_EQ(db.GetStringValue(L"D", L"text", L"given"), L"dt");
  EXPECT_FALSE(db.HasConfig(L"D", L"text"));
  EXPECT_EQ(db.GetIntValue(L"D", L"int", 0), -7);
  EXPECT_EQ(db.GetInt64Value(L"D", L"int64", 0), 1LL << 40);
  // The default false is kept as a real value and beats the given true, unlike the empty text
  // default just below.
  EXPECT_FALSE(db.GetBoolValue(L"D", L"bool", true));
  EXPECT_EQ(db.GetStringValue(L"D", L"empty", L"given"), L"given") << "an empty default gives way";
  EXPECT_EQ(db.GetDefStringValue(L"D", L"text"), L"dt");
  EXPECT_EQ(db.GetDefStringValue(L"D", L"none"), L"");
  EXPECT_FALSE(db.DelValue(L"D", L"text")) << "a default alone is not a stored value";
  db.Close();
  // Five defaults were set and the store was loaded and closed, yet no row exists: defaults never
  // reach the table.
  EXPECT_TRUE(RawDB(DbPath()).Rows().empty());
  EXPECT_EQ(db.GetStringValue(L"D", L"text", L""), L"dt");
  ASSERT_TRUE(db.Load(WDbPath()));
  EXPECT_EQ(db.GetStringValue(L"D", L"text", L""), L"dt");
}

TEST_F(ConfigDBTest, DelValueRemovesStoredValues) {
  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  ASSERT_TRUE(db.SetValue(L"S", L"a", L"1"));
  ASSERT_TRUE(db.SetValue(L"S", L"b", L"2"));
  EXPECT_TRUE(db.DelValue(L"S", L"a"));
  EXPECT_FALSE(db.HasConfig(L"S", L"a"));
  EXPECT_EQ(db.GetStringValue(L"S", L"a", L"gone"), L"gone");
  EXPECT_FALSE(db.DelValue(L"S", L"a")) << "twice";
  EXPECT_FALSE(db.DelValue(L"S", L"never"));
  // If the DELETE had not run first, the old row would still be there, the INSERT would fail on
  // the unique constraint and the table would show "1" in place of "3".
  EXPECT_TRUE(db.SetValue(L"S", L"a", L"3")) << "set again after the delete: a fresh INSERT";
  EXPECT_TRUE(db.DelValue(L"S", L"b"));
  EXPECT_TRUE(db.SetValue(L"S", L"c", L"4")) << "the emptied section still takes keys";
  db.Close();
  EXPECT_EQ(RawDB(DbPath()).Rows(), (Table{{{"S", "a"}, "3"}, {{"S", "c"}, "4"}}));
}

TEST_F(ConfigDBTest, MultiValues) {
  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  struct SetCase {
    std::list<std::wstring> values;
    const wchar_t* separator;
    // The separator is written after each element, the last and the empty ones included: x, empty,
    // y gives "x,,y,".
    const wchar_t* stored;
  } sets[] = {
      {{L"a", L"b"}, L";", L"a;b;"},
      {{L"one"}, L"||", L"one||"},
      {{L"x", L"", L"y"}, L",", L"x,,y,"},
  };
  int n = 0;
  for (const SetCase& c : sets) {
    SCOPED_TRACE(testing::Message() << "set " << n);
    const std::wstring key = L"set" + std::to_wstring(n++);
    db.SetMultiValue(L"M", key, c.values, c.separator);
    EXPECT_EQ(db.GetStringValue(L"M", key, L"?"), c.stored);
  }
  db.SetMultiValue(L"M", L"emptylist", {}, L";");
  EXPECT_TRUE(db.HasConfig(L"M", L"emptylist"));
  // GetStringValue returns stored empty text as it is and does not fall back to "?", while the
  // numeric readers would use their default.
  EXPECT_EQ(db.GetStringValue(L"M", L"emptylist", L"?"), L"");

  struct GetCase {
    const char* name;
    const wchar_t* stored;
    const wchar_t* separator;
    // Empty parts are dropped on reading, so a list with an empty element does not survive a round
    // trip: "x,,y," would come back as x and y. Text after the last separator counts as a value
    // too.
    std::list<std::wstring> expected;  // after the pre-filled "keep"
  } gets[] = {
      {"two separators side by side", L"a;;b", L";", {L"a", L"b"}},
      {"trailing separator", L"a;b;", L";", {L"a", L"b"}},
      {"leading separator and rest", L";a;tail", L";", {L"a", L"tail"}},
      {"no separator in the text", L"abc", L";", {L"abc"}},
      {"only separators", L";;;", L";", {}},
      {"long separator", L"a||b|c||", L"||", {L"a", L"b|c"}},
      {"empty separator gives the whole text", L"a;b", L"", {L"a;b"}},
      {"empty text", L"", L";", {}},
  };
  n = 0;
  for (const GetCase& c : gets) {
    SCOPED_TRACE(c.name);
    const std::wstring key = L"get" + std::to_wstring(n++);
    ASSERT_TRUE(db.SetValue(L"M", key, std::wstring(c.stored)));
    // The entry put in beforehand shows that GetMultiValue appends and leaves existing elements
    // alone.
    std::list<std::wstring> values{L"keep"};
    db.GetMultiValue(L"M", key, values, c.separator);
    std::list<std::wstring> expected{L"keep"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(values, expected);
  }
  std::list<std::wstring> none;
  // Missing key and empty separator together must add nothing, not even one empty element.
  db.GetMultiValue(L"M", L"missing", none, L"");
  EXPECT_TRUE(none.empty());
}

// Each key gets an INSERT and an UPDATE, and each third key a DELETE as well: 600 + 600 + 200 =
// 1400 statements. k1 must end as 601 and k3 must be gone. An UPDATE that ran before its INSERT
// would touch no row and leave 1; a DELETE that ran too early would leave the row.
TEST_F(ConfigDBTest, WritesRunInQueueOrderAndPersist) {
  constexpr int kKeys = 600;
  {
    ConfigDB db;
    ASSERT_TRUE(db.Load(WDbPath()));
    for (int i = 0; i < kKeys; ++i) {
      const std::wstring key = L"k" + std::to_wstring(i);
      ASSERT_TRUE(db.SetValue(L"Order", key, i));
      // Always differs from the value just set, so an UPDATE is queued for each key.
      ASSERT_TRUE(db.SetValue(L"Order", key, i + kKeys));
      if (i % 3 == 0) {
        ASSERT_TRUE(db.DelValue(L"Order", key));
      }
    }
  }  // destroyed without Close: the destructor flushes
  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    const std::wstring key = L"k" + std::to_wstring(i);
    if (i % 3 == 0) {
      EXPECT_FALSE(db.HasConfig(L"Order", key));
    } else {
      // The default -1 lies outside the expected values 601 to 1199, so a lost row cannot pass.
      EXPECT_EQ(db.GetIntValue(L"Order", key, -1), i + kKeys);
    }
  }
}

TEST_F(ConfigDBTest, LoadReadsNullColumnsAndLaterRowsWin) {
  {
    // SQLite does not create directories, and here the raw connection is the first to open the
    // file.
    qxtest::MakeDirs(box_.Sub("documents/VarneLauncher/config_usr"));
    RawDB raw(DbPath());
    // A table made elsewhere, without the unique constraint: CREATE TABLE IF NOT EXISTS keeps it.
    raw.Exec("CREATE TABLE ConfigData(section VARCHAR(50), key VARCHAR(50), value VARCHAR)");
    raw.Exec("INSERT INTO ConfigData VALUES('S', 'dup', 'first'), ('S', 'dup', 'second'), ('S', 'null', NULL), "
             "(NULL, 'k', 'v')");
  }
  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  // Rows are put into the cache one after another, so a later row with the same key replaces the
  // earlier one.
  EXPECT_EQ(db.GetStringValue(L"S", L"dup", L""), L"second");
  EXPECT_TRUE(db.HasConfig(L"S", L"null"));
  // A NULL value becomes empty text under an existing key, so the given "x" is not used.
  EXPECT_EQ(db.GetStringValue(L"S", L"null", L"x"), L"");
  // A NULL section is cached under the empty name.
  EXPECT_EQ(db.GetStringValue(L"", L"k", L""), L"v");
}

TEST_F(ConfigDBTest, StateLifecycle) {
  ConfigDB db;
  {
    SCOPED_TRACE("built: nothing open, nothing accepted");
    EXPECT_FALSE(db.SetValue(L"S", L"K", L"v"));
    EXPECT_FALSE(db.HasConfig(L"S", L"K"));
    EXPECT_EQ(db.GetStringValue(L"S", L"K", L"d"), L"d");
    EXPECT_FALSE(db.InsertValueToDB(L"S", L"K", L"v"));
    EXPECT_FALSE(db.SetValueToDB(L"S", L"K", L"v"));
    EXPECT_FALSE(db.DelValueFromDB(L"S", L"K"));
    // Start needs an open database. Load starts the thread itself, which is why the call after
    // Load is refused too.
    EXPECT_FALSE(db.Start()) << "no database open";
    EXPECT_TRUE(db.Close());
  }
  {
    SCOPED_TRACE("loaded: the thread runs");
    ASSERT_TRUE(db.Load(WDbPath()));
    EXPECT_FALSE(db.Start()) << "already running";
    EXPECT_TRUE(db.SetValue(L"S", L"K", L"v"));
  }
  {
    SCOPED_TRACE("closed: the cache stays readable, writes are refused and change nothing");
    EXPECT_TRUE(db.Close());
    EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"v");
    // The cache may change only when the statement was accepted. Otherwise readers would see "w",
    // a value that never reaches the file.
    EXPECT_FALSE(db.SetValue(L"S", L"K", L"w"));
    EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"v");
    EXPECT_FALSE(db.SetValue(L"S", L"New", L"w"));
    EXPECT_FALSE(db.HasConfig(L"S", L"New"));
    EXPECT_FALSE(db.DelValue(L"S", L"K"));
    EXPECT_TRUE(db.HasConfig(L"S", L"K"));
  }
  {
    SCOPED_TRACE("the raw queue calls need a running thread, and leave the cache alone");
    ASSERT_TRUE(db.Load(WDbPath()));
    // These calls go straight to the queue. The cache learns of the new row only at the next Load.
    EXPECT_TRUE(db.InsertValueToDB(L"S", L"Raw", L"r"));
    EXPECT_FALSE(db.HasConfig(L"S", L"Raw"));
    // From here the table will hold "u" while the cache keeps "v".
    EXPECT_TRUE(db.SetValueToDB(L"S", L"K", L"u"));
    EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"v");
    // True only says that the DELETE was queued; it matches no row and changes nothing.
    EXPECT_TRUE(db.DelValueFromDB(L"S", L"Missing"));
    db.Close();
    EXPECT_EQ(RawDB(DbPath()).Rows(), (Table{{{"S", "K"}, "u"}, {{"S", "Raw"}, "r"}}));
  }
}

// A Load on an open store first closes the old database, which flushes its queue, and then tries
// the new path. The cache is replaced only if that succeeds.
TEST_F(ConfigDBTest, UnopenableDatabaseKeepsTheOldCache) {
  ConfigDB db;
  ASSERT_TRUE(db.Load(WDbPath()));
  ASSERT_TRUE(db.SetValue(L"S", L"K", L"kept"));
  const std::string dir_in_place = box_.Sub("documents/dir.db");
  ASSERT_TRUE(qxtest::MakeDirs(dir_in_place));
  EXPECT_FALSE(db.Load(W(dir_in_place)));
  EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"kept");
  EXPECT_FALSE(db.SetValue(L"S", L"K", L"new")) << "the old database was closed: nothing can be queued";
  // The refused write must not show in the cache either.
  EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"kept");
  ASSERT_TRUE(db.Load(WDbPath()));
  EXPECT_EQ(db.GetStringValue(L"S", L"K", L""), L"kept") << "the earlier write reached the file";
}

TEST_F(ConfigDBTest, DirectoryInPlaceOfTheDatabase) {
  const std::string dir_in_place = box_.Sub("documents/dir.db");
  ASSERT_TRUE(qxtest::MakeDirs(dir_in_place));
  ConfigDB db;
  db.SetDefValue(L"S", L"D", L"def");
  // A directory cannot be opened as a database even by root, so this case needs no change of user
  // and can run inside the test process.
  EXPECT_FALSE(db.Load(W(dir_in_place)));
  EXPECT_EQ(db.GetStringValue(L"S", L"K", L"fallback"), L"fallback");
  EXPECT_EQ(db.GetIntValue(L"S", L"K", 7), 7);
  EXPECT_TRUE(db.GetBoolValue(L"S", L"K", true));
  // A default set before the failed Load still answers and beats the given "x".
  EXPECT_EQ(db.GetStringValue(L"S", L"D", L"x"), L"def");
  EXPECT_FALSE(db.SetValue(L"S", L"K", L"v"));
  EXPECT_FALSE(db.HasConfig(L"S", L"K"));
  EXPECT_FALSE(db.DelValue(L"S", L"K"));
  EXPECT_TRUE(db.Close());
  // The word struct is required, because a function named stat exists as well. The check shows
  // that the failed Load neither removed nor replaced the directory.
  struct stat st {};
  ASSERT_EQ(stat(dir_in_place.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
