// The peer program of the agent tests: a real other process that registers agents and talks to
// the test. Roles (first argument):
//   echo   CENTER NAME                 serve the requests of PeerProtocol.h
//   flood  CENTER TARGET PREFIX N M    register N agents PREFIX-i, each posts M kFlood to TARGET
//   silent CENTER NAME                 register, then never pump the loop (never replies)
//   dup    CENTER NAME TEXT            try to register NAME; exit code is the status
//   setvalue CENTER NAME TEXT / getvalue CENTER NAME
//   forge  CENTER OWN CLAIMED TARGET   register OWN, then greet TARGET as CLAIMED, then as OWN
//   nobody CENTER TARGET               drop to user nobody, then try to greet TARGET
//   as-nobody ROLE ARGS...             drop to user nobody, then play ROLE ("setuid failed" when
//                                      that is impossible)
// Lines on standard output tell the test what happened; the peer ends when standard input closes
// (or on kQuit).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// Quits the loop when the test closes our standard input.
void WatchStdin() {
  winport::MessageLoop::ForCurrentThread().WatchFd(0, EPOLLIN, [](uint32_t) {
    char buf[64];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      winport::MessageLoop::ForCurrentThread().UnwatchFd(0);
      g_quit = true;
    }
  });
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

int Play(const std::vector<std::string>& a) {
  auto need = [&](size_t n) { return a.size() >= n; };
  if (need(4) && a[1] == "echo") return Echo(a[2], a[3]);
  if (need(7) && a[1] == "flood") return Flood(a[2], a[3], a[4], atoi(a[5].c_str()), atoi(a[6].c_str()));
  if (need(4) && a[1] == "silent") return Silent(a[2], a[3]);
  if (need(5) && a[1] == "dup") return Dup(a[2], a[3], a[4]);
  if (need(5) && a[1] == "setvalue") return SetValue(a[2], a[3], a[4]);
  if (need(4) && a[1] == "getvalue") return GetValue(a[2], a[3]);
  if (need(6) && a[1] == "forge") return Forge(a[2], a[3], a[4], a[5]);
  if (need(4) && a[1] == "nobody") return Nobody(a[2], a[3]);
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
