// 10,000 INSERT and UPDATE requests through CSQLMgr until CommitAndClose, against the same
// statements prepared and bound with raw sqlite3 in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "BenchMain.h"
#include "QXCommonLib/SQLMgr.h"
#include "testsupport/TempDir.h"

namespace {

// Must stay even. Request i uses key i / 2, and the key lists hold kRequests / 2 entries, so the
// last index is 9999 / 2 = 4999 of 5000. With 10001 requests the last would ask for key 5000, past
// the end.
const int kRequests = 10000;
const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS ConfigData(section VARCHAR(50), key VARCHAR(50), value VARCHAR, "
    "constraint UNQ_FileData_Index UNIQUE(section, key))";
const char kInsert[] = "INSERT INTO ConfigData(section, key, value) VALUES(?,?,?)";
// The value comes first here but last in the INSERT, so both sides have to bind the two statements
// in different orders.
const char kUpdate[] = "UPDATE ConfigData SET value=? WHERE section=? AND key=?";

QX_BENCH_INTERLEAVE();
QX_BENCH_GOAL("sql_10k_insert_update", 2.0, "<= 2");

// The keys, made once so that neither side times number formatting.
const std::vector<std::wstring>& WideKeys() {
  static const std::vector<std::wstring> keys = [] {
    std::vector<std::wstring> k;
    for (int i = 0; i < kRequests / 2; ++i) k.push_back(L"key" + std::to_wstring(i));
    return k;
  }();
  return keys;
}
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < kRequests / 2; ++i) k.push_back("key" + std::to_string(i));
    return k;
  }();
  return keys;
}

// Odd requests update the row that the even request just before them inserted: requests 6 and 7
// both use "key3". Opening the database, creating the table and CommitAndClose are inside the
// timed part, as their counterparts are in Baseline. dir is declared before mgr, so the directory
// outlives the manager that has its file open.
void Ours(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    qxtest::TempDir dir;
    std::wstring path = CodeConversion::utf82w(dir.Sub("bench.db"));
    state.ResumeTiming();
    CSQLMgr mgr;
    mgr.Oper().Load(path, true, 1);
    mgr.Oper().ExcuteModify(CodeConversion::utf82w(kCreate));
    mgr.Start();
    const std::wstring insert = CodeConversion::utf82w(kInsert), update = CodeConversion::utf82w(kUpdate);
    for (int i = 0; i < kRequests; ++i) {
      // A new object for each request, so that filling in the next one cannot change one already
      // posted.
      CRefPtr<ProtoValueCount> r(new ProtoValueCount());
      bool is_update = i % 2 == 1;
      const std::wstring& key = WideKeys()[i / 2];
      r->value["strSql"] = is_update ? update : insert;
      // The parameters are positional: they are appended in the order of the question marks in the
      // chosen statement.
      ProtoValue& p = r->value["params"];
      if (is_update) {
        p.append(L"v2");
        p.append(L"section");
        p.append(key);
      } else {
        p.append(L"section");
        p.append(key);
        p.append(L"v1");
      }
      r->value["callType"] = 0u;
      mgr.PostMsg(5, 0, 0, r);
    }
    mgr.CommitAndClose();
  }
}

// Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text during the call, which
// is needed because literals such as "v2" arrive as temporary strings that are gone before
// sqlite3_step.
void Bind(sqlite3_stmt* s, int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), (int)v.size(), SQLITE_TRANSIENT); }

void Baseline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    qxtest::TempDir dir;
    std::string path = dir.Sub("bench.db");
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Has to run before BEGIN, since SQLite does not switch to or from WAL inside a transaction.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    // Without an open transaction every statement would commit on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* upd = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &ins, nullptr);
    sqlite3_prepare_v2(db, kUpdate, -1, &upd, nullptr);
    for (int i = 0; i < kRequests; ++i) {
      const std::string& key = Keys()[i / 2];
      sqlite3_stmt* s = i % 2 ? upd : ins;
      if (i % 2) {
        Bind(s, 1, "v2");
        Bind(s, 2, "section");
        Bind(s, 3, key);
      } else {
        Bind(s, 1, "section");
        Bind(s, 2, key);
        Bind(s, 3, "v1");
      }
      sqlite3_step(s);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(s);
    }
    // Both statements are finalized before the close, because sqlite3_close refuses a connection
    // that still has statements.
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

// The median of several repetitions of each side, run interleaved (QX_BENCH_INTERLEAVE above): the
// file system and the other cores make single runs of either side vary by more than the margin to
// the goal.
BENCHMARK(Ours)->Name("sql_10k_insert_update|ours")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(Baseline)->Name("sql_10k_insert_update|baseline")->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
