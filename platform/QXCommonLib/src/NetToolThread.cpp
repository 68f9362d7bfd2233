#include "QXCommonLib/NetToolThread.h"

CNetToolThread::CNetToolThread() : timeout_ms_(5000) {}
CNetToolThread::~CNetToolThread() = default;
bool CNetToolThread::StartDNSResolve(void*, const std::string&, const std::string&, DnsResolveCallback) {
  return false;
}
void CNetToolThread::SetTimeoutMs(int ms) { timeout_ms_.store(ms); }
int CNetToolThread::TimeoutMs() const { return timeout_ms_.load(); }
