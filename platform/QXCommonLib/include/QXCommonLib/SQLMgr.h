// SQLite access: CSQLOper (one open database), CSQLite3Result (the rows of a query), CSQLMgr (a
// worker thread that runs queued statements) and ISQLNotify (what the worker tells its owner).
//
// Requests. A request is a CRefPtr<ProtoValueCount> whose value is an object:
//   "strSql"    the statement text (wide), with "?" placeholders;
//   "params"    an array of texts bound to the placeholders in order (never spliced into the text);
//   "callType"  0 a write (INSERT, UPDATE, DELETE, ...), 1 a query, 2 a query of one table.
// It is posted with CSQLMgr::PostMsg(5, 0, 0, request). The worker runs the requests in the order
// they were queued. Requests waiting together are committed in one transaction, which stays open
// while more requests are waiting (at most 20,000 requests or 200 ms). After a request
// ran the worker adds to its value "result" (0, or the SQLite error code), for writes "changes"
// (rows changed) and for queries "rows" (an array of rows, each an array of wide texts, a null
// column as ""), and then calls the notification target's ParseQueryAndModify with it. A
// statement that fails is logged with its error and does not stop the queue: the other
// statements of its transaction are kept.
//
// The journal is WAL with synchronous NORMAL: a committed transaction survives the death of the
// process at any moment; a database left by a killed writer opens and holds the transactions
// committed before the kill, which are a prefix of the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BaseCore/Lock.h"
#include "BaseCore/ProtoValue.h"
#include "BaseCore/Thread.h"

struct sqlite3;

// The rows of one query, read whole when the query ran (so it stays valid after the database
// closed). The caller deletes it. No virtual members: the end-of-rows flag is the object's first
// bytes.
class CSQLite3Result {
 public:
  // End of rows: true when there is no current row. Read directly by callers.
  bool m_bEof;

  CSQLite3Result();
  ~CSQLite3Result();

  // Moves to the next row; false (and eof) after the last one.
  bool nextRow();
  bool eof() const { return m_bEof; }
  int numFields() const { return static_cast<int>(columns_.size()); }
  // The current row's column as text (UTF-8 stored text read as wide); |def| for a null column,
  // a column out of range, or no current row.
  std::wstring getStringField(int column, const std::wstring& def = L"") const;
  std::string getStringFieldUtf8(int column, const std::string& def = "") const;
  bool fieldIsNull(int column) const;
  std::wstring fieldName(int column) const;
  size_t rowCount() const { return rows_.size(); }

 private:
  friend class CSQLOper;
  struct Cell {
    bool null = true;
    std::string text;
  };
  std::vector<std::string> columns_;
  std::vector<std::vector<Cell>> rows_;
  size_t current_ = 0;
};

// One database connection. Every member may be called from any thread: calls are serialised
// on an internal lock (the manager's worker and a synchronous caller may share one operator).
class CSQLOper {
 public:
  CSQLOper();
  ~CSQLOper();
  CSQLOper(const CSQLOper&) = delete;
  CSQLOper& operator=(const CSQLOper&) = delete;

  // Opens |path| (a Windows-form or native path). With |create|, a missing file and its missing
  // folders are made. |mode| 1 opens for reading and writing, 0 read-only. A database already
  // open is closed first. False, with a log line, when it cannot be opened.
  bool Load(const std::wstring& path, bool create, int mode);
  void Close();
  bool IsOpen() const;

  // Runs one statement (or several separated by ";") without parameters.
  bool ExcuteModify(const std::wstring& sql);
  // Runs one statement with |params| bound as texts, in order. |changes| receives the rows
  // changed. Answers the SQLite result code (0 on success).
  int ExcuteModifyBound(const std::wstring& sql, const std::vector<std::wstring>& params, int* changes = nullptr);
  // The same with UTF-8 texts.
  int ExcuteModifyBoundUtf8(const std::string& sql, const std::vector<std::string>& params, int* changes = nullptr);
  // Runs a query; |tag| only names it in log lines. Null on failure (logged). The caller deletes
  // the result.
  CSQLite3Result* ExcuteQuery(const std::wstring& sql, const std::wstring& tag = L"");
  // The same with bound parameters; |rc| receives the SQLite result code.
  CSQLite3Result* ExcuteQueryBound(const std::wstring& sql, const std::vector<std::wstring>& params,
                                   int* rc = nullptr);
  CSQLite3Result* ExcuteQueryBoundUtf8(const std::string& sql, const std::vector<std::string>& params,
                                       int* rc = nullptr);

  // Transactions for the manager's batches.
  bool Begin();
  bool Commit();
  bool Rollback();
  // True when a transaction is open on the connection.
  bool InTransaction() const;

  // The native path of the open database (empty when closed).
  std::string NativePath() const;
  // The message of the connection's last error.
  std::string LastError() const;

 private:
  // A statement for |sql|: from the cache of bound statements (|cached| true; hand it back with
  // Done) or freshly prepared. Returns the SQLite result code.
  int Prepare(const std::string& sql, struct sqlite3_stmt** stmt, bool* cached) QX_REQUIRES(mu_);
  void Done(struct sqlite3_stmt* stmt, bool cached);
  void DropCache() QX_REQUIRES(mu_);

  // Re-entrant: Load closes the database it replaces while it holds the lock.
  mutable Mutex mu_;
  sqlite3* db_ QX_GUARDED_BY(mu_) = nullptr;
  std::string native_path_ QX_GUARDED_BY(mu_);
  // Prepared statements by text, so that a queue of the same few statements compiles each once.
  std::map<std::string, struct sqlite3_stmt*> cache_ QX_GUARDED_BY(mu_);
};

// What the manager tells its notification target. All calls run on the manager's worker thread.
class ISQLNotify {
 public:
  virtual ~ISQLNotify() = default;
  // The worker started on an open database: {"path"}.
  virtual void OnLoad(const CRefPtr<ProtoValueCount>& info) = 0;
  // A query request ran (callType 1 or 2), with its "rows" and "result".
  virtual void OnQuery(const CRefPtr<ProtoValueCount>& request) = 0;
  // A write request ran (callType 0), with its "result" and "changes".
  virtual void OnModify(const CRefPtr<ProtoValueCount>& request) = 0;
  // A transaction ended: {"count": requests in it, "result": 0 or the SQLite error code}.
  virtual void OnCommit(const CRefPtr<ProtoValueCount>& info) = 0;
  // Called for a query request with its row count, before OnQuery.
  virtual void ParseQuery(const CRefPtr<ProtoValueCount>& request, int rows) = 0;
  // The database was closed by CommitAndClose: {"path"}.
  virtual void OnClose(const CRefPtr<ProtoValueCount>& info) = 0;

  // Called by the worker for every request that ran. The default hands a write to ParseModify,
  // a query of one table to OnQueryTargetSingleTable, any other query to ParseQuery and OnQuery.
  virtual void ParseQueryAndModify(const CRefPtr<ProtoValueCount>& request);
  // The default calls OnModify.
  virtual void ParseModify(const CRefPtr<ProtoValueCount>& request);
  // The default calls ParseQuery and OnQuery.
  virtual void OnQueryTargetSingleTable(const CRefPtr<ProtoValueCount>& request);
};

// The SQL manager: owns an operator and a worker thread that runs posted requests.
class CSQLMgr : public CMsgProcessor {
 public:
  // The message number of a request.
  static constexpr unsigned int kMsgRequest = 5;

  CSQLMgr();
  // Runs CommitAndClose.
  ~CSQLMgr() override;
  // Starts the worker. False when it runs already, when no database is open, or when the thread
  // cannot be made.
  virtual bool Start();
  // Runs every request queued so far, commits, stops the worker and closes the database. A write
  // queued before the call is on disk when it returns. Safe when nothing is open or running.
  // Requests posted while it runs are refused (PostMsg answers false). Not from the manager's own
  // thread (a notification): refused there with a log line.
  void CommitAndClose();

  // Queues a message like CMsgProcessor::PostMsg. A write request (callType 0) posted to a
  // manager without a notification target is read here, on the caller's thread, and travels to
  // the worker as its statement text and parameters in UTF-8: the worker then spends its time in
  // SQLite, and the request itself is released by its owner. Such a request gets no "result" or
  // "changes" (nobody is told of it); a later change to the posted request does not affect it.
  // Queries and requests to a manager with a notification target run from the request itself.
  bool PostMsg(unsigned int message, uintptr_t wparam, intptr_t lparam, CRefPtr<ProtoValueCount> data);

  // The operator on the manager's database; open it with Load before Start.
  CSQLOper& Oper() { return oper_; }
  CSQLOper* GetSQLOper() { return &oper_; }
  // The notification target (may be null). Set it before Start.
  void SetNotify(ISQLNotify* notify) { notify_.store(notify); }
  ISQLNotify* GetNotify() const { return notify_.load(); }

  // The fault seam of the tests reaches the worker through CSQLMgrTesting (SQLMgrTesting.h).
  friend class CSQLMgrTesting;

 protected:
  void OnMsgBatch(std::vector<Msg>& batch) override;
  void OnThreadStart() override;
  void OnThreadEnd() override;

 private:
  // A write request read on the caller's thread (see PostMsg).
  struct PreparedWrite;

  // Runs one request; answers the SQLite result code. A replay (after SQLite rolled a batch
  // back) does not count for the fault seam.
  int RunRequest(ProtoValue& request, bool replay);
  // Runs a write whose statement and parameters are ready; |changes| may be null.
  int RunWrite(const std::string& sql, const std::vector<std::string>& params, bool replay, int* changes);
  // The fault seam: the result code of a statement that is to fail, else 0.
  int InjectFault(const std::string& sql, bool replay);
  // The UTF-8 form of a request's statement text (worker thread only).
  const std::string& Utf8Sql(const ProtoValue& text);

  // Commits the open transaction and tells the notification target.
  void CommitOpen();

  CSQLOper oper_;
  std::atomic<ISQLNotify*> notify_{nullptr};
  // The open transaction; worker thread only.
  bool tx_open_ = false;
  unsigned tx_count_ = 0;
  uint64_t tx_started_ms_ = 0;
  std::vector<CRefPtr<ProtoValueCount>> tx_done_;
  std::map<std::wstring, std::string, std::less<>> sql_texts_;
  std::string scratch_sql_;
  std::atomic<uint64_t> fail_countdown_{0};
  std::atomic<bool> fail_rolls_back_{false};  // the failing statement also ends the transaction
  std::atomic<std::thread::id> worker_id_{};
  std::mutex close_mu_;
};
