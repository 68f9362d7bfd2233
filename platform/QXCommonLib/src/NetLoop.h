// The common library's one network thread: libcurl's multi interface for every HTTP transfer and
// c-ares for name resolution, driven by one poll loop. Internal to the library.
//
// Work reaches the thread as commands (Submit, any thread). Everything in HttpJob below the
// "network thread" line and every DnsJob belong to the network thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QXCommonLib/NetToolThread.h"
#include "winport/Sync.h"

typedef void CURLM;
typedef void CURL;
struct curl_slist;

namespace winport {
class LoopPoster;
}

namespace qxnet {

// The trimmed, non-empty pieces of |text| between |sep| characters (address and server lists).
std::vector<std::string> SplitText(const std::string& text, char sep);

struct HttpOwnerToken;

struct HttpJob {
  // Set by the owner before the job is submitted; read-only afterwards.
  std::vector<std::string> addresses;  // the request's address, then the fail-over addresses
  std::vector<std::string> ips;        // server addresses for the connect override
  long connect_timeout_ms = 10000;
  long stall_timeout_ms = 30000;
  long total_timeout_ms = 300000;
  uint64_t max_body_bytes = 64ull << 20;
  long max_redirects = 5;
  std::string ca_file;
  std::shared_ptr<winport::LoopPoster> poster;
  std::weak_ptr<HttpOwnerToken> token;
  uint64_t generation = 0;

  // Any thread: the owner gave up; nothing is delivered.
  std::atomic<bool> cancelled{false};

  // The result, written by the network thread before it posts the job back to the owner.
  int error_type = 0;
  int error_code = 0;
  std::string body;
  std::string headers;
  std::string url;
  std::string ip;
  int64_t expected_bytes = -1;

  // ---- network thread ----
  size_t address_index = 0;
  int ip_index = -1;  // -1: the normal attempt of the current address
  CURL* easy = nullptr;
  curl_slist* connect_to = nullptr;
  uint64_t last_activity_ms = 0;
  bool over_bound = false;
  bool stalled = false;
};

// Who receives a job's result on the owner thread; cleared when the request object goes away.
struct HttpOwnerToken {
  class CHttpBase* self = nullptr;
  uint64_t generation = 0;
  // Owner thread: hands the result to the request object (defined with CHttpBase).
  void Deliver(const std::shared_ptr<HttpJob>& job);
};

struct DnsRequest {
  void* context = nullptr;
  std::string host;
  std::string servers;  // as given: ";"-separated
  DnsResolveCallback completion = nullptr;
  int timeout_ms = 5000;
};

class NetLoop {
 public:
  // The loop, started on first use. Lives until the process ends (transfers of static objects
  // may still be cancelled during exit). Null when the thread cannot be made.
  static NetLoop* Get();

  bool StartHttp(const std::shared_ptr<HttpJob>& job);
  void CancelHttp(const std::shared_ptr<HttpJob>& job);
  bool StartDns(const DnsRequest& request);

  // Milliseconds of a monotonic clock (real time: transfers wait on real sockets).
  static uint64_t NowMs();

 private:
  NetLoop();
  bool Submit(std::function<void()> command);
  void Run();

  struct State;
  std::unique_ptr<State> s_;
  winport::Mutex mu_;
  std::vector<std::function<void()>> commands_ QX_GUARDED_BY(mu_);
  std::atomic<bool> has_commands_{false};
  std::thread thread_;
};

}  // namespace qxnet
