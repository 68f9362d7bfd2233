#include "QXCommonLib/SQLMgr.h"

CSQLite3Result::CSQLite3Result() : m_bEof(true) {}
CSQLite3Result::~CSQLite3Result() = default;
bool CSQLite3Result::nextRow() { return false; }
std::wstring CSQLite3Result::getStringField(int, const std::wstring& def) const { return def; }
std::string CSQLite3Result::getStringFieldUtf8(int, const std::string& def) const { return def; }
bool CSQLite3Result::fieldIsNull(int) const { return true; }
std::wstring CSQLite3Result::fieldName(int) const { return L""; }

CSQLOper::CSQLOper() = default;
CSQLOper::~CSQLOper() = default;
bool CSQLOper::Load(const std::wstring&, bool, int) { return false; }
void CSQLOper::Close() {}
bool CSQLOper::IsOpen() const { return false; }
bool CSQLOper::ExcuteModify(const std::wstring&) { return false; }
int CSQLOper::ExcuteModifyBound(const std::wstring&, const std::vector<std::wstring>&, int*) { return 1; }
CSQLite3Result* CSQLOper::ExcuteQuery(const std::wstring&, const std::wstring&) { return nullptr; }
CSQLite3Result* CSQLOper::ExcuteQueryBound(const std::wstring&, const std::vector<std::wstring>&, int*) {
  return nullptr;
}
bool CSQLOper::Begin() { return false; }
bool CSQLOper::Commit() { return false; }
bool CSQLOper::Rollback() { return false; }
bool CSQLOper::InTransaction() const { return false; }
std::string CSQLOper::NativePath() const { return ""; }
std::string CSQLOper::LastError() const { return ""; }

void ISQLNotify::ParseQueryAndModify(const CRefPtr<ProtoValueCount>& request) { ParseModify(request); }
void ISQLNotify::ParseModify(const CRefPtr<ProtoValueCount>& request) { OnModify(request); }
void ISQLNotify::OnQueryTargetSingleTable(const CRefPtr<ProtoValueCount>& request) { OnQuery(request); }

CSQLMgr::CSQLMgr() = default;
CSQLMgr::~CSQLMgr() { Stop(); }
bool CSQLMgr::Start() { return false; }
void CSQLMgr::CommitAndClose() {}
void CSQLMgr::FailNthStatementForTest(uint64_t n) { fail_countdown_.store(n); }
void CSQLMgr::OnMsgBatch(std::vector<Msg>&) {}
void CSQLMgr::OnThreadStart() {}
int CSQLMgr::RunRequest(ProtoValue&) { return 1; }
