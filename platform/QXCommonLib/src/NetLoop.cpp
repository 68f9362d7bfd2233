#include "NetLoop.h"

#include <ares.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>

#include "BaseCore/CodeConversion.h"
#include "winport/FileBytes.h"
#include "winport/MessageLoop.h"
#include "winport/Sync.h"

namespace qxnet {

std::vector<std::string> SplitText(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    size_t a = piece.find_first_not_of(" \t\r\n");
    size_t b = piece.find_last_not_of(" \t\r\n");
    if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

namespace {


size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* job = static_cast<HttpJob*>(user);
  size_t n = size * count;
  job->last_activity_ms = NetLoop::NowMs();
  if (job->body.size() + n > job->max_body_bytes) {
    job->over_bound = true;
    return 0;  // aborts the transfer
  }
  if (job->body.empty() && job->easy) {
    // A body of announced size is held in exactly that much: growing it by doubling would keep
    // up to twice its size for as long as the answer is kept (a game list is kept whole).
    curl_off_t length = -1;
    if (curl_easy_getinfo(job->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<uint64_t>(length) <= job->max_body_bytes) {
      job->body.reserve(static_cast<size_t>(length));
    }
  }
  job->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* job = static_cast<HttpJob*>(user);
  size_t n = size * count;
  job->last_activity_ms = NetLoop::NowMs();
  // Each response of a redirect chain starts with its status line; keep the last one's headers.
  if (n >= 5 && std::equal(data, data + 5, "HTTP/")) job->headers.clear();
  if (job->headers.size() + n <= 256 * 1024) job->headers.append(data, n);
  return n;
}

// "ip" for the connect override; an IPv6 address needs brackets.
std::string HostPart(const std::string& ip) {
  if (ip.find(':') != std::string::npos && ip.front() != '[') return "[" + ip + "]";
  return ip;
}

struct DnsJob {
  DnsRequest req;
  ares_channel channel = nullptr;
  uint64_t deadline_ms = 0;
  bool done = false;
  int code = 0;
  std::string ip_list;
  std::vector<std::wstring> addresses;
};

// Checks and rewrites "ip;ip:port;[v6]:port" into c-ares' comma form; empty when unusable.
std::string ServersCsv(const std::string& servers) {
  std::string csv;
  for (const std::string& s : SplitText(servers, ';')) {
    std::string host = s;
    std::string port;
    if (s.front() == '[') {
      size_t close = s.find(']');
      if (close == std::string::npos) return "";
      host = s.substr(1, close - 1);
      if (close + 1 < s.size()) {
        if (s[close + 1] != ':') return "";
        port = s.substr(close + 2);
      }
    } else if (std::count(s.begin(), s.end(), ':') == 1) {
      host = s.substr(0, s.find(':'));
      port = s.substr(s.find(':') + 1);
    }
    unsigned char buf[16];
    bool v6 = host.find(':') != std::string::npos;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), buf) != 1) return "";
    if (!port.empty()) {
      if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return "";
      long p = std::stol(port);
      if (p < 1 || p > 65535) return "";
    }
    if (!csv.empty()) csv += ",";
    csv += v6 ? "[" + host + "]" : host;
    if (!port.empty()) csv += ":" + port;
  }
  return csv;
}

void OnDnsAnswer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  auto* job = static_cast<DnsJob*>(arg);
  if (job->done) return;  // a late call after the time-out or at destruction
  job->done = true;
  if (status != ARES_SUCCESS) {
    job->code = status;
    return;
  }
  struct ares_addrttl ttls[64];
  int n = 64;
  int rc = ares_parse_a_reply(abuf, alen, nullptr, ttls, &n);
  if (rc != ARES_SUCCESS) {
    job->code = rc;
    return;
  }
  if (n <= 0) {
    job->code = ARES_ENODATA;
    return;
  }
  for (int i = 0; i < n; ++i) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &ttls[i].ipaddr, text, sizeof text);
    if (!job->ip_list.empty()) job->ip_list += ";";
    job->ip_list += text;
    job->addresses.push_back(CodeConversion::utf82w(text));
  }
  job->code = 0;
}

}  // namespace

struct NetLoop::State {
  CURLM* multi = nullptr;
  std::map<CURL*, std::shared_ptr<HttpJob>> running;
  std::list<std::unique_ptr<DnsJob>> dns;
};

uint64_t NetLoop::NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

NetLoop* NetLoop::Get() {
  // Made once and never destroyed: request objects that are themselves static may cancel their
  // transfers while the process exits.
  static NetLoop* loop = [] {
    curl_global_init(CURL_GLOBAL_ALL);
    ares_library_init(ARES_LIB_INIT_ALL);
    auto* l = new NetLoop();
    if (!l->s_->multi) return static_cast<NetLoop*>(nullptr);
    try {
      l->thread_ = std::thread([l] { l->Run(); });
      l->thread_.detach();
    } catch (...) {
      return static_cast<NetLoop*>(nullptr);
    }
    return l;
  }();
  return loop;
}

NetLoop::NetLoop() : s_(new State()) {
  s_->multi = curl_multi_init();
  if (s_->multi) curl_multi_setopt(s_->multi, CURLMOPT_MAXCONNECTS, 32L);
}

bool NetLoop::Submit(std::function<void()> command) {
  {
    winport::MutexLock lock(mu_);
    commands_.push_back(std::move(command));
    has_commands_.store(true, std::memory_order_release);
  }
  curl_multi_wakeup(s_->multi);
  return true;
}

namespace {

// Starts the job's current attempt. False when the handle cannot be made.
bool StartAttempt(CURLM* multi, std::map<CURL*, std::shared_ptr<HttpJob>>& running,
                  const std::shared_ptr<HttpJob>& job) {
  const std::string& url = job->addresses[job->address_index];
  CURL* e = curl_easy_init();
  if (!e) return false;
  job->body.clear();
  job->headers.clear();
  job->over_bound = false;
  job->stalled = false;
  job->url = url;
  job->ip.clear();
  job->last_activity_ms = NetLoop::NowMs();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, job.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, job.get());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, job->connect_timeout_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, job->total_timeout_ms);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, job->max_redirects);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job->max_body_bytes));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!job->ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, job->ca_file.c_str());
  if (job->ip_index >= 0) {
    // The connect override keeps the host name (Host header, certificate check) and reaches the
    // listed server; unlike a resolve entry it does not stay in the shared name cache, so it
    // cannot leak into other requests for the same host.
    std::string host, port;
    CURLU* u = curl_url();
    char* h = nullptr;
    char* p = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      host = h;
      port = p;
    }
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
    if (!host.empty()) {
      std::string entry = host + ":" + port + ":" + HostPart(job->ips[job->ip_index]) + ":" + port;
      job->connect_to = curl_slist_append(nullptr, entry.c_str());
      curl_easy_setopt(e, CURLOPT_CONNECT_TO, job->connect_to);
    }
  }
  if (curl_multi_add_handle(multi, e) != CURLM_OK) {
    curl_easy_cleanup(e);
    curl_slist_free_all(job->connect_to);
    job->connect_to = nullptr;
    return false;
  }
  job->easy = e;
  running[e] = job;
  return true;
}

void ReleaseEasy(CURLM* multi, std::map<CURL*, std::shared_ptr<HttpJob>>& running, HttpJob& job) {
  if (!job.easy) return;
  curl_multi_remove_handle(multi, job.easy);
  curl_easy_cleanup(job.easy);
  running.erase(job.easy);
  job.easy = nullptr;
  curl_slist_free_all(job.connect_to);
  job.connect_to = nullptr;
}

void Deliver(const std::shared_ptr<HttpJob>& job);
void StartFrom(CURLM* multi, std::map<CURL*, std::shared_ptr<HttpJob>>& running, const std::shared_ptr<HttpJob>& job);

}  // namespace

bool NetLoop::StartHttp(const std::shared_ptr<HttpJob>& job) {
  if (job->addresses.empty()) return false;
  State* s = s_.get();
  return Submit([s, job] {
    if (job->cancelled.load()) return;
    StartFrom(s->multi, s->running, job);
  });
}

void NetLoop::CancelHttp(const std::shared_ptr<HttpJob>& job) {
  job->cancelled.store(true);
  State* s = s_.get();
  Submit([s, job] { ReleaseEasy(s->multi, s->running, *job); });
}

bool NetLoop::StartDns(const DnsRequest& request) {
  State* s = s_.get();
  return Submit([s, request] {
    auto job = std::make_unique<DnsJob>();
    job->req = request;
    job->deadline_ms = NowMs() + static_cast<uint64_t>(std::max(1, request.timeout_ms));
    std::string csv = ServersCsv(request.servers);
    if (csv.empty()) {
      job->done = true;
      job->code = ARES_EBADSTR;
    } else if (request.host.empty() || request.host.size() > 253) {
      job->done = true;
      job->code = ARES_EBADNAME;
    } else {
      ares_options opts{};
      int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
      opts.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
      // Two tries per server within the overall time-out.
      opts.timeout = std::max(1, request.timeout_ms / 2);
      opts.tries = 2;
      char lookups[] = "b";  // the name servers only, never the hosts file
      opts.lookups = lookups;
      int rc = ares_init_options(&job->channel, &opts, mask);
      if (rc == ARES_SUCCESS) rc = ares_set_servers_ports_csv(job->channel, csv.c_str());
      if (rc != ARES_SUCCESS) {
        job->done = true;
        job->code = rc;
      } else {
        ares_query(job->channel, request.host.c_str(), 1 /* C_IN */, 1 /* T_A */, OnDnsAnswer, job.get());
      }
    }
    s->dns.push_back(std::move(job));
  });
}

namespace {

void Deliver(const std::shared_ptr<HttpJob>& job) {
  if (job->cancelled.load() || !job->poster) return;
  std::shared_ptr<HttpJob> keep = job;
  job->poster->Post([keep] {
    auto token = keep->token.lock();
    if (!token || !token->self || token->generation != keep->generation || keep->cancelled.load()) return;
    token->Deliver(keep);
  });
}

bool IsConnectFailure(CURLcode rc, CURL* e) {
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT) return true;
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connect_us = 0;
    curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect_us);
    return connect_us == 0;
  }
  return false;
}

// Records the attempt's outcome; true when it succeeded.
bool Judge(HttpJob& job, CURLcode rc, CURL* e) {
  char* ip = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) job.ip = ip;
  curl_off_t length = -1;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) job.expected_bytes = length;
  if (job.over_bound || rc == CURLE_FILESIZE_EXCEEDED) {
    job.error_type = 1;
    job.error_code = CURLE_FILESIZE_EXCEEDED;
    return false;
  }
  if (job.stalled) {
    job.error_type = 1;
    job.error_code = CURLE_OPERATION_TIMEDOUT;
    return false;
  }
  if (rc != CURLE_OK) {
    job.error_type = 1;
    job.error_code = rc;
    return false;
  }
  char* scheme = nullptr;
  curl_easy_getinfo(e, CURLINFO_SCHEME, &scheme);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (scheme && strcasecmp(scheme, "file") == 0) {
    job.error_type = 0;
    job.error_code = 0;
    return true;
  }
  if (status >= 200 && status <= 299) {
    job.error_type = 0;
    job.error_code = 0;
    return true;
  }
  job.error_type = 2;
  job.error_code = static_cast<int>(status);
  return false;
}

// After a failed attempt: the next one to make, or false when none is left.
bool Advance(HttpJob& job, bool connect_failure) {
  if (job.ip_index < 0) {
    if (connect_failure && !job.ips.empty()) {
      job.ip_index = 0;
      return true;
    }
  } else if (static_cast<size_t>(job.ip_index) + 1 < job.ips.size()) {
    ++job.ip_index;
    return true;
  }
  job.ip_index = -1;
  return ++job.address_index < job.addresses.size();
}

// The path of a file address ("file:///a/b" or "file://localhost/a/b", escapes decoded and dot
// segments removed, as curl would read it); empty when the address is malformed or names another
// host. False when |url| is no file address.
bool FileAddressPath(const std::string& url, std::string* path) {
  path->clear();
  if (url.size() < 5 || strncasecmp(url.c_str(), "file:", 5) != 0) return false;
  CURLU* u = curl_url();
  char* host = nullptr;
  char* p = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    if ((!host || !*host || strcasecmp(host, "localhost") == 0) &&
        curl_url_get(u, CURLUPART_PATH, &p, CURLU_URLDECODE) == CURLUE_OK && p) {
      *path = p;
    }
  }
  curl_free(host);
  curl_free(p);
  curl_url_cleanup(u);
  if (path->find('\0') != std::string::npos) path->clear();  // an escaped NUL would cut the name
  return true;
}

// Reads a file address here instead of through curl, whose reading of a FIFO or a device would
// block this thread and with it every request of the process: only a regular file within the
// body bound is read (at once; a FIFO, device or folder fails with 37, a larger file with 63).
// True when it was read.
bool ReadFileAttempt(HttpJob& job, const std::string& url, const std::string& path) {
  job.body.clear();
  job.headers.clear();
  job.over_bound = false;
  job.stalled = false;
  job.url = url;
  job.ip.clear();
  job.expected_bytes = -1;
  job.error_type = 1;
  if (path.empty()) {
    job.error_code = CURLE_URL_MALFORMAT;
    return false;
  }
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(job.max_body_bytes, SIZE_MAX));
  const winport::fileio::ReadResult read = winport::fileio::ReadRegularFile(path, limit, &job.body);
  if (!read.ok()) {
    job.error_code = read.status == winport::fileio::ReadStatus::kTooLarge ? CURLE_FILESIZE_EXCEEDED
                                                                           : CURLE_FILE_COULDNT_READ_FILE;
    return false;
  }
  job.expected_bytes = static_cast<int64_t>(job.body.size());
  job.error_type = 0;
  job.error_code = 0;
  return true;
}

// Runs the job's attempts from its current one until one is under way in curl: a file address is
// read at once; an address whose handle cannot be made fails as out of memory. Delivers the job
// when an attempt succeeded at once or none is left.
void StartFrom(CURLM* multi, std::map<CURL*, std::shared_ptr<HttpJob>>& running, const std::shared_ptr<HttpJob>& job) {
  for (;;) {
    const std::string url = job->addresses[job->address_index];
    std::string path;
    if (FileAddressPath(url, &path)) {
      if (ReadFileAttempt(*job, url, path)) {
        Deliver(job);
        return;
      }
    } else if (StartAttempt(multi, running, job)) {
      return;
    } else {
      job->error_type = 1;
      job->error_code = CURLE_OUT_OF_MEMORY;
    }
    if (!Advance(*job, false)) {
      Deliver(job);
      return;
    }
  }
}

}  // namespace

void NetLoop::Run() {
  State* s = s_.get();
  std::vector<std::function<void()>> commands;
  std::vector<curl_waitfd> fds;
  std::vector<std::pair<DnsJob*, ares_socket_t>> fd_owner;
  for (;;) {
    {
      winport::MutexLock lock(mu_);
      commands.swap(commands_);
      has_commands_.store(false, std::memory_order_relaxed);
    }
    for (auto& c : commands) c();
    commands.clear();

    int still = 0;
    curl_multi_perform(s->multi, &still);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(s->multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      auto it = s->running.find(m->easy_handle);
      if (it == s->running.end()) continue;
      std::shared_ptr<HttpJob> job = it->second;
      CURLcode rc = m->data.result;
      bool ok = Judge(*job, rc, job->easy);
      bool connect_failure = !ok && IsConnectFailure(rc, job->easy);
      ReleaseEasy(s->multi, s->running, *job);
      if (job->cancelled.load()) continue;
      if (ok || !Advance(*job, connect_failure)) {
        Deliver(job);
        continue;
      }
      StartFrom(s->multi, s->running, job);
    }

    // A transfer that received nothing for its stall time-out ends as timed out.
    uint64_t now = NowMs();
    std::vector<std::shared_ptr<HttpJob>> stalled;
    for (auto& [easy, job] : s->running) {
      if (now - job->last_activity_ms > static_cast<uint64_t>(job->stall_timeout_ms)) stalled.push_back(job);
    }
    for (auto& job : stalled) {
      job->stalled = true;
      bool ok = Judge(*job, CURLE_OPERATION_TIMEDOUT, job->easy);
      bool connect_failure = IsConnectFailure(CURLE_OPERATION_TIMEDOUT, job->easy);
      ReleaseEasy(s->multi, s->running, *job);
      if (ok || job->cancelled.load()) continue;
      if (!Advance(*job, connect_failure)) {
        Deliver(job);
        continue;
      }
      StartFrom(s->multi, s->running, job);
    }

    // Name resolution: time-outs, completions, then the sockets to wait on.
    fds.clear();
    fd_owner.clear();
    for (auto it = s->dns.begin(); it != s->dns.end();) {
      DnsJob* job = it->get();
      if (!job->done && job->channel) {
        ares_process_fd(job->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        if (!job->done && now >= job->deadline_ms) {
          job->done = true;
          job->code = ARES_ETIMEOUT;
        }
      }
      if (job->done) {
        if (job->channel) ares_destroy(job->channel);  // late answers see |done| and return
        job->channel = nullptr;
        const std::vector<std::wstring>& addrs = job->addresses;
        if (job->req.completion)
          job->req.completion(job->code, job->req.context, job->req.host, job->code == 0 ? job->ip_list : "", addrs);
        it = s->dns.erase(it);
        continue;
      }
      ares_socket_t socks[ARES_GETSOCK_MAXNUM];
      int bits = ares_getsock(job->channel, socks, ARES_GETSOCK_MAXNUM);
      for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, i)) events |= CURL_WAIT_POLLIN;
        if (ARES_GETSOCK_WRITABLE(bits, i)) events |= CURL_WAIT_POLLOUT;
        if (!events) continue;
        fds.push_back(curl_waitfd{socks[i], events, 0});
        fd_owner.emplace_back(job, socks[i]);
      }
      ++it;
    }

    // A command posted meanwhile is taken at once; otherwise the poll sleeps until a socket, a
    // time-out or Submit's wake-up.
    if (has_commands_.load(std::memory_order_acquire)) continue;
    int wait_ms = (s->running.empty() && s->dns.empty()) ? 1000 : 20;
    curl_multi_poll(s->multi, fds.data(), static_cast<unsigned>(fds.size()), wait_ms, nullptr);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      DnsJob* job = fd_owner[i].first;
      if (job->done || !job->channel) continue;
      ares_socket_t r = (fds[i].revents & (CURL_WAIT_POLLIN | CURL_WAIT_POLLPRI)) ? fd_owner[i].second : ARES_SOCKET_BAD;
      ares_socket_t w = (fds[i].revents & CURL_WAIT_POLLOUT) ? fd_owner[i].second : ARES_SOCKET_BAD;
      if (r == ARES_SOCKET_BAD && w == ARES_SOCKET_BAD) r = fd_owner[i].second;  // error or hang-up
      ares_process_fd(job->channel, r, w);
    }
  }
}

}  // namespace qxnet
