// ConfigDB: a persistent section/key store of text values in one SQLite table, mirrored in memory.
//
// Reads answer from the in-memory cache and never touch the database. Writes change the cache at
// once and are queued to the SQL manager, whose thread runs the statements later, in the order
// they were queued; every value reaches SQLite as a bound parameter. Nothing comes back from that
// thread: a statement that fails there leaves the cache ahead of the table until the next Load.
//
// Two stores are exported: g_GlobalConfigDB (meant for CRKPathMgr::GetGlobalConfigDBPath()) and
// g_UserConfigDB (a path the host chooses). They are plain globals: built when the library is
// loaded (doing nothing but setting members) and closed when it is unloaded, so a write queued
// before then is on disk afterwards.
//
// The cache holds a value as UTF-8 (RecordText): the form the table holds it in, so a value reads
// back from the cache as it would from the table after the next Load.
//
// No lock: calls on one store must come from one thread at a time (the host's).
#pragma once

#include <initializer_list>
#include <list>
#include <string>
#include <unordered_map>

#include "BaseCore/ProtoValue.h"
#include "Config/RecordText.h"
#include "QXCommonLib/SQLMgr.h"

class ConfigDB : public ISQLNotify {
 public:
  ConfigDB();
  ~ConfigDB() override;
  ConfigDB(const ConfigDB&) = delete;
  ConfigDB& operator=(const ConfigDB&) = delete;

  // Opens the database at |path| (creating it and its folder), creates the table when missing,
  // refills the cache from it and starts the SQL thread. False when the database cannot be
  // opened; the cache then keeps what it held.
  bool Load(const std::wstring& path);
  // Points the SQL manager at this store and starts its thread when it is not running: the
  // start's result. False when the thread runs already.
  bool Start();
  // Runs every queued statement, commits and closes the database. Always true.
  bool Close();

  // True when the value was new or changed and its statement was queued. The same value again
  // gives false and queues nothing; a write that cannot be queued gives false and leaves the
  // cache as it was. Typed values are stored in decimal, bool as "1" or "0".
  bool SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  // A C string stays text (it would otherwise pick the bool form).
  bool SetValue(const std::wstring& section, const std::wstring& key, const wchar_t* value);
  bool SetValue(const std::wstring& section, const std::wstring& key, int value);
  bool SetValue(const std::wstring& section, const std::wstring& key, unsigned int value);
  bool SetValue(const std::wstring& section, const std::wstring& key, long long value);
  bool SetValue(const std::wstring& section, const std::wstring& key, bool value);

  // The stored value; else the default set with SetDefValue when not empty; else |defaultValue|.
  std::wstring GetStringValue(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue);
  // GetInt64Value cut to 32 bits.
  int GetIntValue(const std::wstring& section, const std::wstring& key, int defaultValue);
  // |defaultValue| when there is no text; else the text's leading decimal number (0 without one).
  long long GetInt64Value(const std::wstring& section, const std::wstring& key, long long defaultValue);
  // |defaultValue| when there is no text; else false only for exactly "0".
  bool GetBoolValue(const std::wstring& section, const std::wstring& key, bool defaultValue);
  // Whether a value is stored (defaults do not count).
  bool HasConfig(const std::wstring& section, const std::wstring& key);
  // True when a stored value was removed (its DELETE queued).
  bool DelValue(const std::wstring& section, const std::wstring& key);

  // Stores every element followed by |separator| as one text ("" for an empty list).
  void SetMultiValue(const std::wstring& section, const std::wstring& key, const std::list<std::wstring>& values,
                     const std::wstring& separator);
  // Appends the non-empty pieces of the value between separators to |values| (not emptied first).
  void GetMultiValue(const std::wstring& section, const std::wstring& key, std::list<std::wstring>& values,
                     const std::wstring& separator);

  // Defaults live in memory only and survive Load and Close. Always true.
  bool SetDefValue(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  bool SetDefValue(const std::wstring& section, const std::wstring& key, const wchar_t* value);
  bool SetDefValue(const std::wstring& section, const std::wstring& key, int value);
  bool SetDefValue(const std::wstring& section, const std::wstring& key, long long value);
  bool SetDefValue(const std::wstring& section, const std::wstring& key, bool value);
  // The default, "" when none.
  std::wstring GetDefStringValue(const std::wstring& section, const std::wstring& key);

  // Queue one statement; true when queued. The cache is not touched.
  bool InsertValueToDB(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  bool SetValueToDB(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  bool DelValueFromDB(const std::wstring& section, const std::wstring& key);

  // The SQL thread's results are not used by the store.
  void OnLoad(const CRefPtr<ProtoValueCount>& info) override;
  void OnQuery(const CRefPtr<ProtoValueCount>& request) override;
  void OnModify(const CRefPtr<ProtoValueCount>& request) override;
  void OnCommit(const CRefPtr<ProtoValueCount>& info) override;
  void ParseQuery(const CRefPtr<ProtoValueCount>& request, int rows) override;
  void OnClose(const CRefPtr<ProtoValueCount>& info) override;

  const std::wstring& DatabasePath() const { return db_path_; }

 protected:
  // Refills the cache from the table, on the calling thread.
  void QueryAllData();

 private:
  // {section: {key: text}}, the names in UTF-8.
  using Store = std::unordered_map<std::string, std::unordered_map<std::string, RecordText>>;
  static const RecordText* Find(const Store& store, const std::wstring& section, const std::wstring& key);

  bool PostStatement(const wchar_t* sql, std::initializer_list<const std::wstring*> params);

  CSQLMgr sql_mgr_;
  std::wstring db_path_;
  Store cache_;
  Store defaults_;  // never stored
};

extern ConfigDB g_GlobalConfigDB;
extern ConfigDB g_UserConfigDB;
