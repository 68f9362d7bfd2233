// The SQL manager on real SQLite files: opening, bound parameters, queue order, batching, fault
// handling, CommitAndClose, and a writer killed with SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "BaseCore/Logger.h"
#include "QXCommonLib/SQLMgr.h"
#include "QXCommonLib/SQLMgrTesting.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestMain.h"

namespace {

std::wstring W(const std::string& s) { return CodeConversion::utf82w(s); }

// Builds what PostMsg takes: the statement, its parameters in the order of the ? marks, and
// callType, where 0 stands for a write and 1 for a query whose rows are put back into the same
// request.
CRefPtr<ProtoValueCount> Request(const std::wstring& sql, const std::vector<std::wstring>& params, int call_type = 0) {
  CRefPtr<ProtoValueCount> r(new ProtoValueCount());
  r->value["strSql"] = sql;
  ProtoValue& p = r->value["params"];
  // Makes params an array even for an empty list, when no append would do so.
  p = ProtoValue(ProtoValue::arrayValue);
  for (const auto& x : params) p.append(x);
  r->value["callType"] = static_cast<unsigned int>(call_type);
  return r;
}

// UNIQUE(k) lets a test provoke a failing insert simply by repeating a key.
const wchar_t kCreate[] = L"CREATE TABLE IF NOT EXISTS t(k VARCHAR, v VARCHAR, constraint u UNIQUE(k))";
const wchar_t kInsert[] = L"INSERT INTO t(k, v) VALUES(?,?)";

// All rows of t as "k=v", in key insertion order.
std::vector<std::string> Rows(const std::string& native) {
  CSQLOper oper;
  std::vector<std::string> out;
  // Opens without creating, so a missing file is not turned into a new database. The errors come
  // back as a row that no test expects, and the comparison then shows them.
  if (!oper.Load(W(native), false, 0)) return {"<cannot open>"};
  // The caller owns the result. It is declared after oper and so destroyed first, before the
  // database closes.
  std::unique_ptr<CSQLite3Result> r(oper.ExcuteQuery(L"SELECT k, v FROM t ORDER BY rowid"));
  if (!r) return {"<no result>"};
  // A result already stands on its first row, so m_bEof is tested before reading and nextRow comes
  // last.
  for (; !r->m_bEof; r->nextRow())
    out.push_back(CodeConversion::t2utf8(r->getStringField(0) + L"=" + r->getStringField(1, L"<null>")));
  return out;
}

// Records what the manager reports; can hold the worker inside OnModify.
class Recorder : public ISQLNotify {
 public:
  void OnLoad(const CRefPtr<ProtoValueCount>&) override { Note("load"); }
  void OnQuery(const CRefPtr<ProtoValueCount>& r) override {
    std::lock_guard<std::mutex> l(mu_);
    queries.push_back(r->value);
  }
  // Called on the worker, which waits here while hold is true. The wait gives up mu_ while it
  // sleeps, so the test thread can still get through WaitEntered and Release.
  void OnModify(const CRefPtr<ProtoValueCount>& r) override {
    std::unique_lock<std::mutex> l(mu_);
    modifies.push_back(r->value);
    entered = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !hold; });
  }
  void OnCommit(const CRefPtr<ProtoValueCount>& info) override {
    std::lock_guard<std::mutex> l(mu_);
    commits.push_back(static_cast<int>(info->value["count"].integer()));
  }
  void ParseQuery(const CRefPtr<ProtoValueCount>&, int rows) override { Note("parse " + std::to_string(rows)); }
  void OnClose(const CRefPtr<ProtoValueCount>&) override { Note("close"); }

  void Note(const std::string& what) {
    std::lock_guard<std::mutex> l(mu_);
    events.push_back(what);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(mu_);
    hold = false;
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // Set by the test before its first post, when no OnModify can be running, and cleared under mu_
  // by Release.
  bool hold = false;
  // Stays true after the first OnModify, so WaitEntered returns at once when it is called late.
  bool entered = false;
  // The tests read this and the lists below without the lock, after CommitAndClose has ended the
  // worker's calls.
  std::vector<std::string> events;
  std::vector<ProtoValue> queries, modifies;
  std::vector<int> commits;
};

class SQLMgrTest : public ::testing::Test {
 protected:
  // The table is made before the worker starts, and the target is set before Start so that the
  // load event is not missed. The folders deep/er do not exist yet, so Load has to create them.
  void SetUp() override {
    path_ = dir_.Sub("deep/er/config.db");
    ASSERT_TRUE(mgr_.Oper().Load(W(path_), true, 1));
    ASSERT_TRUE(mgr_.Oper().ExcuteModify(kCreate));
    mgr_.SetNotify(&rec_);
    ASSERT_TRUE(mgr_.Start());
  }
  bool Post(const CRefPtr<ProtoValueCount>& r) { return mgr_.PostMsg(5, 0, 0, r); }

  // Members are destroyed in reverse order: first the manager, then the recorder it points to, and
  // the folder with the database last.
  qxtest::TempDir dir_;
  std::string path_;
  Recorder rec_;
  CSQLMgr mgr_;
};

// Values are bound to the statement's markers one for one: a value left over (it could stand for
// text a caller meant to add) or a marker left empty refuses the statement, which then changes
// nothing and returns no rows.
TEST(SQLOperTest, ValuesAndMarkersMustMatchInNumber) {
  qxtest::TempDir dir;
  CSQLOper oper;
  ASSERT_TRUE(oper.Load(W(dir.Sub("m.db")), true, 1));
  ASSERT_TRUE(oper.ExcuteModify(kCreate));
  ASSERT_EQ(0, oper.ExcuteModifyBound(kInsert, {L"a", L"1"}));
  struct Row {
    const char* name;
    std::wstring sql;
    std::vector<std::wstring> params;
    bool query;
    int rc;
  } rows[] = {
      {"one value too many", kInsert, {L"b", L"2", L"3"}, false, 25},  // 25: SQLITE_RANGE
      {"values and no marker", L"DELETE FROM t", {L"a"}, false, 25},
      {"a value short", kInsert, {L"b"}, false, 25},
      {"query with one value too many", L"SELECT v FROM t WHERE k=?", {L"a", L"x"}, true, 25},
      {"query matching", L"SELECT v FROM t WHERE k=?", {L"a"}, true, 0},
      {"write matching", L"UPDATE t SET v=? WHERE k=?", {L"9", L"nobody"}, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int rc = -1;
    if (row.query) {
      std::unique_ptr<CSQLite3Result> r(oper.ExcuteQueryBound(row.sql, row.params, &rc));
      EXPECT_EQ(row.rc == 0, r != nullptr);
    } else {
      int changes = -1;
      rc = oper.ExcuteModifyBound(row.sql, row.params, &changes);
      EXPECT_EQ(0, changes);
    }
    EXPECT_EQ(row.rc, rc);
  }
  oper.Close();
  EXPECT_EQ((std::vector<std::string>{"a=1"}), Rows(dir.Sub("m.db")));
}

TEST(SQLOperTest, LoadCreatesFolderAndUsesWal) {
  qxtest::TempDir dir;
  CSQLOper oper;
  ASSERT_TRUE(oper.Load(W(dir.Sub("a/b/c/x.db")), true, 1));
  std::unique_ptr<CSQLite3Result> r(oper.ExcuteQuery(L"PRAGMA journal_mode"));
  ASSERT_TRUE(r);
  EXPECT_EQ(L"wal", r->getStringField(0, L"?"));
  // Values come back as stored; a null column and a column out of range give the default.
  ASSERT_TRUE(oper.ExcuteModify(L"CREATE TABLE t(a, b); INSERT INTO t VALUES('\u4e2d\u6587', NULL)"));
  // The databases hold account names: the file, its journal and the folders made for it are the
  // user's only.
  for (const char* made : {"a/b/c/x.db", "a/b/c/x.db-wal", "a/b/c"}) {
    SCOPED_TRACE(made);
    struct stat st;
    ASSERT_EQ(stat(dir.Sub(made).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
  }
  r.reset(oper.ExcuteQuery(L"SELECT a, b FROM t"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->m_bEof);
  EXPECT_FALSE(*reinterpret_cast<const bool*>(r.get()));  // the flag is the first member
  EXPECT_EQ(L"\u4e2d\u6587", r->getStringField(0, L"?"));
  EXPECT_EQ(L"dflt", r->getStringField(1, L"dflt"));
  EXPECT_EQ(L"dflt", r->getStringField(7, L"dflt"));
  EXPECT_FALSE(r->nextRow());
  EXPECT_TRUE(r->m_bEof);
  EXPECT_EQ(L"dflt", r->getStringField(0, L"dflt"));
}

TEST(SQLOperTest, DrivePathsStayInsideTheDrive) {
  qxtest::Sandbox box;
  CSQLOper oper;
  // The first ".." undoes data. The other two would lead from drives/c: to the sandbox folder,
  // which the second stat checks; held at the root, the file is drives/c:/x.db.
  ASSERT_TRUE(oper.Load(L"C:\\data\\..\\..\\..\\x.db", true, 1));
  ASSERT_TRUE(oper.ExcuteModify(L"CREATE TABLE t(a)"));
  struct stat st;
  EXPECT_EQ(stat(box.Sub("drives/c:/x.db").c_str(), &st), 0);
  EXPECT_NE(stat(box.Sub("x.db").c_str(), &st), 0);
}

TEST(SQLOperTest, FailuresAnswerFalseOrNull) {
  qxtest::TempDir dir;
  // SQLite opens such a file without complaint and notices only when it first reads it, so Load
  // has to touch the content before it can answer.
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("junk.db"), std::string(4096, 'x')));
  ASSERT_TRUE(qxtest::MakeDirs(dir.Sub("folder.db")));
  struct Row {
    const char* name;
    std::string path;
    bool create;
  } rows[] = {
      {"not a database", dir.Sub("junk.db"), true},
      {"a folder", dir.Sub("folder.db"), true},
      {"missing without create", dir.Sub("none/x.db"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CSQLOper oper;
    EXPECT_FALSE(oper.Load(W(row.path), row.create, 1));
    EXPECT_FALSE(oper.IsOpen());
    // After a failed Load the object can still be called and answers null or false.
    EXPECT_EQ(nullptr, oper.ExcuteQuery(L"SELECT 1"));
    EXPECT_FALSE(oper.ExcuteModify(L"CREATE TABLE t(a)"));
  }
  CSQLOper oper;
  ASSERT_TRUE(oper.Load(W(dir.Sub("ok.db")), true, 1));
  EXPECT_EQ(nullptr, oper.ExcuteQuery(L"SELECT * FROM missing_table"));
  EXPECT_FALSE(oper.ExcuteModify(L"NOT SQL"));
}

TEST_F(SQLMgrTest, TenThousandWritesAreOnDiskAfterCommitAndClose) {
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(Post(Request(kInsert, {std::to_wstring(i), L"v"})));
  }
  // Later requests act on what earlier ones wrote: queue order holds.
  ASSERT_TRUE(Post(Request(L"UPDATE t SET v=? WHERE k=?", {L"changed", L"5"})));
  ASSERT_TRUE(Post(Request(L"DELETE FROM t WHERE k=?", {L"6"})));
  ASSERT_TRUE(Post(Request(kInsert, {L"6", L"again"})));
  // Returns only when the whole queue has been worked off, so the file can be read right after it.
  mgr_.CommitAndClose();
  EXPECT_FALSE(mgr_.Oper().IsOpen());
  // A post after the close is refused, not left in a queue that no worker reads.
  EXPECT_FALSE(Post(Request(kInsert, {L"late", L"v"})));

  std::vector<std::string> rows = Rows(path_);
  ASSERT_EQ(10000u, rows.size());
  for (int i = 0; i < 10000; ++i) {
    if (i == 6) continue;
    // Key 6 was deleted and inserted again, so it has the highest rowid and comes last. The keys
    // after it move down by one: key 7 is at rows[6] and key 9999 at rows[9998].
    ASSERT_EQ(std::to_string(i) + (i == 5 ? "=changed" : "=v"), rows[i < 6 ? i : i - 1]);
  }
  EXPECT_EQ("6=again", rows.back());
  EXPECT_EQ("close", rec_.events.back());
}

TEST_F(SQLMgrTest, ParametersAreBoundNeverSpliced) {
  // Spliced into the statement, this text would end the value and drop the table. Bound, it is
  // stored character by character, like the quotes and the ? in the second value.
  const std::wstring hostile = L"x'); DROP TABLE t; --";
  ASSERT_TRUE(Post(Request(kInsert, {hostile, L"it's \"quoted\" ?"})));
  mgr_.CommitAndClose();
  EXPECT_EQ(std::vector<std::string>{"x'); DROP TABLE t; --=it's \"quoted\" ?"}, Rows(path_));
}

TEST_F(SQLMgrTest, FailingStatementIsLoggedAndQueueGoesOn) {
  std::vector<std::wstring> logged;
  std::mutex mu;
  // The observer is called from the worker while statements fail, so logged is filled under a
  // lock. Only level 2 is kept, to leave other messages out of the count.
  CSingleton<FileLogger>::Instance().SetObserver([&](int level, const std::wstring&, int, const std::wstring& text) {
    std::lock_guard<std::mutex> l(mu);
    if (level == 2) logged.push_back(text);
  });
  ASSERT_TRUE(Post(Request(kInsert, {L"a", L"1"})));
  ASSERT_TRUE(Post(Request(kInsert, {L"a", L"duplicate"})));        // breaks the UNIQUE constraint
  ASSERT_TRUE(Post(Request(L"INSERT INTO nowhere VALUES(?)", {L"x"})));  // no such table
  ASSERT_TRUE(Post(Request(kInsert, {L"b"})));                       // one parameter short
  ASSERT_TRUE(Post(Request(kInsert, {L"c", L"3"})));
  mgr_.CommitAndClose();
  // The logger is a singleton and outlives the test, so the observer, which refers to logged and
  // mu, has to be removed before they go out of scope.
  CSingleton<FileLogger>::Instance().SetObserver(nullptr);

  EXPECT_EQ((std::vector<std::string>{"a=1", "c=3"}), Rows(path_));
  ASSERT_EQ(3u, logged.size());
  EXPECT_NE(std::wstring::npos, logged[0].find(L"UNIQUE")) << CodeConversion::t2utf8(logged[0]);
  EXPECT_NE(std::wstring::npos, logged[1].find(L"nowhere")) << CodeConversion::t2utf8(logged[1]);
  // All five requests are reported, the failed ones too, in the order they were posted. A result
  // other than 0 marks a failure.
  ASSERT_EQ(5u, rec_.modifies.size());
  EXPECT_EQ(0, rec_.modifies[0]["result"].integer());
  EXPECT_NE(0, rec_.modifies[1]["result"].integer());
  EXPECT_EQ(1, rec_.modifies[4]["changes"].integer());
}

TEST(SQLMgrFaultTest, EachWriteFailingAloneLosesOnlyItself) {
  const int kWrites = 6;
  for (int n = 1; n <= kWrites; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    qxtest::TempDir dir;
    std::string path = dir.Sub("f.db");
    {
      CSQLMgr mgr;
      ASSERT_TRUE(mgr.Oper().Load(W(path), true, 1));
      ASSERT_TRUE(mgr.Oper().ExcuteModify(kCreate));
      ASSERT_TRUE(mgr.Start());
      CSQLMgrTesting::FailNthStatement(mgr, n);
      for (int i = 1; i <= kWrites; ++i) ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {std::to_wstring(i), L"v"})));
      mgr.CommitAndClose();
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= kWrites; ++i)
      if (i != n) expected.push_back(std::to_string(i) + "=v");
    EXPECT_EQ(expected, Rows(path));
  }
}

// When SQLite itself ends the transaction (disk full, I/O error), the statements that had run in
// it are run again in a new one: only the failing statement is lost, wherever it stood in the
// transaction.
TEST(SQLMgrFaultTest, ARolledBackTransactionLosesOnlyTheFailingStatement) {
  const int kWrites = 6;
  for (int n = 1; n <= kWrites; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    qxtest::TempDir dir;
    std::string path = dir.Sub("r.db");
    Recorder rec;
    rec.hold = true;
    {
      CSQLMgr mgr;
      ASSERT_TRUE(mgr.Oper().Load(W(path), true, 1));
      ASSERT_TRUE(mgr.Oper().ExcuteModify(kCreate));
      mgr.SetNotify(&rec);
      ASSERT_TRUE(mgr.Start());
      CSQLMgrTesting::FailNthStatement(mgr, n, CSQLMgrTesting::Fault::kRollsBack);
      ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"1", L"v"})));
      rec.WaitEntered();  // the first write's transaction stays open for the others
      for (int i = 2; i <= kWrites; ++i) ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {std::to_wstring(i), L"v"})));
      rec.Release();
      mgr.CommitAndClose();
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= kWrites; ++i)
      if (i != n) expected.push_back(std::to_string(i) + "=v");
    EXPECT_EQ(expected, Rows(path));
    EXPECT_EQ((std::vector<int>{kWrites}), rec.commits) << "the writes shared one transaction";
    ASSERT_EQ(static_cast<size_t>(kWrites), rec.modifies.size());
    for (int i = 1; i <= kWrites; ++i) {
      EXPECT_EQ(i == n ? 13 : 0, rec.modifies[i - 1]["result"].integer()) << "write " << i;  // 13: SQLITE_FULL
    }
  }
}

// Without a notification target a write is read when it is posted: queue order still holds
// between such writes, queries and writes posted through the base class, and changing a request
// after posting it does not change what runs.
TEST(SQLMgrPostTest, WritesReadAtPostingKeepQueueOrderAndTheirPostedContent) {
  qxtest::TempDir dir;
  std::string path = dir.Sub("p.db");
  CSQLMgr mgr;
  ASSERT_TRUE(mgr.Oper().Load(W(path), true, 1));
  ASSERT_TRUE(mgr.Oper().ExcuteModify(kCreate));
  ASSERT_TRUE(mgr.Start());
  CMsgProcessor& base = mgr;

  CRefPtr<ProtoValueCount> changed = Request(kInsert, {L"r", L"posted"});
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, changed));
  changed->value["params"][1] = L"changed after posting";
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"a", L"1"})));
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(L"UPDATE t SET v=? WHERE k=?", {L"2", L"a"})));
  CRefPtr<ProtoValueCount> query = Request(L"SELECT v FROM t WHERE k=?", {L"a"}, 1);
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, query));
  // The value of a goes from 1 to 2, is queried, and then becomes 3. The query has to see 2 and
  // the file has to end with 3, although this write takes the other way into the queue.
  ASSERT_TRUE(base.PostMsg(5, 0, 0, Request(L"UPDATE t SET v=? WHERE k=?", {L"3", L"a"})));
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"b", L"\u6e38"})));
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"c"})));  // a parameter short: fails alone
  mgr.CommitAndClose();

  EXPECT_EQ((std::vector<std::string>{"r=posted", "a=3", "b=\xe6\xb8\xb8"}), Rows(path));
  // The query ran after the update before it and before the one after it.
  ASSERT_EQ(1u, query->value["rows"].size());
  EXPECT_EQ(L"2", query->value["rows"][0][0].string());
}

TEST_F(SQLMgrTest, WaitingRequestsShareOneTransactionAndQueriesReturnRows) {
  // Holding the worker makes the batch certain instead of a matter of timing: the other 51
  // requests are all queued before it may go on.
  rec_.hold = true;
  ASSERT_TRUE(Post(Request(kInsert, {L"first", L"1"})));
  rec_.WaitEntered();  // the worker is inside the first batch now
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Post(Request(kInsert, {L"k" + std::to_wstring(i), L"v"})));
  ASSERT_TRUE(Post(Request(L"SELECT k FROM t WHERE k LIKE ? ORDER BY k", {L"k1%"}, 1)));
  rec_.Release();
  mgr_.CommitAndClose();

  // The first request's transaction stayed open while the others were waiting: one commit.
  EXPECT_EQ((std::vector<int>{52}), rec_.commits);
  ASSERT_EQ(1u, rec_.queries.size());
  const ProtoValue& rows = rec_.queries[0]["rows"];
  ASSERT_EQ(11u, rows.size());  // k1, k10..k19
  EXPECT_EQ(L"k1", rows[0][0].string());
  EXPECT_EQ(L"k19", rows[10][0].string());
  EXPECT_EQ("load", rec_.events.front());
  // Only load, parse and close are noted in events, so the query's row count comes directly after
  // load.
  EXPECT_EQ("parse 11", rec_.events[1]);
  EXPECT_EQ("close", rec_.events.back());
}

TEST(SQLMgrLifecycleTest, StartNeedsAnOpenDatabaseAndCloseIsIdempotent) {
  CSQLMgr mgr;
  // Without an open database there is no worker, so Start and PostMsg answer false and
  // CommitAndClose has nothing to wait for.
  EXPECT_FALSE(mgr.Start());
  EXPECT_FALSE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"a", L"b"})));
  mgr.CommitAndClose();
  qxtest::TempDir dir;
  ASSERT_TRUE(mgr.Oper().Load(W(dir.Sub("x.db")), true, 1));
  EXPECT_TRUE(mgr.Start());
  // A second Start is refused while the first worker is running.
  EXPECT_FALSE(mgr.Start());
  mgr.CommitAndClose();
  mgr.CommitAndClose();
  // Open again after a close, as a second Load of the store does.
  ASSERT_TRUE(mgr.Oper().Load(W(dir.Sub("x.db")), true, 1));
  ASSERT_TRUE(mgr.Oper().ExcuteModify(kCreate));
  EXPECT_TRUE(mgr.Start());
  EXPECT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"a", L"b"})));
  mgr.CommitAndClose();
  EXPECT_EQ(std::vector<std::string>{"a=b"}, Rows(dir.Sub("x.db")));
}

// A notification that closes the manager must not make the worker wait for itself.
TEST(SQLMgrLifecycleTest, CloseFromANotificationIsRefusedNotDeadlocked) {
  struct Closer : ISQLNotify {
    CSQLMgr* mgr = nullptr;
    void OnLoad(const CRefPtr<ProtoValueCount>&) override {}
    void OnQuery(const CRefPtr<ProtoValueCount>&) override {}
    // Runs on the worker itself, so the call has to return without waiting for that thread to end.
    void OnModify(const CRefPtr<ProtoValueCount>&) override { mgr->CommitAndClose(); }
    void OnCommit(const CRefPtr<ProtoValueCount>&) override {}
    void ParseQuery(const CRefPtr<ProtoValueCount>&, int) override {}
    void OnClose(const CRefPtr<ProtoValueCount>&) override {}
  } closer;
  qxtest::TempDir dir;
  CSQLMgr mgr;
  closer.mgr = &mgr;
  ASSERT_TRUE(mgr.Oper().Load(W(dir.Sub("x.db")), true, 1));
  ASSERT_TRUE(mgr.Oper().ExcuteModify(kCreate));
  mgr.SetNotify(&closer);
  ASSERT_TRUE(mgr.Start());
  ASSERT_TRUE(mgr.PostMsg(5, 0, 0, Request(kInsert, {L"a", L"b"})));
  // The refused call must leave the manager working: this close, from the test thread, still has
  // to write the row.
  mgr.CommitAndClose();
  EXPECT_EQ(std::vector<std::string>{"a=b"}, Rows(dir.Sub("x.db")));
}

// ---- the killed writer ----------------------------------------------------------------------

// Tells the parent (over standard output) when the first transaction is committed.
class CommitSignal : public ISQLNotify {
 public:
  void OnLoad(const CRefPtr<ProtoValueCount>&) override {}
  void OnQuery(const CRefPtr<ProtoValueCount>&) override {}
  void OnModify(const CRefPtr<ProtoValueCount>&) override {}
  void OnCommit(const CRefPtr<ProtoValueCount>&) override {
    if (!told_) {
      told_ = true;
      ssize_t n = write(1, "committed\n", 10);
      (void)n;
    }
  }
  void ParseQuery(const CRefPtr<ProtoValueCount>&, int) override {}
  void OnClose(const CRefPtr<ProtoValueCount>&) override {}

 private:
  bool told_ = false;
};

// The child's whole work. The return values 3 to 6 tell which step ended it; the parent expects
// death by a signal, so each of them fails the test.
int RunWriterChild(const char* path) {
  CommitSignal signal;
  CSQLMgr mgr;
  if (!mgr.Oper().Load(W(path), true, 1) || !mgr.Oper().ExcuteModify(kCreate)) return 3;
  mgr.SetNotify(&signal);
  if (!mgr.Start()) return 4;
  // Writes until killed; the bound only keeps a child that was never killed from running forever.
  for (int i = 0; i < 5000000; ++i) {
    // A refused post is repeated with the same i while the worker runs, so the keys enter the
    // queue without a gap. The parent's check for a prefix rests on this.
    while (!mgr.PostMsg(5, 0, 0, Request(kInsert, {std::to_wstring(i), L"v"}))) {
      if (!mgr.IsRunning()) return 5;
    }
  }
  return 6;
}

TEST(SQLMgrCrashTest, KilledWriterLeavesAPrefixOfItsQueue) {
  qxtest::TempDir dir;
  std::string path = dir.Sub("crash/killed.db");
  qxtest::ChildProcess writer;
  ASSERT_TRUE(writer.Start(qxtest::SelfProgram(), {"--sql-writer-child", path}));
  ASSERT_EQ("committed", writer.NextLine());  // the child committed once
  writer.Kill(SIGKILL);
  ASSERT_EQ(128 + SIGKILL, writer.Finish());

  std::vector<std::string> rows = Rows(path);
  ASSERT_FALSE(rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(std::to_string(i) + "=v", rows[i]) << "row " << i;
  // The database is still writable after the crash.
  CSQLOper oper;
  ASSERT_TRUE(oper.Load(W(path), true, 1));
  EXPECT_TRUE(oper.ExcuteModify(L"INSERT INTO t(k, v) VALUES('after', 'crash')"));
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the test runner starts, so the child only writes and does not run all the tests
  // again, which would start further children.
  if (argc == 3 && std::strcmp(argv[1], "--sql-writer-child") == 0) return RunWriterChild(argv[2]);
  return qxtest::RunTestsInSandbox(argc, argv);
}
