// CHttpCommand: an asynchronous HTTP GET with address fail-over, over libcurl.
//
// Threads. A request object belongs to the thread that starts it (the "owner"); every member is
// called on that thread. The transfer itself runs on the common library's one network thread
// (curl's multi interface, shared by every request of the process). When the request ends, its
// result is posted to the owner's winport::MessageLoop and the callback runs there, once, while
// the owner pumps its loop. Stop(), a new HttpGet and the destructor cancel: a result that was
// already on its way is dropped, so the callback never runs after any of them.
//
// Fail-over. A request tries its address first. With the fail-over switch on, it then tries every
// further address of the ";"-separated address list in order, each address once (the request's
// own address is not tried twice). For each address, when an ip text (";"-separated server
// addresses) is given and the normal attempt fails to resolve or to connect, the same address is
// tried once at each listed server address, with the host name kept for the Host header and the
// certificate check (curl's connect-to override: unlike a resolve entry it stays with this one
// attempt and never reaches the name cache that other requests share).
// The first attempt that ends with a success status ends the request; otherwise the last
// attempt's error is the result. GetLogInfo() answers the address ("url") and the server address
// ("ip": the one connected to, or the last one tried; empty when none was reached, as for a
// file or a name that did not resolve) of the attempt that produced the result.
//
// Results given to the callback (errorType, errorCode):
//   (0, 0)              success: a 2xx status, or a file:// address that was read whole.
//   (1, curl code)      transport error, with curl's CURLcode, e.g. 6 host not resolved,
//                       7 connection refused, 28 time-out (connect time-out or a stalled
//                       transfer), 35/60 TLS or certificate failure, 37 file not readable,
//                       18 body cut short (connection dropped), 47 too many redirects,
//                       63 body larger than the bound, 1 address scheme not allowed.
//   (2, HTTP status)    the server answered with a final status outside 200..299 (400 and more,
//                       or a 3xx that was not followed).
// The body is the last attempt's body (an error page for type 2, empty or partial otherwise).
//
// Safety settings on by default: certificates and host names are checked, redirects are
// followed up to 5 hops and only to http/https, only http, https and file addresses are accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "winport/ThreadChecker.h"

namespace qxnet {
struct HttpJob;
struct HttpOwnerToken;
}  // namespace qxnet

// The completion of a request. |body| is the response body (narrow bytes).
typedef void (*HttpCallback)(void* context, const std::string& body, int errorType, int errorCode);
// The same completion taking the body over: it may keep it without a copy, so that a large answer
// is held once while the completion works on it.
typedef void (*HttpBodyCallback)(void* context, std::string&& body, int errorType, int errorCode);

// The request machinery: one GET with its attempt list, handed to the network thread.
class CHttpBase {
 public:
  CHttpBase();
  CHttpBase(const CHttpBase&) = delete;
  CHttpBase& operator=(const CHttpBase&) = delete;

  // The request's own address (the first one tried).
  virtual std::string GetUrl() const;
  // The ip text: ";"-separated server addresses to try for the host when it cannot be reached.
  virtual void SetIp(const std::string& ip_text);
  // True when Build made at least one attempt.
  virtual bool CheckStart();
  // Cancels a running transfer; no callback follows.
  virtual ~CHttpBase();
  // Makes the attempt list from the address, the address list, the switch and the ip text.
  virtual bool Build();
  // Hands the attempts to the network thread. False when nothing can be tried or the network
  // thread cannot run. The calling thread's message loop (made when missing) receives the
  // result; the callback runs when that thread pumps it.
  virtual bool Start();
  // Cancels: the transfer is abandoned and its result dropped. Safe when nothing runs.
  virtual void Stop();
  // Hooks for derived classes, all on the owner thread. OnPreAddToCurl and OnAddCurl run around
  // the hand-over in Start; OnRemoveCurl, RecvHeader (the final attempt's header lines),
  // AddCompleteSize (the body bytes), UpdateProgress (bytes expected, bytes received) and then
  // Done run when the result arrives.
  virtual void OnPreAddToCurl() {}
  virtual void OnAddCurl() {}
  virtual void OnRemoveCurl() {}
  virtual void Done(int errorType, int errorCode);
  virtual void RecvHeader(const std::string& headers) { (void)headers; }
  virtual void UpdateProgress(int64_t total, int64_t now) {
    (void)total;
    (void)now;
  }
  virtual void AddCompleteSize(uint64_t bytes) { (void)bytes; }

  // "url" and "ip" (narrow texts) of the attempt that produced the last result; both empty
  // before any result.
  ProtoValue GetLogInfo() const;
  // Whether a transfer is under way.
  bool IsRunning() const;

  // Limits of the next Start (defaults in brackets).
  void SetConnectTimeoutMs(long ms);     // [10000] per attempt, name resolution included
  // [30000, or the setting QX_HTTP_STALL_TIMEOUT_MS] no byte received for this long ends an attempt
  void SetStallTimeoutMs(long ms);
  void SetTotalTimeoutMs(long ms);       // [300000] per attempt
  void SetMaxBodyBytes(uint64_t bytes);  // [64 MiB] a longer body ends the attempt with 63
  void SetMaxRedirects(long hops);       // [5]
  // A CA bundle file to check servers against instead of the system's (tests).
  void SetCaFile(const std::string& path);

  // The one-byte fail-over switch: when set, the further addresses of the address list are
  // tried after the request's own address fails. Off by default; callers set it per request.
  bool fail_over_ = false;

 protected:
  // The result of the last request, valid inside Done and after it, until TakeBody.
  const std::string& Body() const { return body_; }
  // The result moved out, leaving Body() empty: a large body is not held twice.
  std::string TakeBody() { return std::move(body_); }

  std::string url_;
  std::vector<std::string> address_list_;
  std::string ip_text_;

 private:
  friend struct qxnet::HttpOwnerToken;
  void Deliver(const std::shared_ptr<qxnet::HttpJob>& job);
  // 30000, or QX_HTTP_STALL_TIMEOUT_MS when it holds a number from 100 to 600000.
  static long DefaultStallTimeoutMs();

  // The addresses to try in order, as handed to curl (file addresses of a drive mapped).
  std::vector<std::string> attempts_;
  long connect_timeout_ms_ = 10000;
  long stall_timeout_ms_ = DefaultStallTimeoutMs();
  long total_timeout_ms_ = 300000;
  uint64_t max_body_bytes_ = 64ull << 20;
  long max_redirects_ = 5;
  std::string ca_file_;
  std::string body_;
  std::string log_url_;
  std::string log_ip_;
  std::shared_ptr<qxnet::HttpJob> job_;
  std::shared_ptr<qxnet::HttpOwnerToken> token_;
  winport::ThreadChecker owner_;  // bound when a request starts
};

// The request object the library uses: made with new, one request at a time.
class CHttpCommand : public CHttpBase {
 public:
  CHttpCommand();
  ~CHttpCommand() override;

  // Starts a GET of |url|; |callback| runs once with |context| on this thread when it ends.
  // |async| must be true (every request is asynchronous); false is refused. A request already
  // under way on this object is cancelled first. Returns whether the transfer started; when it
  // did not, the callback never runs.
  bool HttpGet(const std::string& url, HttpCallback callback, void* context, bool async);
  bool HttpGet(const std::wstring& url, HttpCallback callback, void* context, bool async);
  // The same with a ";"-separated address list (the request's own address may be part of it)
  // and an ip text (see the top of this file).
  bool HttpGetEx(const std::string& url, HttpCallback callback, void* context, const std::string& address_list,
                 bool async, const std::string& ip_text);
  bool HttpGetEx(const std::wstring& url, HttpCallback callback, void* context, const std::wstring& address_list,
                 bool async, const std::wstring& ip_text);
  // The same, the completion taking the body over.
  bool HttpGetEx(const std::wstring& url, HttpBodyCallback callback, void* context, const std::wstring& address_list,
                 bool async, const std::wstring& ip_text);

  void Done(int errorType, int errorCode) override;

 private:
  // HttpGetEx with one of the two completions (the other null).
  bool StartGet(const std::string& url, HttpCallback callback, HttpBodyCallback body_callback, void* context,
                const std::string& address_list, bool async, const std::string& ip_text);

  HttpCallback callback_ = nullptr;
  HttpBodyCallback body_callback_ = nullptr;
  void* context_ = nullptr;
};
