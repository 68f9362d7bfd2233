// sampleserver: serves a folder on 127.0.0.1 as the platform's servers (server game list, update
// lists, patch files, gray answers, finish reports), with per-address behaviours from rules so
// that fail-over and time-outs can be shown against a real server. See docs/sampleserver.md.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BaseCore/CommandLine.h"
#include "Rules.h"
#include "frame/Version.h"
#include "testsupport/HttpServer.h"
#include "winport/Sync.h"

namespace {

using sampleserver::Rule;

// 256 MiB (268,435,456 bytes). ReadFile loads a file whole into memory for a request, so a larger
// one is turned down there and ends as a 404.
constexpr size_t kMaxFileBytes = 256u << 20;

void Help(FILE* out) {
  std::fprintf(out,
               "usage: sampleserver --root DIR [--port N] [--rules FILE] [--rule \"PATH ACTION [ARGS]\"]...\n"
               "                    [--until-stdin-closes] [--quiet]\n"
               "\n"
               "Serves the files of DIR over HTTP on 127.0.0.1 (GET only). A request path names a file under\n"
               "DIR; a folder serves its file named by the query's \"act\" value (gray answers:\n"
               "/gray?act=requestGray serves DIR/gray/requestGray), or its file \"index\" without one; when\n"
               "that is a folder too, its file GAME.UID, else GAME, else index (the query's game_name and\n"
               "uid): gray answers per game and user. Nothing outside DIR is ever served (\"..\", links\n"
               "out of the folder: 404).\n"
               "\n"
               "Prints one line {\"port\":P,\"refused_port\":R} on standard output: where it listens, and a\n"
               "port of 127.0.0.1 where connections are refused. Then one line per request on standard error.\n"
               "\n"
               "Rules, per path (exact, or a prefix ending in \"*\"; \"PATH?key=value&...\" also asks for\n"
               "those query parameters); the first that matches counts; rules of\n"
               "--rules FILE (one a line, \"#\" comments) come before the --rule options:\n"
               "  PATH refuse               redirect (302) to the refused port: the client's connection is\n"
               "                            refused there (curl error 7)\n"
               "  PATH stall                hold the request without an answer until the server ends or\n"
               "                            the client closes its connection\n"
               "  PATH status CODE [BODY]   answer CODE with BODY (or the file when BODY is empty)\n"
               "  PATH delay MS             answer after MS milliseconds\n"
               "  PATH slow BYTES GAP_MS    send the answer in pieces of BYTES, GAP_MS apart\n"
               "  PATH body TEXT            answer 200 with TEXT instead of a file\n"
               "\n"
               "  --port N               listen on port N (default: any free port)\n"
               "  --until-stdin-closes   end when standard input reaches its end (a parent that dies\n"
               "                         leaves no server behind); SIGINT and SIGTERM always end it\n"
               "  --quiet                no request lines\n"
               "\n"
               "exit codes: 0 ended by a signal or stdin, 1 cannot listen or read the rules, 2 bad arguments\n");
}

struct Shared {
  winport::Mutex mu;
  winport::ConditionVariable cv;
  bool stopping QX_GUARDED_BY(mu) = false;
  winport::Mutex log_mu;
  bool quiet = false;
};

void LogRequest(Shared& shared, const httplib::Request& req, int status, const char* what) {
  if (shared.quiet) return;
  winport::MutexLock lock(shared.log_mu);
  std::string query;
  for (const auto& p : req.params) query += (query.empty() ? "?" : "&") + p.first + "=" + p.second;
  std::fprintf(stderr, "sampleserver: GET %s%s -> %d%s%s\n", req.path.c_str(), query.c_str(), status,
               *what ? " " : "", what);
  std::fflush(stderr);
}

// Waits |ms| or until the server stops; false when it stops.
bool Wait(Shared& shared, int ms) {
  winport::MutexLock lock(shared.mu);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!shared.stopping && shared.cv.wait_until(lock, deadline) == std::cv_status::no_timeout) {
  }
  return !shared.stopping;
}

const char* ContentType(const std::string& path) {
  auto ends = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The size test comes first because path.size() - n would wrap around for a path shorter than
    // the suffix.
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".json")) return "application/json";
  if (ends(".dat")) return "application/octet-stream";
  return "text/plain";
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  // The size is taken before any byte is read, so an oversized file costs no memory. tellg gives
  // -1 on failure, which the next line rejects.
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) return false;
  in.seekg(0);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A TCP socket of this process on local port |local_port|: with |remote_port| > 0 the connection
// from that port, else the listening socket. The server library hands neither to its callers.
// -1 when none is found.
int FindSocket(int local_port, int remote_port) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* entry = readdir(fds)) {
    int fd = -1;
    if (!qxcli::ParseNumber(entry->d_name, &fd, 0) || fd == dirfd(fds)) continue;
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != local_port) continue;
    const bool connected = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0;
    if (remote_port > 0 ? connected && ntohs(peer.sin_port) == remote_port : !connected) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(fds);
  return found;
}

// Whether the client closed or reset its connection.
bool ClientGone(int fd) {
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  char c = 0;
  // Reached when there is something to read. Peeking leaves the bytes of a following request in
  // place for the server library; a result of 0 means end of stream.
  return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Waits |ms| (-1: without end) or until the server stops or the client on |connection| (when
// found) closes it, so that a held request whose client gave up frees its worker. True when the
// whole time passed.
bool WaitWhileClientStays(Shared& shared, int ms, int connection) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  winport::MutexLock lock(shared.mu);
  for (;;) {
    if (shared.stopping || (connection >= 0 && ClientGone(connection))) return false;
    Clock::duration step = std::chrono::milliseconds(50);
    if (ms >= 0) {
      const Clock::time_point now = Clock::now();
      if (now >= until) return true;
      step = std::min(step, until - now);
    }
    shared.cv.wait_for(lock, step);
  }
}

// A socket bound to a port of 127.0.0.1 that never listens: connections to it are refused.
int ReserveRefusedPort(int* fd_out) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0 here, so bind lets the kernel choose a free port and getsockname reads
  // back which one it was.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return 0;
  }
  *fd_out = fd;
  return ntohs(addr.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  qxcli::SetProgram("sampleserver", QXGAMELIB_VERSION);
  qxcli::Args args;
  const int parsed = qxcli::ParseProgram(
      argc, argv, {{"root", 1}, {"port", 1}, {"rules", 1}, {"rule", 1}, {"until-stdin-closes", 0}, {"quiet", 0}}, Help,
      &args);
  if (parsed != qxcli::kGoOn) return parsed;
  std::string error;
  int port = 0;
  if (!args.Number("port", &port, &error, 0, 65535)) return qxcli::UsageError(error);
  const std::string root = args.Value("root");
  const std::string rules_file = args.Value("rules");
  const std::vector<std::string>& inline_rules = args.Values("rule");
  const bool until_stdin_closes = args.Has("until-stdin-closes");
  std::vector<Rule> rules;
  Shared shared;
  shared.quiet = args.Has("quiet");
  if (root.empty()) {
    return qxcli::UsageError("--root DIR is required: the folder whose files are served");
  }
  struct stat root_st;
  const bool root_found = stat(root.c_str(), &root_st) == 0;
  if (!root_found || !S_ISDIR(root_st.st_mode)) {
    return qxcli::UsageError("--root " + root + ": " +
                             (root_found ? "not a folder" : errno == ENOENT ? "no such folder" : std::strerror(errno)) +
                             "; give the folder whose files are served");
  }
  if (!rules_file.empty() && !sampleserver::ReadRules(rules_file, &rules, &error)) {
    return qxcli::Fail(qxcli::kExitFailure, error);
  }
  for (const std::string& line : inline_rules) {
    Rule rule;
    bool is_rule = false;
    const bool read = sampleserver::ParseRule(line, &rule, &is_rule, &error);
    if (!read || !is_rule) {
      return qxcli::UsageError("--rule \"" + line + "\": " +
                               (read ? "the rule is empty; write it as \"PATH ACTION [ARGS]\"" : error));
    }
    rules.push_back(rule);
  }

  // SIGINT and SIGTERM are taken by sigwait below, in every thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Builds the server library's lazily made tables before its worker threads exist.
  qxtest::WarmHttpServerLibrary();
  int refused_fd = -1;
  const int refused_port = ReserveRefusedPort(&refused_fd);
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_timeout(1);
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    const Rule* rule = nullptr;
    const sampleserver::Query query(req.params.begin(), req.params.end());
    for (const Rule& r : rules) {
      if (r.Matches(req.path, query)) {
        rule = &r;
        break;
      }
    }
    const std::string file = sampleserver::ResolveFile(root, req.path, query);
    auto serve_file = [&](int status) {
      std::string bytes;
      if (file.empty() || !ReadFile(file, &bytes)) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return false;
      }
      res.status = status;
      res.set_content(std::move(bytes), ContentType(file));
      return true;
    };
    if (!rule) {
      serve_file(200);
      LogRequest(shared, req, res.status, "");
      return;
    }
    switch (rule->action) {
      case Rule::Action::kRefuse:
        res.set_redirect("http://127.0.0.1:" + std::to_string(refused_port) + req.path);
        LogRequest(shared, req, res.status, "refuse");
        return;
      case Rule::Action::kStall: {
        // Held until the server ends or the client gives up, so that stalled requests whose
        // clients timed out do not keep the workers that every other request needs.
        LogRequest(shared, req, 0, "stall");
        WaitWhileClientStays(shared, -1, FindSocket(req.local_port, req.remote_port));
        res.status = 503;
        return;
      }
      case Rule::Action::kStatus:
        if (rule->text.empty()) {
          if (!serve_file(rule->number)) res.status = rule->number;
        } else {
          res.status = rule->number;
          res.set_content(rule->text, "text/plain");
        }
        LogRequest(shared, req, res.status, "status");
        return;
      case Rule::Action::kDelay:
        if (!WaitWhileClientStays(shared, rule->number, FindSocket(req.local_port, req.remote_port))) return;
        serve_file(200);
        LogRequest(shared, req, res.status, "delay");
        return;
      case Rule::Action::kBody:
        res.status = 200;
        res.set_content(rule->text, "text/plain");
        LogRequest(shared, req, 200, "body");
        return;
      case Rule::Action::kSlow: {
        std::string bytes;
        if (file.empty() || !ReadFile(file, &bytes)) {
          serve_file(200);
          LogRequest(shared, req, res.status, "slow");
          return;
        }
        const size_t piece = static_cast<size_t>(rule->number);
        const int gap = rule->gap_ms;
        const size_t total = bytes.size();
        auto body = std::make_shared<std::string>(std::move(bytes));
        res.status = 200;
        res.set_content_provider(total, ContentType(file),
                                 [body, piece, gap, &shared](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset > 0 && !Wait(shared, gap)) return false;
                                   const size_t n = std::min(piece, body->size() - offset);
                                   sink.write(body->data() + offset, n);
                                   return true;
                                 });
        LogRequest(shared, req, 200, "slow");
        return;
      }
    }
  });

  // The server library's default shares the port with every other socket that asks the same
  // (SO_REUSEPORT), so two servers would both answer on one port: only a port that has come
  // out of use (SO_REUSEADDR) may be taken again.
  server.set_socket_options([](int fd) {
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    const int error = errno;
    return qxcli::Fail(qxcli::kExitFailure, "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                                (error == EADDRINUSE ? "the port is taken by another program"
                                                                     : std::strerror(error)));
  }
  // The server library listens with a backlog of 5: under load a burst of connections would wait
  // for the client's SYN retry (a second or more). A second listen() only raises the backlog.
  const int listener_fd = FindSocket(bound, 0);
  if (listener_fd >= 0) listen(listener_fd, SOMAXCONN);
  std::printf("{\"port\":%d,\"refused_port\":%d}\n", bound, refused_port);
  std::fflush(stdout);

  std::atomic<bool> listen_returned{false};
  std::thread listener([&] {
    server.listen_after_bind();
    listen_returned = true;
  });
  if (until_stdin_closes) {
    std::thread([] {
      char buf[256];
      while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }
  int sig = 0;
  sigwait(&signals, &sig);
  {
    winport::MutexLock lock(shared.mu);
    shared.stopping = true;
  }
  shared.cv.notify_all();
  // stop() does nothing before the accept loop runs.
  while (!server.is_running() && !listen_returned) std::this_thread::yield();
  server.stop();
  listener.join();
  if (refused_fd >= 0) close(refused_fd);
  return 0;
}
