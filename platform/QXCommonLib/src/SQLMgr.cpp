#include "QXCommonLib/SQLMgr.h"
#include "QXCommonLib/SQLMgrTesting.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <typeinfo>
#include <memory>

#include "BaseCore/CodeConversion.h"
#include "BaseCore/Log.h"
#include "winport/Path.h"

namespace {

const wchar_t kUnit[] = L"SQLMgr";

// Makes every missing folder of |dir| (a native path).
bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
  // The databases hold the user's accounts: their folders are the user's only.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::wstring Wide(const char* utf8) { return CodeConversion::utf82w(utf8 ? utf8 : ""); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CSQLite3Result

CSQLite3Result::CSQLite3Result() : m_bEof(true) {}
CSQLite3Result::~CSQLite3Result() = default;

// A fresh result already stands on row 0, so callers read first and advance afterwards. With two
// rows the first call moves to row 1 and returns true, the second sets the end flag and returns
// false, and further calls leave the position alone.
bool CSQLite3Result::nextRow() {
  if (m_bEof) return false;
  ++current_;
  m_bEof = current_ >= rows_.size();
  return !m_bEof;
}

// The default stands in for three cases: past the last row, a column out of range, and SQL NULL.
// An empty text is a value and comes back empty.
std::string CSQLite3Result::getStringFieldUtf8(int column, const std::string& def) const {
  if (m_bEof || column < 0 || static_cast<size_t>(column) >= columns_.size()) return def;
  const Cell& c = rows_[current_][column];
  return c.null ? def : c.text;
}

std::wstring CSQLite3Result::getStringField(int column, const std::wstring& def) const {
  if (m_bEof || column < 0 || static_cast<size_t>(column) >= columns_.size()) return def;
  const Cell& c = rows_[current_][column];
  return c.null ? def : CodeConversion::utf82w(c.text);
}

bool CSQLite3Result::fieldIsNull(int column) const {
  if (m_bEof || column < 0 || static_cast<size_t>(column) >= columns_.size()) return true;
  return rows_[current_][column].null;
}

// Names do not depend on the current row, so they can be read even when the query gave no rows.
std::wstring CSQLite3Result::fieldName(int column) const {
  if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return L"";
  return CodeConversion::utf82w(columns_[column]);
}

// ---------------------------------------------------------------------------------------------
// CSQLOper

CSQLOper::CSQLOper() = default;
CSQLOper::~CSQLOper() { Close(); }

bool CSQLOper::Load(const std::wstring& path, bool create, int mode) {
  MutexGuard lock(mu_);
  Close();
  std::string native = winport::path::ToNative(path);
  if (native.empty()) {
    QXLOG(kLogError, kUnit, L"open failed, path not mapped: %s", path);
    return false;
  }
  if (create && mode != 0) {
    size_t slash = native.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(native.substr(0, slash))) {
      QXLOG(kLogError, kUnit, L"open failed, cannot make the folder of %s", path);
      return false;
    }
  }
  int flags = SQLITE_OPEN_NOMUTEX;
  flags |= mode == 0 ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create && mode != 0) {
    flags |= SQLITE_OPEN_CREATE;
    // A new database is made readable by its owner only; SQLite opens an empty file as an empty
    // database and gives its journal files the database file's rights.
    const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) close(fd);
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(native.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    QXLOG(kLogError, kUnit, L"open failed %d: %s (%s)", rc, Wide(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), path);
    sqlite3_close(db);
    return false;
  }
  sqlite3_extended_result_codes(db, 1);
  // Another process (or a second operator) writing the same file waits instead of failing.
  sqlite3_busy_timeout(db, 5000);
  if (mode != 0) {
    // WAL keeps every committed transaction through a crash of the process; NORMAL syncs at
    // checkpoints, which only a power loss could undo.
    char* err = nullptr;
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      // A file that is not a database fails here first.
      QXLOG(kLogError, kUnit, L"open failed %d: %s (%s)", rc, Wide(err ? err : sqlite3_errstr(rc)), path);
      sqlite3_free(err);
      sqlite3_close(db);
      return false;
    }
  } else {
    // Reading a file that is not a database must fail now, not at the first query.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      QXLOG(kLogError, kUnit, L"open failed %d: %s (%s)", rc, Wide(sqlite3_errmsg(db)), path);
      sqlite3_close(db);
      return false;
    }
  }
  db_ = db;
  native_path_ = native;
  return true;
}

void CSQLOper::Close() {
  MutexGuard lock(mu_);
  if (!db_) return;
  DropCache();
  if (!sqlite3_get_autocommit(db_)) {
    // Whatever was left open by a caller is kept rather than lost.
    sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
  native_path_.clear();
}

bool CSQLOper::IsOpen() const {
  MutexGuard lock(mu_);
  return db_ != nullptr;
}

bool CSQLOper::ExcuteModify(const std::wstring& sql) {
  MutexGuard lock(mu_);
  if (!db_) return false;
  char* err = nullptr;
  int rc = sqlite3_exec(db_, CodeConversion::t2utf8(sql).c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    QXLOG(kLogError, kUnit, L"modify failed %d: %s, sql:%s", rc, Wide(err ? err : sqlite3_errstr(rc)), sql);
    sqlite3_free(err);
    return false;
  }
  return true;
}

namespace {
const size_t kMaxCachedStatements = 64;
}

// Finds or compiles the statement for |sql|; the caller holds mu_ and must pass the result to
// Done, whatever happens in between. |cached| tells Done who owns the statement: the cache, or the
// caller alone.
int CSQLOper::Prepare(const std::string& sql, sqlite3_stmt** stmt, bool* cached) {
  *cached = false;
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    *stmt = it->second;
    *cached = true;
    return SQLITE_OK;
  }
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, stmt, &tail);
  if (rc == SQLITE_OK && !*stmt) rc = SQLITE_MISUSE;  // empty text
  if (rc != SQLITE_OK) return rc;
  bool single = true;
  // Only blanks and semicolons may follow the first statement for it to be cached. "DELETE FROM t;
  // " qualifies, while "DELETE FROM t; DELETE FROM u" is compiled anew each time.
  for (const char* p = tail; p && *p; ++p) single = single && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';');
  // Nothing is evicted: once 64 texts are held, a new text is compiled for each run and finalized
  // by Done.
  if (single && cache_.size() < kMaxCachedStatements) {
    cache_.emplace(sql, *stmt);
    *cached = true;
  }
  return SQLITE_OK;
}

// Reset ends the run, which also releases the locks the statement held, and clearing the bindings
// drops the pointers into the caller's strings. A null statement, left by a failed Prepare, is
// accepted.
void CSQLOper::Done(sqlite3_stmt* stmt, bool cached) {
  if (!stmt) return;
  if (cached) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

void CSQLOper::DropCache() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
}

namespace {
int BindTexts(sqlite3_stmt* stmt, const std::vector<std::string>& params) {
  int count = sqlite3_bind_parameter_count(stmt);
  // SQLite's count is the largest parameter index, so a text using only ?3 needs three values. Too
  // few or too many values give SQLITE_RANGE before anything runs.
  if (static_cast<size_t>(count) != params.size()) return SQLITE_RANGE;
  for (int i = 0; i < count; ++i) {
    const std::string& text = params[i];
    // The texts outlive the statement's run: Done clears the bindings before they go.
    int rc = sqlite3_bind_text(stmt, i + 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

std::vector<std::string> Utf8All(const std::vector<std::wstring>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(CodeConversion::t2utf8(t));
  return out;
}
}  // namespace

int CSQLOper::ExcuteModifyBound(const std::wstring& sql, const std::vector<std::wstring>& params, int* changes) {
  return ExcuteModifyBoundUtf8(CodeConversion::t2utf8(sql), Utf8All(params), changes);
}

int CSQLOper::ExcuteModifyBoundUtf8(const std::string& sql, const std::vector<std::string>& params, int* changes) {
  MutexGuard lock(mu_);
  if (changes) *changes = 0;
  if (!db_) return SQLITE_MISUSE;
  sqlite3_stmt* stmt = nullptr;
  bool cached = false;
  int rc = Prepare(sql, &stmt, &cached);
  if (rc == SQLITE_OK) rc = BindTexts(stmt, params);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc == SQLITE_OK && changes) *changes = sqlite3_changes(db_);
  if (rc != SQLITE_OK) QXLOG(kLogError, kUnit, L"modify failed %d: %s, sql:%s", rc, Wide(sqlite3_errmsg(db_)),
                             Wide(sql.c_str()));
  Done(stmt, cached);
  return rc;
}

CSQLite3Result* CSQLOper::ExcuteQuery(const std::wstring& sql, const std::wstring& tag) {
  int rc = SQLITE_OK;
  CSQLite3Result* r = ExcuteQueryBound(sql, {}, &rc);
  if (!r) QXLOG(kLogError, kUnit, L"query failed %d, tag:%s", rc, tag);
  return r;
}

CSQLite3Result* CSQLOper::ExcuteQueryBound(const std::wstring& sql, const std::vector<std::wstring>& params,
                                           int* rc_out) {
  return ExcuteQueryBoundUtf8(CodeConversion::t2utf8(sql), Utf8All(params), rc_out);
}

CSQLite3Result* CSQLOper::ExcuteQueryBoundUtf8(const std::string& sql, const std::vector<std::string>& params,
                                               int* rc_out) {
  MutexGuard lock(mu_);
  if (rc_out) *rc_out = SQLITE_MISUSE;
  if (!db_) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  bool cached = false;
  int rc = Prepare(sql, &stmt, &cached);
  if (rc == SQLITE_OK) rc = BindTexts(stmt, params);
  if (rc != SQLITE_OK) {
    QXLOG(kLogError, kUnit, L"query failed %d: %s, sql:%s", rc, Wide(sqlite3_errmsg(db_)), Wide(sql.c_str()));
    Done(stmt, cached);
    if (rc_out) *rc_out = rc;
    return nullptr;
  }
  auto* result = new CSQLite3Result();
  int cols = sqlite3_column_count(stmt);
  for (int c = 0; c < cols; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    result->columns_.push_back(name ? name : "");
  }
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<CSQLite3Result::Cell> row(cols);
    for (int c = 0; c < cols; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_NULL) continue;
      const unsigned char* text = sqlite3_column_text(stmt, c);
      int bytes = sqlite3_column_bytes(stmt, c);
      row[c].null = false;
      if (text) row[c].text.assign(reinterpret_cast<const char*>(text), bytes);
    }
    result->rows_.push_back(std::move(row));
  }
  Done(stmt, cached);
  if (rc != SQLITE_DONE) {
    QXLOG(kLogError, kUnit, L"query failed %d: %s, sql:%s", rc, Wide(sqlite3_errmsg(db_)), Wide(sql.c_str()));
    delete result;
    if (rc_out) *rc_out = rc;
    return nullptr;
  }
  result->current_ = 0;
  result->m_bEof = result->rows_.empty();
  if (rc_out) *rc_out = SQLITE_OK;
  return result;
}

bool CSQLOper::Begin() {
  MutexGuard lock(mu_);
  return db_ && sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CSQLOper::Commit() {
  MutexGuard lock(mu_);
  return db_ && sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CSQLOper::Rollback() {
  MutexGuard lock(mu_);
  return db_ && sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CSQLOper::InTransaction() const {
  MutexGuard lock(mu_);
  return db_ && !sqlite3_get_autocommit(db_);
}

std::string CSQLOper::NativePath() const {
  MutexGuard lock(mu_);
  return native_path_;
}

std::string CSQLOper::LastError() const {
  MutexGuard lock(mu_);
  return db_ ? sqlite3_errmsg(db_) : "";
}

// ---------------------------------------------------------------------------------------------
// ISQLNotify

namespace {
// A null request counts as type 0 and therefore goes to ParseModify.
int CallType(const CRefPtr<ProtoValueCount>& request) {
  return request ? static_cast<int>(request->value["callType"].integer()) : 0;
}
int RowCount(const CRefPtr<ProtoValueCount>& request) {
  return request ? static_cast<int>(request->value["rows"].size()) : 0;
}
}  // namespace

// Type 0 leads to OnModify; the other types reach ParseQuery with the row count and then OnQuery,
// type 2 by way of OnQueryTargetSingleTable.
void ISQLNotify::ParseQueryAndModify(const CRefPtr<ProtoValueCount>& request) {
  switch (CallType(request)) {
    case 0: ParseModify(request); break;
    case 2: OnQueryTargetSingleTable(request); break;
    default:
      ParseQuery(request, RowCount(request));
      OnQuery(request);
      break;
  }
}

void ISQLNotify::ParseModify(const CRefPtr<ProtoValueCount>& request) { OnModify(request); }

void ISQLNotify::OnQueryTargetSingleTable(const CRefPtr<ProtoValueCount>& request) {
  ParseQuery(request, RowCount(request));
  OnQuery(request);
}

// ---------------------------------------------------------------------------------------------
// CSQLMgr

CSQLMgr::CSQLMgr() = default;

// Closing in this destructor lets the worker finish while the members it uses still exist.
CSQLMgr::~CSQLMgr() { CommitAndClose(); }

bool CSQLMgr::Start() {
  if (IsRunning() || !oper_.IsOpen()) return false;
  return CMsgProcessor::Start();
}

void CSQLMgr::CommitAndClose() {
  if (std::this_thread::get_id() == worker_id_.load()) {
    // From a notification: the worker cannot wait for itself.
    QXLOG(kLogError, kUnit, L"CommitAndClose refused on the SQL thread");
    return;
  }
  std::lock_guard<std::mutex> lock(close_mu_);
  // Drain runs every queued request on the worker (each batch commits) and joins it.
  if (IsRunning()) Drain();
  bool was_open = oper_.IsOpen();
  std::string path = oper_.NativePath();
  oper_.Close();
  ISQLNotify* notify = notify_.load();
  if (was_open && notify) {
    CRefPtr<ProtoValueCount> info(new ProtoValueCount());
    info->value["path"] = path;
    notify->OnClose(info);
  }
}

void CSQLMgrTesting::FailNthStatement(CSQLMgr& mgr, uint64_t n, Fault fault) {
  mgr.fail_rolls_back_.store(fault == Fault::kRollsBack);
  mgr.fail_countdown_.store(n);
}

void CSQLMgr::OnThreadStart() {
  // Stored before OnLoad is called, so a CommitAndClose from that handler is already recognised as
  // coming from the worker.
  worker_id_.store(std::this_thread::get_id());
  ISQLNotify* notify = notify_.load();
  if (!notify) return;
  CRefPtr<ProtoValueCount> info(new ProtoValueCount());
  info->value["path"] = oper_.NativePath();
  notify->OnLoad(info);
}

// The returned reference holds only until the next call, which may clear the map or overwrite
// scratch_sql_. There is no lock, as the caller, RunRequest, runs on the worker.
const std::string& CSQLMgr::Utf8Sql(const ProtoValue& text) {
  // The same few statement texts come again and again; each is converted once.
  if (text.isString()) {
    const wchar_t* wide = text;
    auto it = sql_texts_.find(std::wstring_view(wide));
    if (it != sql_texts_.end()) return it->second;
    // The whole map is dropped at 64 texts, which bounds its size without tracking use.
    if (sql_texts_.size() >= 64) sql_texts_.clear();
    return sql_texts_.emplace(std::wstring(wide), text.bin()).first->second;
  }
  scratch_sql_ = text.bin();
  return scratch_sql_;
}

// A write already reduced to UTF-8 strings by PostMsg. It travels as a ProtoValueCount, but its
// |value| is not filled in, so code handling queued data must test Of before reading |value|.
struct CSQLMgr::PreparedWrite final : ProtoValueCount {
  std::string sql;
  std::vector<std::string> params;

  // |p| as a prepared write, or null. The type is final: comparing the type is enough, and
  // cheaper than a cast through the hierarchy.
  static const PreparedWrite* Of(const ProtoValueCount* p) {
    return p && typeid(*p) == typeid(PreparedWrite) ? static_cast<const PreparedWrite*>(p) : nullptr;
  }
};

namespace {
// Fetches the two cache lines at |p| (nothing for null).
inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  if (!p) return;
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + 64);
#else
  (void)p;
#endif
}

// The statement parameters of a request, as the worker binds them.
std::vector<std::string> ParamTexts(const ProtoValue& request) {
  const ProtoValue& list = request["params"];
  std::vector<std::string> params;
  params.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) params.push_back(list.at(i).bin());
  return params;
}
}  // namespace

// With no target set, a write is converted here on the posting thread, which takes that work off
// the worker. Queries and other messages are posted unchanged, as are requests posted while a
// target is set, because the target is handed the request object itself.
bool CSQLMgr::PostMsg(unsigned int message, uintptr_t wparam, intptr_t lparam, CRefPtr<ProtoValueCount> data) {
  if (message == kMsgRequest && data && !notify_.load() && !PreparedWrite::Of(data.get())) {
    const ProtoValue& request = data->value;
    if (request["callType"].integer() == 0) {
      CRefPtr<ProtoValueCount> compact;
      try {
        auto* write = new PreparedWrite();
        // The reference takes ownership before the strings are filled, so an exception below frees
        // the object.
        compact = CRefPtr<ProtoValueCount>(write);
        write->sql = request["strSql"].bin();
        write->params = ParamTexts(request);
      } catch (...) {
        // Out of memory: post the request itself instead.
        compact = CRefPtr<ProtoValueCount>();
      }
      if (compact) return CMsgProcessor::PostMsg(message, wparam, lparam, std::move(compact));
    }
  }
  return CMsgProcessor::PostMsg(message, wparam, lparam, std::move(data));
}

int CSQLMgr::InjectFault(const std::string& sql, bool replay) {
  uint64_t countdown = fail_countdown_.load();
  if (countdown == 0 || replay) return 0;
  fail_countdown_.store(countdown - 1);
  if (countdown != 1) return 0;
  int rc = SQLITE_IOERR;
  if (fail_rolls_back_.load()) {
    // What SQLite does on a full disk: the statement fails and the whole transaction is gone.
    rc = SQLITE_FULL;
    oper_.Rollback();
  }
  QXLOG(kLogError, kUnit, L"statement failed %d: %s, sql:%s", rc, L"injected fault", Wide(sql.c_str()));
  return rc;
}

int CSQLMgr::RunWrite(const std::string& sql, const std::vector<std::string>& params, bool replay, int* changes) {
  if (int rc = InjectFault(sql, replay)) return rc;
  return oper_.ExcuteModifyBoundUtf8(sql, params, changes);
}

int CSQLMgr::RunRequest(ProtoValue& request, bool replay) {
  const ProtoValue& given = request;
  const std::string& sql = Utf8Sql(given["strSql"]);
  std::vector<std::string> params = ParamTexts(given);
  int call_type = static_cast<int>(given["callType"].integer());

  if (int rc = InjectFault(sql, replay)) return rc;
  if (call_type == 0) {
    int changes = 0;
    int rc = oper_.ExcuteModifyBoundUtf8(sql, params, &changes);
    if (!replay && notify_.load()) request["changes"] = changes;
    return rc;
  }
  int rc = SQLITE_OK;
  std::unique_ptr<CSQLite3Result> rows(oper_.ExcuteQueryBoundUtf8(sql, params, &rc));
  ProtoValue& out = request["rows"];
  out = ProtoValue(ProtoValue::arrayValue);
  if (rows) {
    for (; !rows->eof(); rows->nextRow()) {
      ProtoValue row(ProtoValue::arrayValue);
      for (int c = 0; c < rows->numFields(); ++c) row.append(rows->getStringField(c, L""));
      out.append(std::move(row));
    }
  }
  return rc;
}

namespace {
uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}
// An open transaction is committed at the latest after this many requests or milliseconds, even
// while requests keep arriving.
const unsigned kMaxRequestsPerTransaction = 20000;
// Measured from the attempt to begin, and checked only after a batch, so a long batch can exceed
// it.
const uint64_t kMaxTransactionMs = 200;
}  // namespace

void CSQLMgr::OnMsgBatch(std::vector<Msg>& batch) {
  ISQLNotify* notify = notify_.load();
  if (!oper_.IsOpen()) {
    QXLOG(kLogError, kUnit, L"%u requests dropped: no database open", static_cast<unsigned>(batch.size()));
    return;
  }
  // Requests share one transaction until the queue runs dry (group commit): a steady stream of
  // small batches costs one commit, not one per batch. A statement that fails leaves the others
  // in place; when SQLite itself rolled the transaction back (disk full, I/O error), the
  // statements that had run in it are run again in a new one so that none of them is lost.
  if (!tx_open_) {
    tx_open_ = oper_.Begin();
    tx_started_ms_ = MonotonicMs();
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    Msg& m = batch[i];
    // The posting thread wrote the requests: fetch the next ones into this core's cache while
    // SQLite runs this one.
    if (i + 2 < batch.size()) Prefetch(batch[i + 2].data.get());
    if (i + 1 < batch.size()) {
      if (const auto* next = PreparedWrite::Of(batch[i + 1].data.get())) {
        Prefetch(next->sql.data());
        Prefetch(next->params.data());
      }
    }
    if (m.message != kMsgRequest || !m.data) continue;
    ++tx_count_;
    int rc;
    if (const auto* write = PreparedWrite::Of(m.data.get())) {
      rc = RunWrite(write->sql, write->params, false, nullptr);
    } else {
      ProtoValue& request = m.data->value;
      rc = RunRequest(request, false);
      if (notify) request["result"] = rc;
    }
    if (rc == 0) {
      tx_done_.push_back(m.data);
    } else if (tx_open_ && !oper_.InTransaction()) {
      QXLOG(kLogError, kUnit, L"transaction rolled back by %d; running %u statements again", rc,
              static_cast<unsigned>(tx_done_.size()));
      tx_open_ = oper_.Begin();
      for (const auto& done : tx_done_) {
        if (const auto* write = PreparedWrite::Of(done.get())) {
          RunWrite(write->sql, write->params, true, nullptr);
        } else {
          ProtoValue again = done->value;
          RunRequest(again, true);
        }
      }
    }
  }
  if (notify) {
    for (Msg& m : batch) {
      // A write read when it was posted (no target then) has nothing to tell.
      if (m.message == kMsgRequest && m.data && !PreparedWrite::Of(m.data.get()))
        notify->ParseQueryAndModify(m.data);
    }
  }
  // A writer often posts its requests in a burst: wait briefly for the next one before
  // committing, so that a burst shares a transaction. The wait sleeps: a post wakes it.
  WaitForMessages(std::chrono::microseconds(200));
  if (Pending() > 0 && tx_count_ < kMaxRequestsPerTransaction && MonotonicMs() - tx_started_ms_ < kMaxTransactionMs)
    return;
  CommitOpen();
}

void CSQLMgr::CommitOpen() {
  int commit_rc = 0;
  if (tx_open_ && !oper_.Commit()) {
    commit_rc = SQLITE_IOERR;
    QXLOG(kLogError, kUnit, L"commit of %u requests failed: %s", tx_count_, Wide(oper_.LastError().c_str()));
    oper_.Rollback();
  }
  unsigned count = tx_count_;
  tx_open_ = false;
  tx_count_ = 0;
  tx_done_.clear();
  ISQLNotify* notify = notify_.load();
  if (!notify || count == 0) return;
  CRefPtr<ProtoValueCount> info(new ProtoValueCount());
  info->value["count"] = count;
  info->value["result"] = commit_rc;
  notify->OnCommit(info);
}

void CSQLMgr::OnThreadEnd() {
  // Commits a group that OnMsgBatch left open. The worker id is cleared afterwards, so a
  // CommitAndClose from this last OnCommit is still refused.
  if (tx_open_ || tx_count_ > 0) CommitOpen();
  worker_id_.store(std::thread::id());
}
