/*
 * Packs a host lookup into a DnsRequest for the shared network thread and returns without waiting
 * for the answer; the timeout is read once per call, so a later change affects only later lookups.
 */
#include "QXCommonLib/NetToolThread.h"

#include "NetLoop.h"

CNetToolThread::CNetToolThread() : timeout_ms_(5000) {}
CNetToolThread::~CNetToolThread() = default;

bool CNetToolThread::StartDNSResolve(void* context, const std::string& host, const std::string& servers,
                                     DnsResolveCallback completion) {
  if (!completion) return false;
  qxnet::NetLoop* loop = qxnet::NetLoop::Get();
  if (!loop) return false;
  qxnet::DnsRequest r;
  r.context = context;
  r.host = host;
  r.servers = servers;
  r.completion = completion;
  r.timeout_ms = timeout_ms_.load();
  return loop->StartDns(r);
}

// Zero and negative values are stored as 1 ms.
void CNetToolThread::SetTimeoutMs(int ms) { timeout_ms_.store(ms > 0 ? ms : 1); }
int CNetToolThread::TimeoutMs() const { return timeout_ms_.load(); }
