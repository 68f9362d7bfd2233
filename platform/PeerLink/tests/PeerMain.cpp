// The peer program of the agent tests: a real other process that registers agents and talks to
// the test. Roles (first argument):
//   echo   CENTER NAME                 serve the requests of PeerProtocol.h
//   flood  CENTER TARGET PREFIX N M    register N agents PREFIX-i, each posts M kFlood to TARGET
//   silent CENTER NAME                 register, then never pump the loop (never replies)
//   dup    CENTER NAME TEXT            try to register NAME; exit code is the status
//   churn  CENTER NAME N               N times: register NAME, and while holding it own the file
//                                      NAME.owner of the center (made exclusively: a second holder
//                                      at the same time prints "overlap" and exits 3), then
//                                      unregister; prints "held K", the registrations that held
//   setvalue CENTER NAME TEXT / getvalue CENTER NAME
//   forge  CENTER OWN CLAIMED TARGET   register OWN, then greet TARGET as CLAIMED, then as OWN
//   nobody CENTER TARGET               drop to user nobody, then try to greet TARGET
//   as-nobody ROLE ARGS...             drop to user nobody, then play ROLE ("setuid failed" when
//                                      that is impossible)
//   fd-limit N ROLE ARGS...            play ROLE with at most N descriptors
//   hostile CENTER TARGET MODE N [ARG] open N raw connections to TARGET that take without giving:
//                                      silent (never greet), greet (greet, then idle), half (greet,
//                                      then ARG bytes of a frame that never ends), calls (greet,
//                                      then ARG calls for 4 MiB replies, never read); prints
//                                      "open K", then answers "check" with "closed K"
//   reuse CENTER NAME TARGET FIELDS    pass for the dead agent NAME: put our pid (FIELDS "pid") or
//                                      our pid and start time ("pid+start") in its record, greet
//                                      TARGET as NAME and post kForeignPost
//   postexit CENTER TARGET N BYTES     post N kFlood of BYTES bytes to TARGET, print "posted K" and
//                                      "closing", then end the agent and exit at once
// The echo role also takes commands on standard input: "measure MS" answers "dispatches N", what
// its loop ran in MS ms; "fill K" takes every free descriptor but K ("filled N"), "unfill" gives
// them back.
// Lines on standard output tell the test what happened; the peer ends when standard input closes
// (or on kQuit).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/Logger.h"
#include "PeerLink/ShareAgent.h"
#include "PeerProtocol.h"
#include "Wire.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

using namespace peertest;

namespace {

bool g_quit = false;

void Say(const std::string& line) {
  std::string l = line + "\n";
  ssize_t r = write(1, l.data(), l.size());
  (void)r;
}

std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

void Measure(int ms) {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  long ran = 0;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    ran += loop.RunOnce(static_cast<int>(left) + 1) ? 1 : 0;
  }
  Say("dispatches " + std::to_string(ran));
}

// Quits the loop when the test closes our standard input; runs the commands it writes there.
void WatchStdin() {
  winport::MessageLoop::ForCurrentThread().WatchFd(0, EPOLLIN, [](uint32_t) {
    static std::string pending;
    char buf[64];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      winport::MessageLoop::ForCurrentThread().UnwatchFd(0);
      g_quit = true;
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.rfind("measure ", 0) == 0) Measure(atoi(line.c_str() + 8));
      static std::vector<int> filler;
      if (line.rfind("fill ", 0) == 0) {
        // A line logged now, while descriptors are free, primes what the sanitizers check when
        // the agent logs without any.
        CSingleton<FileLogger>::Instance().Log(0, __LINE__, L"peer", L"taking every free descriptor", CQXOBJ(),
                                               CQXOBJ(), CQXOBJ(), CQXOBJ(), CQXOBJ(), CQXOBJ(), CQXOBJ(),
                                               CQXOBJ(), CQXOBJ());
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
        for (int keep = atoi(line.c_str() + 5); keep > 0 && !filler.empty(); --keep) {
          close(filler.back());
          filler.pop_back();
        }
        Say("filled " + std::to_string(filler.size()));
      }
      if (line == "unfill") {
        for (int fd : filler) close(fd);
        filler.clear();
      }
    }
  });
}

// The next line of standard input; false at its end.
bool ReadCommand(std::string* line) {
  line->clear();
  char ch;
  for (;;) {
    ssize_t n = read(0, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (ch == '\n') return true;
    *line += ch;
  }
}

void WaitStdinClosed() {
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
}

void Pump() {
  auto& loop = winport::MessageLoop::ForCurrentThread();
  while (!g_quit) loop.RunOnce(-1);
}

class EchoListener : public CShareAgentListener {
 public:
  CShareAgent* agent = nullptr;
  std::string name;

  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) override {
    switch (msg->msg_no) {
      case kPostEcho: {
        CShareMsg out(kPostEchoed);
        out.SetBody(msg->Body());
        agent->PutMsg(sender, out);
        break;
      }
      case kCallEcho:
        reply->msg_no = kCallEchoed;
        reply->SetBody(msg->Body());
        reply->WriteStr("pong:" + name);
        break;
      case kAskSendBack: {
        CShareMsg ask(kSendBack);
        ask.WriteStr("from " + name);
        CShareMsg answer;
        int ok = agent->SendMsg(sender, ask, &answer);
        CShareMsg done(kSendBackDone);
        done.WriteUint(static_cast<unsigned int>(ok));
        std::string text;
        answer.ReadStrAssign(text);
        done.WriteStr(text);
        agent->PutMsg(sender, done);
        break;
      }
      case kCrossSend: {
        CShareMsg call(kCrossCall);
        int ok = agent->SendMsg(sender, call, nullptr);
        CShareMsg done(kCrossDone);
        done.WriteUint(static_cast<unsigned int>(ok));
        agent->PutMsg(sender, done);
        break;
      }
      case kQuit:
        g_quit = true;
        break;
      default:
        break;
    }
  }
};

int Echo(const std::string& center, const std::string& name) {
  EchoListener listener;
  listener.name = name;
  CShareAgent agent(W(center), name, &listener, L"echo peer");
  listener.agent = &agent;
  Say("ready " + std::to_string(agent.status));
  if (agent.status != 0) return 1;
  WatchStdin();
  Pump();
  return 0;
}

int Flood(const std::string& center, const std::string& target, const std::string& prefix, int agents, int count) {
  CShareAgentListener listener;  // the quit comes through standard input
  std::vector<std::unique_ptr<CShareAgent>> all;
  std::vector<void*> ids;
  for (int i = 0; i < agents; ++i) {
    all.push_back(std::make_unique<CShareAgent>(W(center), prefix + "-" + std::to_string(i), &listener, L"flood"));
    if (all.back()->status != 0) {
      Say("register failed " + std::to_string(i));
      return 1;
    }
    ids.push_back(all.back()->FindAgent(target));
    if (!ids.back()) {
      Say("target missing");
      return 1;
    }
  }
  int refused = 0;
  auto& loop = winport::MessageLoop::ForCurrentThread();
  for (int seq = 0; seq < count; ++seq) {
    for (int i = 0; i < agents; ++i) {
      CShareMsg msg(kFlood);
      msg.WriteUint(static_cast<unsigned int>(i));
      msg.WriteUint(static_cast<unsigned int>(seq));
      if (!all[i]->PutMsg(ids[i], msg)) ++refused;
    }
    loop.RunOnce(0);
  }
  Say("posted refused=" + std::to_string(refused));
  WatchStdin();
  Pump();
  return 0;
}

int Silent(const std::string& center, const std::string& name) {
  CShareAgentListener listener;
  CShareAgent agent(W(center), name, &listener, L"silent peer");
  Say("ready " + std::to_string(agent.status));
  WaitStdinClosed();
  return 0;
}

int Dup(const std::string& center, const std::string& name, const std::string& text) {
  CShareAgentListener listener;
  CShareAgent agent(W(center), name, &listener, W(text));
  Say("status " + std::to_string(agent.status));
  return agent.status;
}

int Churn(const std::string& center, const std::string& name, int times) {
  const std::string owner = winport::env::AgentCenterDir(center) + "/" + name + ".owner";
  int held = 0;
  for (int i = 0; i < times; ++i) {
    CShareAgentListener listener;
    CShareAgent agent(W(center), name, &listener, L"");
    if (agent.status != 0) continue;
    const int fd = open(owner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      Say("overlap");
      return 3;
    }
    close(fd);
    unlink(owner.c_str());
    ++held;
  }
  Say("held " + std::to_string(held));
  return 0;
}

int SetValue(const std::string& center, const std::string& name, const std::string& text) {
  CShareAgentListener listener;
  CShareAgent agent(W(center), "value-setter", &listener, L"");
  bool ok = agent.status == 0 && agent.SetValue(name, CShareValue::WStr(W(text)));
  Say(ok ? "set" : "set failed");
  return ok ? 0 : 1;
}

int GetValue(const std::string& center, const std::string& name) {
  CShareAgentListener listener;
  CShareAgent agent(W(center), "value-getter", &listener, L"");
  CShareValue v;
  std::wstring text;
  if (agent.status != 0 || !agent.GetValue(name, v) || !v.GetWStrAssign(text)) {
    Say("missing");
    return 1;
  }
  Say("value " + winport::text::WideToUtf8(text));
  return 0;
}

// A raw connection to TARGET's socket, the way a hostile local program would open one.
int RawConnect(const std::string& center, const std::string& target) {
  std::string path = winport::env::AgentCenterDir(center) + "/" + target + ".sock";
  int pfd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (pfd < 0) return -1;
  std::string proc = "/proc/self/fd/" + std::to_string(pfd);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, proc.c_str(), proc.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int err = errno;
  close(pfd);
  if (rc != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Greets as |claimed|, posts |msg_no| and waits until the receiver closes or 5 s pass.
// Returns "closed" or "open".
std::string GreetAndPost(int fd, const std::string& claimed, unsigned int msg_no) {
  std::string bytes = peerlink::EncodeHello(claimed) + peerlink::EncodePost(CShareMsg(msg_no));
  if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return "closed";
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return "open";
  char c;
  return recv(fd, &c, 1, 0) <= 0 ? "closed" : "open";
}

int Forge(const std::string& center, const std::string& own, const std::string& claimed, const std::string& target) {
  CShareAgentListener listener;
  CShareAgent agent(W(center), own, &listener, L"");
  if (agent.status != 0) {
    Say("register failed");
    return 1;
  }
  int fd = RawConnect(center, target);
  if (fd < 0) {
    Say("connect failed");
    return 1;
  }
  std::string forged = GreetAndPost(fd, claimed, 50);
  close(fd);
  // Then the same with our own name: this one must get through.
  fd = RawConnect(center, target);
  std::string bytes = peerlink::EncodeHello(own) + peerlink::EncodePost(CShareMsg(51));
  ssize_t n = fd < 0 ? -1 : send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  Say("forged " + forged + " honest " + (n == static_cast<ssize_t>(bytes.size()) ? "sent" : "failed"));
  WaitStdinClosed();
  if (fd >= 0) close(fd);
  return 0;
}

bool DropToNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
    Say("setuid failed");
    return false;
  }
  // Changing user makes the process undumpable, which would also hide our own /proc/self/fd.
  prctl(PR_SET_DUMPABLE, 1);
  return true;
}

int Nobody(const std::string& center, const std::string& target) {
  if (!DropToNobody()) return 1;
  int fd = RawConnect(center, target);
  if (fd < 0) {
    Say(std::string("connect failed ") + (errno == EACCES ? "EACCES" : std::to_string(errno)));
    return 0;
  }
  Say("greeted " + GreetAndPost(fd, target, 52));
  close(fd);
  return 0;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int Hostile(const std::string& center, const std::string& target, const std::string& mode, int count, long arg) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  CShareAgentListener listener;
  CShareAgent agent(W(center), "hostile", &listener, L"");
  if (agent.status != 0) {
    Say("register failed");
    return 1;
  }
  std::string hello = peerlink::EncodeHello("hostile");
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = RawConnect(center, target);
    if (fd < 0) break;
    fds.push_back(fd);
    if (mode == "silent") continue;
    if (!SendAll(fd, hello)) continue;
    if (mode == "half") {
      // A frame as long as frames may be, of which only |arg| bytes ever come.
      std::string head;
      peerlink::PutU32(head, static_cast<uint32_t>(peerlink::kMaxFrame));
      peerlink::PutU32(head, peerlink::kFramePost);
      peerlink::PutU32(head, 0x4242);
      SendAll(fd, head + std::string(static_cast<size_t>(arg) - head.size(), 'h'));
    } else if (mode == "calls") {
      for (long c = 0; c < arg; ++c) {
        CShareMsg ask(kBigReply);
        ask.WriteUint(4u << 20);
        if (!SendAll(fd, peerlink::EncodeCall(static_cast<uint64_t>(c + 1), ask))) break;
      }
    }
  }
  Say("open " + std::to_string(fds.size()));
  std::string line;
  while (ReadCommand(&line)) {
    if (line != "check") continue;
    int closed = 0;
    for (int fd : fds) {
      pollfd p{fd, POLLRDHUP, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) ++closed;
    }
    Say("closed " + std::to_string(closed));
  }
  for (int fd : fds) close(fd);
  return 0;
}

// Stands for a later process that was given the pid of the dead agent |name|.
int Reuse(const std::string& center, const std::string& name, const std::string& target, const std::string& fields) {
  std::string path = winport::env::AgentCenterDir(center) + "/" + name + ".pid";
  char buf[128] = {};
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ssize_t n = fd < 0 ? -1 : pread(fd, buf, sizeof buf - 1, 0);
  const char* rest = n > 0 ? strchr(buf, ' ') : nullptr;
  if (!rest) {
    Say("no record");
    return 1;
  }
  std::string record = std::to_string(getpid()) + rest;
  if (fields == "pid+start") {
    // Our own start time in place of the dead agent's.
    char stat[1024] = {};
    int sfd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    ssize_t got = sfd < 0 ? -1 : read(sfd, stat, sizeof stat - 1);
    if (sfd >= 0) close(sfd);
    const char* p = got > 0 ? strrchr(stat, ')') : nullptr;
    for (int field = 2; p && *p && field < 22; ++p) field += *p == ' ';
    size_t last = record.rfind(' ');
    if (!p || last == std::string::npos) {
      Say("no start time");
      return 1;
    }
    record = record.substr(0, last + 1) + std::to_string(strtoull(p, nullptr, 10)) + "\n";
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
    Say("rewrite failed");
    return 1;
  }
  close(fd);
  int conn = RawConnect(center, target);
  if (conn < 0) {
    Say("connect failed");
    return 1;
  }
  Say("greeted " + GreetAndPost(conn, name, kForeignPost));
  close(conn);
  return 0;
}

int PostExit(const std::string& center, const std::string& target, int count, int bytes) {
  CShareAgentListener listener;
  auto agent = std::make_unique<CShareAgent>(W(center), "poster", &listener, L"");
  void* to = agent->status == 0 ? agent->FindAgent(target) : nullptr;
  if (!to) {
    Say("target missing");
    return 1;
  }
  int queued = 0;
  for (int seq = 0; seq < count; ++seq) {
    CShareMsg msg(kFlood);
    msg.WriteUint(0);
    msg.WriteUint(static_cast<unsigned int>(seq));
    msg.WriteStr(std::string(static_cast<size_t>(bytes), 'q'));
    queued += agent->PutMsg(to, msg) ? 1 : 0;
  }
  Say("posted " + std::to_string(queued));
  Say("closing");
  agent.reset();
  return 0;
}

int Play(const std::vector<std::string>& a) {
  auto need = [&](size_t n) { return a.size() >= n; };
  if (need(4) && a[1] == "echo") return Echo(a[2], a[3]);
  if (need(7) && a[1] == "flood") return Flood(a[2], a[3], a[4], atoi(a[5].c_str()), atoi(a[6].c_str()));
  if (need(4) && a[1] == "silent") return Silent(a[2], a[3]);
  if (need(5) && a[1] == "dup") return Dup(a[2], a[3], a[4]);
  if (need(5) && a[1] == "churn") return Churn(a[2], a[3], atoi(a[4].c_str()));
  if (need(5) && a[1] == "setvalue") return SetValue(a[2], a[3], a[4]);
  if (need(4) && a[1] == "getvalue") return GetValue(a[2], a[3]);
  if (need(6) && a[1] == "forge") return Forge(a[2], a[3], a[4], a[5]);
  if (need(4) && a[1] == "nobody") return Nobody(a[2], a[3]);
  if (need(6) && a[1] == "hostile") {
    return Hostile(a[2], a[3], a[4], atoi(a[5].c_str()), a.size() > 6 ? atol(a[6].c_str()) : 0);
  }
  if (need(6) && a[1] == "reuse") return Reuse(a[2], a[3], a[4], a[5]);
  if (need(6) && a[1] == "postexit") return PostExit(a[2], a[3], atoi(a[4].c_str()), atoi(a[5].c_str()));
  if (need(4) && a[1] == "fd-limit") {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(atol(a[2].c_str()));
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      Say("setrlimit failed");
      return 1;
    }
    std::vector<std::string> rest(a);
    rest.erase(rest.begin() + 1, rest.begin() + 3);
    return Play(rest);
  }
  if (need(3) && a[1] == "as-nobody") {
    if (!DropToNobody()) return 1;
    std::vector<std::string> rest(a);
    rest.erase(rest.begin() + 1);
    return Play(rest);
  }
  fprintf(stderr, "usage: peerlink_peer ROLE ARGS...\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) { return Play(std::vector<std::string>(argv, argv + argc)); }
