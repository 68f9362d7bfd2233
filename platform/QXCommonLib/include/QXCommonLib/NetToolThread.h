// CNetToolThread: name resolution through chosen name servers, on the common library's network
// thread (the same thread that runs every HTTP transfer), over c-ares.
//
//   CSingleton<CNetToolThread>::Instance().StartDNSResolve(context, "host.example", "10.0.0.53;10.0.0.54:5353",
//                                                         completion);
//
// Only the given name servers are asked (no hosts file, no search domains, no system resolver
// configuration). The completion runs on the network thread exactly once per accepted request:
//   code 0       ip_list holds the A records joined by ";" in the order of the answer, and
//                addresses the same records as wide texts;
//   code nonzero a c-ares status (ARES_ENODATA 1 for an answer without A records, ARES_ENOTFOUND
//                4, ARES_ETIMEOUT 12 when no server answered within the time-out, ARES_EBADSTR
//                17 for a server list that cannot be read, ...); ip_list and addresses are empty.
// |domain| is the host as given. The completion must not block; it may post to another thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

typedef void (*DnsResolveCallback)(int code, void* context, const std::string& domain, const std::string& ip_list,
                                   const std::vector<std::wstring>& addresses);

class CNetToolThread {
 public:
  CNetToolThread();
  ~CNetToolThread();
  CNetToolThread(const CNetToolThread&) = delete;
  CNetToolThread& operator=(const CNetToolThread&) = delete;

  // Any thread. |servers|: ";"-separated "ip" or "ip:port" ("[v6]:port" for IPv6 with a port).
  // Returns false (and never calls |completion|) only when |completion| is null or the network
  // thread cannot run; every other outcome, bad input included, reaches the completion.
  bool StartDNSResolve(void* context, const std::string& host, const std::string& servers,
                       DnsResolveCallback completion);

  // Time allowed for one resolution, all servers and retries included (default 5000 ms).
  void SetTimeoutMs(int ms);
  int TimeoutMs() const;

 private:
  std::atomic<int> timeout_ms_;
};
