#include "QXCommonLib/HttpCommand.h"

CHttpBase::CHttpBase() = default;
CHttpBase::~CHttpBase() = default;
std::string CHttpBase::GetUrl() const { return url_; }
void CHttpBase::SetIp(const std::string& ip_text) { ip_text_ = ip_text; }
bool CHttpBase::CheckStart() { return !attempts_.empty(); }
bool CHttpBase::Build() { return false; }
bool CHttpBase::Start() { return false; }
void CHttpBase::Stop() {}
void CHttpBase::Done(int, int) {}
ProtoValue CHttpBase::GetLogInfo() const {
  ProtoValue v;
  v["url"] = log_url_;
  v["ip"] = log_ip_;
  return v;
}
bool CHttpBase::IsRunning() const { return false; }
void CHttpBase::SetConnectTimeoutMs(long ms) { connect_timeout_ms_ = ms; }
void CHttpBase::SetStallTimeoutMs(long ms) { stall_timeout_ms_ = ms; }
void CHttpBase::SetTotalTimeoutMs(long ms) { total_timeout_ms_ = ms; }
void CHttpBase::SetMaxBodyBytes(uint64_t bytes) { max_body_bytes_ = bytes; }
void CHttpBase::SetMaxRedirects(long hops) { max_redirects_ = hops; }
void CHttpBase::SetCaFile(const std::string& path) { ca_file_ = path; }

CHttpCommand::CHttpCommand() = default;
CHttpCommand::~CHttpCommand() = default;
bool CHttpCommand::HttpGet(const std::string&, HttpCallback, void*, bool) { return false; }
bool CHttpCommand::HttpGet(const std::wstring&, HttpCallback, void*, bool) { return false; }
bool CHttpCommand::HttpGetEx(const std::string&, HttpCallback, void*, const std::string&, bool, const std::string&) {
  return false;
}
bool CHttpCommand::HttpGetEx(const std::wstring&, HttpCallback, void*, const std::wstring&, bool,
                             const std::wstring&) {
  return false;
}
void CHttpCommand::Done(int, int) {}
