/*
 * Runs one download at a time per object and brings its result back to the thread that started it.
 * Build turns the address and its alternatives into a list of attempts, and Start copies that list
 * and the settings into a job for the shared network loop. The result is posted to the starting
 * thread, which must run its message loop, and passes through the token to Deliver, which ends in
 * Done. Jobs hold the token weakly and carry a generation number, so results for a stopped or
 * destroyed request are dropped. CHttpCommand adds callbacks, used at most once per request.
 */
#include "QXCommonLib/HttpCommand.h"

#include <curl/curl.h>
#include <strings.h>

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "BaseCore/CodeConversion.h"
#include "NetLoop.h"
#include "winport/MessageLoop.h"
#include "winport/Path.h"

namespace {


// A file address naming a Windows drive ("file:///C:/x", "file://C:\x") is read through the
// drive map; every other address is used as written.
std::string MapFileAddress(const std::string& url) {
  const std::string prefix = "file://";
  if (url.size() < prefix.size() || strncasecmp(url.c_str(), prefix.c_str(), prefix.size()) != 0) return url;
  std::string rest = url.substr(prefix.size());
  if (!rest.empty() && rest[0] == '/' && rest.size() > 2 && rest[2] == ':') rest.erase(0, 1);
  if (rest.size() >= 2 && rest[1] == ':' && isalpha(static_cast<unsigned char>(rest[0]))) {
    std::string native = winport::path::ToNative(rest);
    if (native.empty()) return url;
    // The native path may hold characters with a meaning of their own in an address, such as a
    // space, "#" or "%", so it is escaped.
    char* escaped = curl_easy_escape(nullptr, native.c_str(), static_cast<int>(native.size()));
    if (!escaped) return url;
    // Keep the folder separators readable.
    std::string out;
    for (const char* p = escaped; *p; ++p) {
      // Only separators match: a "%2F" that is literally part of a name was escaped to "%252F" and
      // stays so.
      if (p[0] == '%' && p[1] == '2' && (p[2] == 'F' || p[2] == 'f')) {
        out.push_back('/');
        p += 2;
      } else {
        out.push_back(*p);
      }
    }
    curl_free(escaped);
    return prefix + out;
  }
  return url;
}

}  // namespace

void qxnet::HttpOwnerToken::Deliver(const std::shared_ptr<HttpJob>& job) {
  // |self| is null once the owner has been destroyed.
  if (self) self->Deliver(job);
}

CHttpBase::CHttpBase() : token_(std::make_shared<qxnet::HttpOwnerToken>()) { token_->self = this; }

CHttpBase::~CHttpBase() {
  // The request is cancelled while the members still exist; only then does the token let go of the
  // object.
  CHttpBase::Stop();
  token_->self = nullptr;
}

std::string CHttpBase::GetUrl() const { return url_; }

void CHttpBase::SetIp(const std::string& ip_text) { ip_text_ = ip_text; }

// Holds only after a successful Build. The attempts are kept, so Start may be called again without
// another Build.
bool CHttpBase::CheckStart() { return !attempts_.empty(); }

// The main address comes first, then the alternatives if fail_over_ is set, skipping exact
// repeats: address A with the list B, A, B gives A, B. Repeats are compared as written, before
// drive mapping.
bool CHttpBase::Build() {
  attempts_.clear();
  if (url_.empty()) return false;
  std::vector<std::string> addresses = {url_};
  if (fail_over_) {
    for (const std::string& a : address_list_) {
      bool seen = false;
      for (const std::string& b : addresses) seen = seen || a == b;
      if (!seen) addresses.push_back(a);
    }
  }
  for (const std::string& a : addresses) attempts_.push_back(MapFileAddress(a));
  return !attempts_.empty();
}

// Replaces a running request. The settings are copied into the job, so a setter called later
// affects the next Start only.
bool CHttpBase::Start() {
  Stop();
  if (!CheckStart()) return false;
  qxnet::NetLoop* loop = qxnet::NetLoop::Get();
  if (!loop) return false;
  auto job = std::make_shared<qxnet::HttpJob>();
  job->addresses = attempts_;
  job->ips = qxnet::SplitText(ip_text_, ';');
  job->connect_timeout_ms = connect_timeout_ms_;
  job->stall_timeout_ms = stall_timeout_ms_;
  job->total_timeout_ms = total_timeout_ms_;
  job->max_body_bytes = max_body_bytes_;
  job->max_redirects = max_redirects_;
  job->ca_file = ca_file_;
  job->poster = winport::MessageLoop::ForCurrentThread().Poster();
  job->token = token_;
  // The job takes the new number; a result is accepted only while the token still holds the same
  // one.
  job->generation = ++token_->generation;
  owner_.Bind();
  OnPreAddToCurl();
  if (!loop->StartHttp(job)) return false;
  // The loop may finish the job before this line, but the result is only posted to this thread, so
  // job_ is set by the time it is handled.
  job_ = job;
  OnAddCurl();
  return true;
}

// A stopped request gets neither OnRemoveCurl nor Done.
void CHttpBase::Stop() {
  // A result already posted to this thread carries the old generation and is dropped.
  ++token_->generation;
  if (!job_) return;
  // The request's state is unlocked: it belongs to the thread that started it.
  assert(owner_.OnOwner());
  // The job is marked cancelled at once, while its curl handle is released later on the loop's
  // thread. The queued command shares ownership, so job_ can be dropped here.
  if (qxnet::NetLoop* loop = qxnet::NetLoop::Get()) loop->CancelHttp(job_);
  job_.reset();
}

void CHttpBase::Deliver(const std::shared_ptr<qxnet::HttpJob>& job) {
  if (job != job_) return;
  // Cleared before the hooks and Done run, so that these see no running request and may start a
  // new one.
  job_.reset();
  ++token_->generation;
  // The job is done with: its body moves here rather than being copied (a large answer would
  // otherwise be held twice).
  body_ = std::move(job->body);
  log_url_ = job->url;
  log_ip_ = job->ip;
  OnRemoveCurl();
  RecvHeader(job->headers);
  AddCompleteSize(body_.size());
  // A negative expected size means that no length was announced; the received size then serves as
  // the total as well.
  UpdateProgress(job->expected_bytes >= 0 ? job->expected_bytes : static_cast<int64_t>(body_.size()),
                 static_cast<int64_t>(body_.size()));
  // Last: Done may destroy this object.
  Done(job->error_type, job->error_code);
}

// Error type 0 is success, 1 puts a curl code in the second argument, and 2 an HTTP status, for
// example 2 and 404.
void CHttpBase::Done(int, int) {}

// Describes the last delivered request, with the address of its final attempt; a request still
// running does not show here.
ProtoValue CHttpBase::GetLogInfo() const {
  ProtoValue v(ProtoValue::objectValue);
  v["url"] = log_url_;
  v["ip"] = log_ip_;
  return v;
}

bool CHttpBase::IsRunning() const { return job_ != nullptr; }
void CHttpBase::SetConnectTimeoutMs(long ms) { connect_timeout_ms_ = ms; }
void CHttpBase::SetStallTimeoutMs(long ms) { stall_timeout_ms_ = ms; }

long CHttpBase::DefaultStallTimeoutMs() {
  const char* text = getenv("QX_HTTP_STALL_TIMEOUT_MS");
  if (!text || !*text) return 30000;
  char* end = nullptr;
  const long ms = strtol(text, &end, 10);
  // The whole text must be a number from 100 to 600000: "5000" is taken, while "50" and "5000ms"
  // give 30000.
  return *end == 0 && ms >= 100 && ms <= 600000 ? ms : 30000;
}
void CHttpBase::SetTotalTimeoutMs(long ms) { total_timeout_ms_ = ms; }
void CHttpBase::SetMaxBodyBytes(uint64_t bytes) { max_body_bytes_ = bytes; }
void CHttpBase::SetMaxRedirects(long hops) { max_redirects_ = hops; }
void CHttpBase::SetCaFile(const std::string& path) { ca_file_ = path; }

CHttpCommand::CHttpCommand() = default;
CHttpCommand::~CHttpCommand() { Stop(); }

bool CHttpCommand::HttpGet(const std::string& url, HttpCallback callback, void* context, bool async) {
  return HttpGetEx(url, callback, context, std::string(), async, std::string());
}

bool CHttpCommand::HttpGet(const std::wstring& url, HttpCallback callback, void* context, bool async) {
  return HttpGet(CodeConversion::t2utf8(url), callback, context, async);
}

bool CHttpCommand::HttpGetEx(const std::string& url, HttpCallback callback, void* context,
                             const std::string& address_list, bool async, const std::string& ip_text) {
  return StartGet(url, callback, nullptr, context, address_list, async, ip_text);
}

bool CHttpCommand::HttpGetEx(const std::wstring& url, HttpCallback callback, void* context,
                             const std::wstring& address_list, bool async, const std::wstring& ip_text) {
  return HttpGetEx(CodeConversion::t2utf8(url), callback, context, CodeConversion::t2utf8(address_list), async,
                   CodeConversion::t2utf8(ip_text));
}

// This callback receives the body by move and can keep it without a copy.
bool CHttpCommand::HttpGetEx(const std::wstring& url, HttpBodyCallback callback, void* context,
                             const std::wstring& address_list, bool async, const std::wstring& ip_text) {
  return StartGet(CodeConversion::t2utf8(url), nullptr, callback, context, CodeConversion::t2utf8(address_list),
                  async, CodeConversion::t2utf8(ip_text));
}

// Both address_list and ip_text are lists separated by ";". On false the callback will not be
// called, yet an earlier request has been stopped all the same. A call with async false or without
// a callback is refused.
bool CHttpCommand::StartGet(const std::string& url, HttpCallback callback, HttpBodyCallback body_callback,
                            void* context, const std::string& address_list, bool async, const std::string& ip_text) {
  Stop();
  callback_ = nullptr;
  body_callback_ = nullptr;
  context_ = nullptr;
  if (!async || (!callback && !body_callback)) return false;
  url_ = url;
  address_list_ = qxnet::SplitText(address_list, ';');
  SetIp(ip_text);
  if (!Build()) return false;
  // Set only once Build has succeeded, and cleared again if Start fails.
  callback_ = callback;
  body_callback_ = body_callback;
  context_ = context;
  if (!Start()) {
    callback_ = nullptr;
    body_callback_ = nullptr;
    return false;
  }
  return true;
}

void CHttpCommand::Done(int errorType, int errorCode) {
  // Copied and cleared first, because the callback may start another request on this object, or
  // destroy it; no member is touched after the call.
  HttpCallback callback = callback_;
  HttpBodyCallback body_callback = body_callback_;
  void* context = context_;
  callback_ = nullptr;
  body_callback_ = nullptr;
  if (!callback && !body_callback) return;
  // The body leaves the object before the callback, which may destroy the object; moved, not
  // copied, so that a large answer is held once while the callback works on it.
  std::string body = TakeBody();
  if (body_callback) {
    body_callback(context, std::move(body), errorType, errorCode);
  } else {
    callback(context, body, errorType, errorCode);
  }
}
