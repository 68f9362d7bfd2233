#include "Config/ConfigDB.h"

#include <memory>

#include "BaseCore/CodeConversion.h"

// Built when the library is loaded: their constructors only set members.
ConfigDB g_GlobalConfigDB;
ConfigDB g_UserConfigDB;

namespace {

const wchar_t kCreateTable[] =
    L"CREATE TABLE IF NOT EXISTS ConfigData(section VARCHAR(50), key VARCHAR(50), value VARCHAR, "
    L"constraint UNQ_FileData_Index UNIQUE(section, key))";
const wchar_t kCacheSize[] = L"PRAGMA cache_size=-256";
// QueryAllData reads the columns by position, so this order must match its field numbers 0, 1 and
// 2.
const wchar_t kSelectAll[] = L"SELECT section, key, value FROM ConfigData";
const wchar_t kInsert[] = L"INSERT INTO ConfigData(section, key, value) VALUES(?,?,?)";
// The value comes first here, unlike in the INSERT; the callers of PostStatement must list their
// parameters in the order of the question marks.
const wchar_t kUpdate[] = L"UPDATE ConfigData SET value=? WHERE section=? AND key=?";
const wchar_t kDelete[] = L"DELETE FROM ConfigData WHERE section=? AND key=?";

// Names in the cache: the UTF-8 form of the wide section and key.
std::string Name(const std::wstring& text) { return CodeConversion::t2utf8(text); }

}  // namespace

const RecordText* ConfigDB::Find(const Store& store, const std::wstring& section, const std::wstring& key) {
  auto sec = store.find(Name(section));
  if (sec == store.end()) return nullptr;
  auto value = sec->second.find(Name(key));
  return value == sec->second.end() ? nullptr : &value->second;
}

ConfigDB::ConfigDB() = default;

// Closing here, in the destructor's body, happens while the members still exist; the manager was
// given this object as its notify target.
ConfigDB::~ConfigDB() { sql_mgr_.CommitAndClose(); }

bool ConfigDB::Load(const std::wstring& path) {
  sql_mgr_.CommitAndClose();
  db_path_ = path;
  if (!sql_mgr_.GetSQLOper()->Load(path, true, 1)) return false;
  sql_mgr_.GetSQLOper()->ExcuteModify(kCreateTable);
  // Reads answer from the store's own cache: SQLite's page cache serves only the statements of
  // the SQL thread, whose pages the system's file cache holds as well. 256 KiB, not 2 MiB.
  sql_mgr_.GetSQLOper()->ExcuteModify(kCacheSize);
  cache_.clear();
  QueryAllData();
  sql_mgr_.SetNotify(this);
  if (!sql_mgr_.IsRunning()) sql_mgr_.Start();
  return true;
}

bool ConfigDB::Start() {
  // The notify target is set even when the thread runs already and the result is false.
  sql_mgr_.SetNotify(this);
  if (sql_mgr_.IsRunning()) return false;
  return sql_mgr_.Start();
}

bool ConfigDB::Close() {
  sql_mgr_.CommitAndClose();
  return true;
}

void ConfigDB::QueryAllData() {
  std::unique_ptr<CSQLite3Result> rows(sql_mgr_.GetSQLOper()->ExcuteQuery(kSelectAll, L""));
  if (!rows) return;
  while (!rows->m_bEof) {
    const std::wstring section = rows->getStringField(0, L"");
    const std::wstring key = rows->getStringField(1, L"");
    // A later row of the same section and key overwrites an earlier one.
    cache_[Name(section)][Name(key)] = rows->getStringField(2, L"");
    rows->nextRow();
  }
}

// Packs the statement and its parameters, in binding order, into one request for the SQL thread.
// The pointers are read only during this call, so the caller's strings need not outlive it.
bool ConfigDB::PostStatement(const wchar_t* sql, std::initializer_list<const std::wstring*> params) {
  ProtoValue request;
  request["strSql"] = ProtoValue(sql);
  // |list| refers into |request|, so it has to be complete before the request is moved into the
  // holder below.
  ProtoValue& list = request["params"];
  list = ProtoValue(ProtoValue::arrayValue);
  for (const std::wstring* p : params) list.append(ProtoValue(*p));
  request["callType"] = ProtoValue(0u);
  CRefPtr<ProtoValueCount> holder(new ProtoValueCount(std::move(request)));
  return sql_mgr_.PostMsg(CSQLMgr::kMsgRequest, 0, 0, holder);
}

bool ConfigDB::InsertValueToDB(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  return PostStatement(kInsert, {&section, &key, &value});
}

bool ConfigDB::SetValueToDB(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  return PostStatement(kUpdate, {&value, &section, &key});
}

bool ConfigDB::DelValueFromDB(const std::wstring& section, const std::wstring& key) {
  return PostStatement(kDelete, {&section, &key});
}

bool ConfigDB::SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  bool queued;
  if (const RecordText* cached = Find(cache_, section, key)) {
    if (*cached == value) return false;
    queued = SetValueToDB(section, key, value);
  } else {
    queued = InsertValueToDB(section, key, value);
  }
  if (!queued) return false;
  cache_[Name(section)][Name(key)] = value;
  return true;
}

bool ConfigDB::SetValue(const std::wstring& section, const std::wstring& key, const wchar_t* value) {
  // A null becomes an empty stored text, which the number and bool getters later treat as no
  // value.
  return SetValue(section, key, std::wstring(value ? value : L""));
}

bool ConfigDB::SetValue(const std::wstring& section, const std::wstring& key, int value) {
  return SetValue(section, key, CodeConversion::i2t(value));
}

bool ConfigDB::SetValue(const std::wstring& section, const std::wstring& key, unsigned int value) {
  return SetValue(section, key, CodeConversion::u2t(value));
}

bool ConfigDB::SetValue(const std::wstring& section, const std::wstring& key, long long value) {
  return SetValue(section, key, CodeConversion::i642t(value));
}

bool ConfigDB::SetValue(const std::wstring& section, const std::wstring& key, bool value) {
  return SetValue(section, key, std::wstring(value ? L"1" : L"0"));
}

std::wstring ConfigDB::GetStringValue(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue) {
  if (const RecordText* cached = Find(cache_, section, key)) return cached->wide();
  std::wstring def = GetDefStringValue(section, key);
  if (!def.empty()) return def;
  return defaultValue;
}

int ConfigDB::GetIntValue(const std::wstring& section, const std::wstring& key, int defaultValue) {
  // Going through 64 bits keeps the bits of large unsigned values: 4294967295 stored by the
  // unsigned setter comes back as -1, which converts back to 4294967295.
  const long long v = GetInt64Value(section, key, static_cast<long long>(defaultValue));
  return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(v)));
}

long long ConfigDB::GetInt64Value(const std::wstring& section, const std::wstring& key, long long defaultValue) {
  // The empty default passed here makes a missing value recognisable. A default from SetDefValue
  // is still found first and wins over |defaultValue|.
  const std::wstring text = GetStringValue(section, key, L"");
  if (text.empty()) return defaultValue;
  return CodeConversion::t2i64(text);
}

bool ConfigDB::GetBoolValue(const std::wstring& section, const std::wstring& key, bool defaultValue) {
  const std::wstring text = GetStringValue(section, key, L"");
  if (text.empty()) return defaultValue;
  // The comparison is with the text, not a number, so "00" and "false" both give true.
  return text != L"0";
}

bool ConfigDB::HasConfig(const std::wstring& section, const std::wstring& key) {
  return Find(cache_, section, key) != nullptr;
}

bool ConfigDB::DelValue(const std::wstring& section, const std::wstring& key) {
  if (!HasConfig(section, key)) return false;
  if (!DelValueFromDB(section, key)) return false;
  // The section's object stays, possibly empty.
  cache_[Name(section)].erase(Name(key));
  return true;
}

void ConfigDB::SetMultiValue(const std::wstring& section, const std::wstring& key,
                             const std::list<std::wstring>& values, const std::wstring& separator) {
  std::wstring joined;
  // {"a", "b"} with ";" becomes "a;b;". Elements are not escaped: one that contains the separator
  // comes back from GetMultiValue in pieces, and an empty one does not come back.
  for (const std::wstring& v : values) {
    joined += v;
    joined += separator;
  }
  SetValue(section, key, joined);
}

void ConfigDB::GetMultiValue(const std::wstring& section, const std::wstring& key, std::list<std::wstring>& values,
                             const std::wstring& separator) {
  const std::wstring text = GetStringValue(section, key, L"");
  // An empty separator would match at |start| without moving it on, and the loop below would never
  // end; the whole text is taken as one piece instead.
  if (separator.empty()) {
    if (!text.empty()) values.push_back(text);
    return;
  }
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::wstring::npos; at = text.find(separator, start)) {
    // For "a;;b" the first match gives "a", the second stands at |start| and adds nothing, and "b"
    // is picked up after the loop as the tail.
    if (at > start) values.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (start < text.size()) values.push_back(text.substr(start));
}

bool ConfigDB::SetDefValue(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  defaults_[Name(section)][Name(key)] = value;
  return true;
}

bool ConfigDB::SetDefValue(const std::wstring& section, const std::wstring& key, const wchar_t* value) {
  // A null gives an empty default, which GetStringValue treats like having none.
  return SetDefValue(section, key, std::wstring(value ? value : L""));
}

bool ConfigDB::SetDefValue(const std::wstring& section, const std::wstring& key, int value) {
  return SetDefValue(section, key, CodeConversion::i2t(value));
}

bool ConfigDB::SetDefValue(const std::wstring& section, const std::wstring& key, long long value) {
  return SetDefValue(section, key, CodeConversion::i642t(value));
}

bool ConfigDB::SetDefValue(const std::wstring& section, const std::wstring& key, bool value) {
  // The same "1" and "0" as SetValue writes, so GetBoolValue reads defaults and stored values
  // alike.
  return SetDefValue(section, key, std::wstring(value ? L"1" : L"0"));
}

std::wstring ConfigDB::GetDefStringValue(const std::wstring& section, const std::wstring& key) {
  if (const RecordText* def = Find(defaults_, section, key)) return def->wide();
  return L"";
}

void ConfigDB::OnLoad(const CRefPtr<ProtoValueCount>&) {}
void ConfigDB::OnQuery(const CRefPtr<ProtoValueCount>&) {}
void ConfigDB::OnModify(const CRefPtr<ProtoValueCount>&) {}
void ConfigDB::OnCommit(const CRefPtr<ProtoValueCount>&) {}
void ConfigDB::ParseQuery(const CRefPtr<ProtoValueCount>&, int) {}
void ConfigDB::OnClose(const CRefPtr<ProtoValueCount>&) {}
