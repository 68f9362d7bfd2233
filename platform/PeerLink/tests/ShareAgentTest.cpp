// Agents against real peer processes (the peer program of PeerMain.cpp) and in one process.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BaseCore/Logger.h"
#include "AgentLimits.h"
#include "Center.h"
#include "testsupport/ChildProcess.h"
#include "PeerLink/ShareAgent.h"
#include "PeerProtocol.h"
#include "RecordNames.h"
#include "SendFault.h"
#include "Wire.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestClock.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QX_SANITIZER_HEAP 1
#endif
#endif
#ifdef QX_SANITIZER_HEAP
// The sanitizers' allocator keeps the heap; its runtime answers this (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace peertest;

namespace {

const char kCenter[] = "test_center";

// The peer program of these tests (PeerMain.cpp), role first in its arguments.
std::string PeerProgram() { return qxtest::TestProgram("peerlink_peer"); }

struct Received {
  unsigned int msg_no = 0;
  std::string body;
  void* sender = nullptr;
  std::string sender_name;
};

// Records what arrives; |on_msg| may answer.
class Recorder : public CShareAgentListener {
 public:
  CShareAgent* agent = nullptr;
  std::vector<Received> msgs;
  std::vector<std::wstring> duplicates;
  std::function<void(CShareMsg*, void*, CShareMsg*)> on_msg;

  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) override {
    Received r;
    r.msg_no = msg->msg_no;
    r.body = msg->Body();
    r.sender = sender;
    if (agent) r.sender_name = agent->GetAgentName(sender);
    msgs.push_back(r);
    if (on_msg) on_msg(msg, sender, reply);
  }
  void OnShareAgentDuplicate(const wchar_t* text) override { duplicates.push_back(text); }

  const Received* Find(unsigned int msg_no) const {
    for (const Received& r : msgs) {
      if (r.msg_no == msg_no) return &r;
    }
    return nullptr;
  }
};

// An agent with its recorder.
struct TestAgent {
  Recorder rec;
  std::unique_ptr<CShareAgent> agent;
  explicit TestAgent(const std::string& name, const std::wstring& text = L"test") {
    agent = std::make_unique<CShareAgent>(winport::text::Utf8ToWide(kCenter), name, &rec, text);
    rec.agent = agent.get();
  }
  CShareAgent* operator->() { return agent.get(); }
};

winport::MessageLoop& Loop() { return winport::MessageLoop::ForCurrentThread(); }

bool PumpUntil(const std::function<bool()>& done) { return Loop().RunUntil(done, 20000); }

// Lines logged while the scope lives.
class LogCapture {
 public:
  LogCapture() {
    CSingleton<FileLogger>::Instance().SetObserver([this](int, const std::wstring&, int, const std::wstring& text) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(winport::text::WideToUtf8(text));
    });
  }
  ~LogCapture() { CSingleton<FileLogger>::Instance().SetObserver(nullptr); }
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }
  // The first line holding |part|, or empty.
  std::string Find(const std::string& part) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& l : lines_) {
      if (l.find(part) != std::string::npos) return l;
    }
    return std::string();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A connection to |name|'s socket from this process, the way a broken peer would open one.
int RawConnect(const std::string& dir, const std::string& name) {
  int pfd = open((dir + "/" + name + ".sock").c_str(), O_PATH | O_CLOEXEC);
  if (pfd < 0) return -1;
  std::string proc = "/proc/self/fd/" + std::to_string(pfd);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, proc.c_str(), proc.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    fd = -1;
  }
  close(pfd);
  return fd;
}

bool ClosedByPeer(int fd) {
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

// The agents' bounds, restored at scope end.
class LimitsScope {
 public:
  LimitsScope() : saved_(peerlink::AgentLimits()) {}
  ~LimitsScope() { peerlink::AgentLimits() = saved_; }
  peerlink::Limits* operator->() { return &peerlink::AgentLimits(); }

 private:
  peerlink::Limits saved_;
};

// The number after |prefix| in |line|, or -1.
long NumberAfter(const std::string& line, const std::string& prefix) {
  size_t at = line.find(prefix);
  return at == std::string::npos ? -1 : atol(line.c_str() + at + prefix.size());
}

class AgentTest : public ::testing::Test {
 protected:
  std::string CenterDir() const { return winport::env::AgentCenterDir(kCenter); }

  // Lets other users pass through |dir| and the sandbox folders above it (search right only),
  // until the test ends. False when a folder above the sandbox keeps them out anyway.
  bool LetOthersPass(const std::string& dir) {
    for (std::string up = sandbox_.root(); up.size() > 1;) {
      up = up.substr(0, up.rfind('/'));
      struct stat st;
      if (!up.empty() && (stat(up.c_str(), &st) != 0 || (st.st_mode & 0001) == 0)) return false;
    }
    for (std::string d = dir; d.size() >= sandbox_.root().size(); d = d.substr(0, d.rfind('/'))) {
      struct stat st;
      if (stat(d.c_str(), &st) == 0 && (st.st_mode & 0001) == 0) {
        chmod(d.c_str(), (st.st_mode & 07777) | 0011);
        opened_.push_back(d);
      }
    }
    return true;
  }
  // Takes back what LetOthersPass gave.
  void CloseToOthers() {
    for (const std::string& d : opened_) {
      struct stat st;
      if (stat(d.c_str(), &st) == 0) chmod(d.c_str(), (st.st_mode & 07777) & ~0011);
    }
    opened_.clear();
  }
  void TearDown() override { CloseToOthers(); }

  qxtest::Sandbox sandbox_;
  std::vector<std::string> opened_;
};

TEST_F(AgentTest, PostsAndSendsInBothDirections) {
  TestAgent me("host");
  ASSERT_EQ(0, me->status);
  me.rec.on_msg = [](CShareMsg* msg, void*, CShareMsg* reply) {
    if (msg->msg_no == kSendBack) reply->WriteStr("answer from host");
  };
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"echo", kCenter, "peer"}));
  ASSERT_EQ("ready 0", child.NextLine());

  void* peer = me->FindAgent("peer");
  ASSERT_NE(nullptr, peer);
  EXPECT_EQ("peer", me->GetAgentName(peer));
  DWORD pid = 0;
  GetWindowThreadProcessId(me->GetAgentHWND(peer), &pid);
  EXPECT_EQ(static_cast<DWORD>(child.pid()), pid);
  EXPECT_TRUE(IsWindow(me->GetAgentHWND(peer)));
  std::list<std::string> names;
  me->GetAllAgentName(names);
  EXPECT_EQ((std::list<std::string>{"host", "peer"}), names);

  // Post there, post back.
  CShareMsg post(kPostEcho);
  post.WriteWStr(L"\u4f60\u597d");
  ASSERT_TRUE(me->PutMsg(peer, post));
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(kPostEchoed) != nullptr; }));
  EXPECT_EQ(post.Body(), me.rec.Find(kPostEchoed)->body);
  EXPECT_EQ("peer", me.rec.Find(kPostEchoed)->sender_name);

  // Send there and read the reply.
  CShareMsg call(kCallEcho);
  call.WriteUint(5);
  CShareMsg reply;
  reply.msg_no = 0xdead;
  ASSERT_NE(0, me->SendMsg(peer, call, &reply));
  EXPECT_EQ(kCallEchoed, reply.msg_no);
  unsigned int u = 0;
  std::string s;
  EXPECT_TRUE(reply.ReadUint(&u));
  EXPECT_EQ(5u, u);
  EXPECT_TRUE(reply.ReadStrAssign(s));
  EXPECT_EQ("pong:peer", s);

  // The peer sends to us and gets our answer.
  ASSERT_TRUE(me->PutMsg(peer, CShareMsg(kAskSendBack)));
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(kSendBackDone) != nullptr; }));
  CShareMsg done(kSendBackDone);
  done.SetBody(me.rec.Find(kSendBackDone)->body);
  EXPECT_TRUE(done.ReadUint(&u));
  EXPECT_EQ(1u, u);
  EXPECT_TRUE(done.ReadStrAssign(s));
  EXPECT_EQ("answer from host", s);
  ASSERT_NE(nullptr, me.rec.Find(kSendBack));
  EXPECT_EQ("peer", me.rec.Find(kSendBack)->sender_name);
  EXPECT_EQ(0, child.Finish());
}

TEST_F(AgentTest, TwoHundredAgentsPostInOrderToOneReceiver) {
  TestAgent me("receiver");
  ASSERT_EQ(0, me->status);
  const int kChildren = 4, kAgents = 50, kCount = 100;
  std::vector<std::unique_ptr<qxtest::ChildProcess>> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(std::make_unique<qxtest::ChildProcess>());
    ASSERT_TRUE(children.back()->Start(PeerProgram(), {"flood", kCenter, "receiver", "flood" + std::to_string(c),
                                                       std::to_string(kAgents), std::to_string(kCount)}));
  }
  for (auto& c : children) EXPECT_EQ("posted refused=0", c->NextLine());
  ASSERT_TRUE(PumpUntil([&] { return me.rec.msgs.size() >= size_t(kChildren * kAgents * kCount); }));
  std::map<std::string, unsigned int> next;
  int out_of_order = 0, wrong_sender = 0;
  for (const Received& r : me.rec.msgs) {
    CShareMsg m(r.msg_no);
    ASSERT_TRUE(m.SetBody(r.body));
    unsigned int index = 0, seq = 0;
    ASSERT_TRUE(m.ReadUint(&index));
    ASSERT_TRUE(m.ReadUint(&seq));
    // The name comes from the authenticated connection, the index from the message.
    if (r.sender_name.substr(r.sender_name.rfind('-') + 1) != std::to_string(index)) ++wrong_sender;
    if (next[r.sender_name]++ != seq) ++out_of_order;
  }
  EXPECT_EQ(0, wrong_sender);
  EXPECT_EQ(0, out_of_order);
  EXPECT_EQ(size_t(kChildren * kAgents), next.size());
  for (auto& [name, n] : next) EXPECT_EQ(unsigned(kCount), n) << name;
  for (auto& c : children) EXPECT_EQ(0, c->Finish());
}

// What an agent knows of another is forgotten once that one is gone: hundreds of short-lived
// agents (each command, each game) leave the record table at its size before them.
TEST_F(AgentTest, GoneAgentsAreForgotten) {
  LimitsScope limits;
  limits->greet_ms = 200;  // the check runs every 50 ms
  limits->frame_ms = 200;
  TestAgent me("receiver");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess keeper;
  ASSERT_TRUE(keeper.Start(PeerProgram(), {"silent", kCenter, "keeper"}));
  ASSERT_EQ("ready 0", keeper.NextLine());
  void* kept = me->FindAgent("keeper");
  ASSERT_NE(nullptr, kept);
  const size_t base = me->KnownAgentCount();
  const int kChildren = 3, kAgents = 100;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    me.rec.msgs.clear();
    std::vector<std::unique_ptr<qxtest::ChildProcess>> children;
    for (int c = 0; c < kChildren; ++c) {
      children.push_back(std::make_unique<qxtest::ChildProcess>());
      ASSERT_TRUE(children.back()->Start(
          PeerProgram(), {"flood", kCenter, "receiver", "short" + std::to_string(round * 10 + c), std::to_string(kAgents), "1"}));
    }
    for (auto& c : children) EXPECT_EQ("posted refused=0", c->NextLine());
    ASSERT_TRUE(PumpUntil([&] { return me.rec.msgs.size() >= size_t(kChildren * kAgents); }));
    EXPECT_GE(me->KnownAgentCount(), base + kChildren * kAgents) << "every sender was known while it lived";
    for (auto& c : children) EXPECT_EQ(0, c->Finish());
    ASSERT_TRUE(PumpUntil([&] { return me->KnownAgentCount() == base; })) << me->KnownAgentCount();
    void* gone = me.rec.msgs.front().sender;
    EXPECT_EQ("", me->GetAgentName(gone)) << "a gone agent's id answers unknown";
    EXPECT_FALSE(IsWindow(me->GetAgentHWND(gone)));
    EXPECT_FALSE(me->PutMsg(gone, CShareMsg(kPostEcho)));
  }
  EXPECT_EQ("keeper", me->GetAgentName(kept)) << "a living agent stays known";
  EXPECT_TRUE(IsWindow(me->GetAgentHWND(kept)));
  EXPECT_EQ(0, keeper.Finish());
}

TEST_F(AgentTest, SendToAnAgentThatNeverRepliesTimesOutWhileTheLoopRuns) {
  TestAgent me("caller");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"silent", kCenter, "mute"}));
  ASSERT_EQ("ready 0", child.NextLine());
  void* mute = me->FindAgent("mute");
  ASSERT_NE(nullptr, mute);
  int ticks = 0;
  uint64_t timer = Loop().AddTimer(5, [&] { ++ticks; });
  me->SetSendTimeout(300);
  CShareMsg reply;
  EXPECT_EQ(0, me->SendMsg(mute, CShareMsg(kCallEcho), &reply));
  Loop().CancelTimer(timer);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(0, child.Finish());
}

TEST_F(AgentTest, TwoAgentsSendingToEachOtherBothFinish) {
  TestAgent me("host");
  ASSERT_EQ(0, me->status);
  bool answered = false;
  me.rec.on_msg = [&](CShareMsg* msg, void*, CShareMsg* reply) {
    if (msg->msg_no == kCrossCall) {
      answered = true;
      reply->WriteUint(1);
    }
  };
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"echo", kCenter, "peer"}));
  ASSERT_EQ("ready 0", child.NextLine());
  void* peer = me->FindAgent("peer");
  // The peer starts its send to us, and we send to it before serving that send.
  ASSERT_TRUE(me->PutMsg(peer, CShareMsg(kCrossSend)));
  CShareMsg reply;
  EXPECT_NE(0, me->SendMsg(peer, CShareMsg(kCallEcho), &reply));
  EXPECT_EQ(kCallEchoed, reply.msg_no);
  // The peer's call and its echo reply travel on different connections, so the call may still be
  // on its way when our send returns.
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(kCrossDone) != nullptr; }));
  CShareMsg done(kCrossDone);
  done.SetBody(me.rec.Find(kCrossDone)->body);
  unsigned int ok = 0;
  EXPECT_TRUE(done.ReadUint(&ok));
  EXPECT_EQ(1u, ok);
  EXPECT_EQ(0, child.Finish());
}

TEST_F(AgentTest, SecondRegistrationFailsAndTellsTheLivingAgent) {
  auto first = std::make_unique<TestAgent>("single");
  ASSERT_EQ(0, (*first)->status);
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"dup", kCenter, "single", "second instance \xc3\xb1"}));
  EXPECT_EQ("status 2", child.NextLine());
  EXPECT_EQ(SHARE_AGENT_DUPLICATE, child.Finish());
  ASSERT_TRUE(PumpUntil([&] { return !first->rec.duplicates.empty(); }));
  EXPECT_EQ(L"second instance \u00f1", first->rec.duplicates[0]);

  // In the same process too.
  TestAgent again("single", L"same process");
  EXPECT_EQ(SHARE_AGENT_DUPLICATE, again->status);
  EXPECT_EQ(nullptr, again->GetHWND());
  ASSERT_TRUE(PumpUntil([&] { return first->rec.duplicates.size() == 2; }));
  EXPECT_EQ(L"same process", first->rec.duplicates[1]);

  // Once the agent is gone the name is free again, and none of its files is left.
  first.reset();
  for (const char* file : {"single.lock", "single.sock", "single.pid"}) {
    SCOPED_TRACE(file);
    EXPECT_NE(0, access((CenterDir() + "/" + file).c_str(), F_OK));
  }
  qxtest::ChildProcess later;
  ASSERT_TRUE(later.Start(PeerProgram(), {"dup", kCenter, "single", "later"}));
  EXPECT_EQ("status 0", later.NextLine());
  EXPECT_EQ(0, later.Finish());
}

TEST_F(AgentTest, AgentsThatComeAndGoAtOnceNeverHoldOneNameTogether) {
  // Each unregistering agent removes its lock file while it still holds the lock; a newcomer
  // that locked the removed file meanwhile must not count as the holder.
  qxtest::ChildProcess a, b;
  ASSERT_TRUE(a.Start(PeerProgram(), {"churn", kCenter, "contended", "2000"}));
  ASSERT_TRUE(b.Start(PeerProgram(), {"churn", kCenter, "contended", "2000"}));
  const std::string a_line = a.NextLine();
  const std::string b_line = b.NextLine();
  EXPECT_EQ(0, a.Finish()) << a_line;
  EXPECT_EQ(0, b.Finish()) << b_line;
  EXPECT_EQ(a_line.rfind("held ", 0), 0u) << a_line;
  EXPECT_EQ(b_line.rfind("held ", 0), 0u) << b_line;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(CenterDir())) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(AgentTest, KilledAgentIsDeadAndItsNameIsTakenOver) {
  TestAgent me("watcher");
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"silent", kCenter, "victim"}));
  ASSERT_EQ("ready 0", child.NextLine());
  void* victim = me->FindAgent("victim");
  ASSERT_NE(nullptr, victim);
  HWND hwnd = me->GetAgentHWND(victim);
  EXPECT_TRUE(IsWindow(hwnd));
  child.Kill(SIGKILL);
  EXPECT_EQ(128 + SIGKILL, child.Finish());

  EXPECT_FALSE(IsWindow(hwnd));
  DWORD pid = 1;
  GetWindowThreadProcessId(hwnd, &pid);
  EXPECT_EQ(0u, pid);
  EXPECT_EQ(nullptr, me->FindAgent("victim"));
  EXPECT_FALSE(me->PutMsg(victim, CShareMsg(kPostEcho)));
  EXPECT_EQ(0, me->SendMsg(victim, CShareMsg(kCallEcho), nullptr));
  std::list<std::string> names;
  me->GetAllAgentName(names);
  EXPECT_EQ(std::list<std::string>{"watcher"}, names);

  // The stale socket and record of the dead process are taken over.
  TestAgent heir("victim");
  ASSERT_EQ(0, heir->status);
  void* id = me->FindAgent("victim");
  ASSERT_NE(nullptr, id);
  EXPECT_NE(victim, id);
  EXPECT_TRUE(IsWindow(me->GetAgentHWND(id)));
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_TRUE(me->PutMsg(id, CShareMsg(77)));
  ASSERT_TRUE(PumpUntil([&] { return heir.rec.Find(77) != nullptr; }));
  EXPECT_EQ("watcher", heir.rec.Find(77)->sender_name);
}

TEST_F(AgentTest, ConnectionsOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
  LogCapture log;
  TestAgent me("guarded");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess echo;
  ASSERT_TRUE(echo.Start(PeerProgram(), {"echo", kCenter, "peer"}));
  ASSERT_EQ("ready 0", echo.NextLine());

  // The private folder alone keeps the other user out.
  qxtest::ChildProcess first;
  ASSERT_TRUE(first.Start(PeerProgram(), {"nobody", kCenter, "guarded"}));
  EXPECT_EQ("connect failed EACCES", first.NextLine());
  first.Finish();

  // With the folders opened up, the credential check still refuses the connection.
  // Only folders of the sandbox are opened; the folders above it must already be searchable.
  if (!LetOthersPass(CenterDir())) GTEST_SKIP() << "a folder above the sandbox is not searchable by other users";
  chmod((CenterDir() + "/guarded.sock").c_str(), 0777);
  qxtest::ChildProcess second;
  ASSERT_TRUE(second.Start(PeerProgram(), {"nobody", kCenter, "guarded"}));
  std::string line = second.NextLine();
  CloseToOthers();
  EXPECT_EQ("greeted closed", line);
  second.Finish();
  EXPECT_EQ(1, log.Count("connection of user 65534"));
  EXPECT_EQ(nullptr, me.rec.Find(52));

  // Other peers are still served.
  CShareMsg reply;
  EXPECT_NE(0, me->SendMsg(me->FindAgent("peer"), CShareMsg(kCallEcho), &reply));
  echo.Finish();
}

// A super-user agent in the center of an unprivileged user: it registers without touching the
// folder, hands its files to the owner and talks with the owner's agents both ways.
TEST_F(AgentTest, SuperUserAgentJoinsTheCenterOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the center's owner as another user";
  ASSERT_TRUE(qxtest::MakeDirs(CenterDir()));
  ASSERT_EQ(0, chmod(CenterDir().c_str(), 0700));
  ASSERT_EQ(0, chown(CenterDir().c_str(), 65534, 65534));
  if (!LetOthersPass(CenterDir().substr(0, CenterDir().rfind('/')))) {
    GTEST_SKIP() << "a folder above the sandbox is not searchable by other users";
  }
  qxtest::ChildProcess owner;
  ASSERT_TRUE(owner.Start(PeerProgram(), {"as-nobody", "echo", kCenter, "peer"}));
  std::string line = owner.NextLine();
  if (line == "setuid failed") GTEST_SKIP() << "dropping to user nobody is impossible here";
  ASSERT_EQ("ready 0", line);

  TestAgent me("root-agent");
  ASSERT_EQ(0, me->status);
  me.rec.on_msg = [](CShareMsg* msg, void*, CShareMsg* reply) {
    if (msg->msg_no == kSendBack) reply->WriteStr("answer from root");
  };
  struct stat st;
  ASSERT_EQ(0, stat(CenterDir().c_str(), &st));
  EXPECT_EQ(65534u, st.st_uid);
  EXPECT_EQ(0700u, st.st_mode & 07777);
  for (const char* file : {"root-agent.sock", "root-agent.pid", "root-agent.lock"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(0, lstat((CenterDir() + "/" + file).c_str(), &st));
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(65534u, st.st_gid);
  }

  void* peer = me->FindAgent("peer");
  ASSERT_NE(nullptr, peer);
  CShareMsg reply;
  ASSERT_NE(0, me->SendMsg(peer, CShareMsg(kCallEcho), &reply));
  std::string s;
  EXPECT_TRUE(reply.ReadStrAssign(s));
  EXPECT_EQ("pong:peer", s);
  // The owner's agent posts to us and sends to us.
  ASSERT_TRUE(me->PutMsg(peer, CShareMsg(kPostEcho)));
  ASSERT_TRUE(me->PutMsg(peer, CShareMsg(kAskSendBack)));
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(kSendBackDone) != nullptr; }));
  EXPECT_NE(nullptr, me.rec.Find(kPostEchoed));
  EXPECT_EQ("peer", me.rec.Find(kSendBack)->sender_name);
  CShareMsg done;
  done.SetBody(me.rec.Find(kSendBackDone)->body);
  unsigned int ok = 0;
  EXPECT_TRUE(done.ReadUint(&ok));
  EXPECT_EQ(1u, ok);
  EXPECT_TRUE(done.ReadStrAssign(s));
  EXPECT_EQ("answer from root", s);

  // A value the super-user sets is readable by the owner.
  ASSERT_TRUE(me->SetValue("from-root", CShareValue::WStr(L"root")));
  qxtest::ChildProcess reader;
  ASSERT_TRUE(reader.Start(PeerProgram(), {"as-nobody", "getvalue", kCenter, "from-root"}));
  EXPECT_EQ("value root", reader.NextLine());
  EXPECT_EQ(0, reader.Finish());
  EXPECT_EQ(0, owner.Finish());
}

// Connections that never say who they are cannot lock real senders out: at the connection limit
// the oldest of them give way, and each is closed when its time to greet has passed.
TEST_F(AgentTest, ConnectionsThatNeverGreetGiveWayAndTimeOut) {
  qxtest::ManualClockScope clock;
  LogCapture log;
  TestAgent me("receiver");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess peer;
  ASSERT_TRUE(peer.Start(PeerProgram(), {"echo", kCenter, "peer"}));
  ASSERT_EQ("ready 0", peer.NextLine());
  void* to_peer = me->FindAgent("peer");
  ASSERT_NE(nullptr, to_peer);
  const size_t kSilent = peerlink::AgentLimits().max_connections + 100;
  qxtest::ChildProcess hostile;
  ASSERT_TRUE(hostile.Start(PeerProgram(), {"hostile", kCenter, "receiver", "silent", std::to_string(kSilent)}));
  ASSERT_EQ("open " + std::to_string(kSilent), hostile.NextLine());
  ASSERT_TRUE(PumpUntil([&] { return log.Count("connections that never greeted closed") > 0; }));

  // The peer still reaches us with a new connection, and its greeting keeps it.
  ASSERT_TRUE(me->PutMsg(to_peer, CShareMsg(kAskSendBack)));
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(kSendBackDone) != nullptr; }));
  CShareMsg done;
  done.SetBody(me.rec.Find(kSendBackDone)->body);
  unsigned int ok = 0;
  EXPECT_TRUE(done.ReadUint(&ok));
  EXPECT_EQ(1u, ok);
  ASSERT_TRUE(hostile.WriteInput("check\n"));
  long closed = NumberAfter(hostile.NextLine(), "closed ");
  EXPECT_GT(closed, 0);
  EXPECT_LT(closed, static_cast<long>(kSilent));

  clock.Advance(peerlink::AgentLimits().greet_ms);
  ASSERT_TRUE(PumpUntil([&] { return log.Count("did not name their sender") == 1; }));
  ASSERT_TRUE(hostile.WriteInput("check\n"));
  EXPECT_EQ("closed " + std::to_string(kSilent), hostile.NextLine());
  CShareMsg reply;
  EXPECT_NE(0, me->SendMsg(to_peer, CShareMsg(kCallEcho), &reply));
  me.rec.msgs.clear();
  ASSERT_TRUE(me->PutMsg(to_peer, CShareMsg(kAskSendBack)));
  EXPECT_TRUE(PumpUntil([&] { return me.rec.Find(kSendBackDone) != nullptr; }));
  hostile.Finish();
  EXPECT_EQ(0, peer.Finish());
}

// Half-sent frames and replies nobody reads share one budget for the whole receiver, and a frame
// that stops half way is dropped when its time has passed; small messages keep flowing.
TEST_F(AgentTest, WhatAllConnectionsHoldIsBoundedTogether) {
  struct Row {
    const char* name;
    const char* mode;
    int conns;
    long arg;
    int closed_when_full;     // at least this many closed once the budget is full
    int closed_after_limit;   // closed once the frame time limit has passed
  };
  const long kHalf = 15l << 20;  // 8 of these are twice the budget
  std::vector<Row> rows = {
      {"half-sent frames", "half", 8, kHalf, 4, 8},
      {"unread replies", "calls", 2, 10, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qxtest::ManualClockScope clock;
    LogCapture log;
    TestAgent me("receiver");
    ASSERT_EQ(0, me->status);
    me.rec.on_msg = [](CShareMsg* msg, void*, CShareMsg* reply) {
      unsigned int size = 0;
      if (msg->msg_no == kBigReply && msg->ReadUint(&size)) reply->WriteStr(std::string(size, 'r'));
    };
    qxtest::ChildProcess peer;
    ASSERT_TRUE(peer.Start(PeerProgram(), {"echo", kCenter, "peer"}));
    ASSERT_EQ("ready 0", peer.NextLine());
    void* to_peer = me->FindAgent("peer");
    qxtest::ChildProcess hostile;
    ASSERT_TRUE(hostile.Start(PeerProgram(), {"hostile", kCenter, "receiver", row.mode, std::to_string(row.conns),
                                              std::to_string(row.arg)}));
    ASSERT_EQ("open " + std::to_string(row.conns), hostile.NextLine());
    ASSERT_TRUE(PumpUntil([&] { return log.Count("receive budget") >= row.closed_when_full; }));
    ASSERT_TRUE(hostile.WriteInput("check\n"));
    EXPECT_GE(NumberAfter(hostile.NextLine(), "closed "), row.closed_when_full);

    CShareMsg small(kPostEcho);
    small.WriteStr("still here");
    ASSERT_TRUE(me->PutMsg(to_peer, small));
    EXPECT_TRUE(PumpUntil([&] { return me.rec.Find(kPostEchoed) != nullptr; }));

    clock.Advance(peerlink::AgentLimits().frame_ms);
    PumpUntil([&] { return log.Count("stopped after") + log.Count("receive budget") >= row.closed_after_limit; });
    ASSERT_TRUE(hostile.WriteInput("check\n"));
    EXPECT_EQ("closed " + std::to_string(row.closed_after_limit), hostile.NextLine());
    hostile.Finish();
    EXPECT_EQ(0, peer.Finish());
  }
}

// The bytes this process holds allocated on its heap right now (what the allocator handed out,
// not what the kernel maps).
size_t HeapBytes() {
#ifdef QX_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// 300 connections each send 15 MiB of a 16 MiB frame and never the rest: what the receiver
// allocates for them stays within the receive budget at every turn of its loop, the connection
// holding most giving way each time the budget is full.
TEST_F(AgentTest, HalfSentFramesOfManyConnectionsStayWithinTheBudgetInMemory) {
  qxtest::ManualClockScope clock;  // only the budget closes connections, however long the run takes
  TestAgent me("receiver");
  ASSERT_EQ(0, me->status);
  LogCapture log;
  constexpr int kConns = 300;
  const size_t budget = peerlink::AgentLimits().receive_budget;
  qxtest::ChildProcess hostile;
  const size_t before = HeapBytes();
  size_t peak = 0;
  ASSERT_TRUE(hostile.Start(PeerProgram(),
                            {"hostile", kCenter, "receiver", "half", std::to_string(kConns), std::to_string(15l << 20)}));
  // Every connection but the few that the budget holds is closed.
  const bool all_seen = Loop().RunUntil(
      [&] {
        const size_t now = HeapBytes();
        if (now > before) peak = std::max(peak, now - before);
        return log.Count("receive budget") >= kConns - 4;
      },
      180000);
  ASSERT_TRUE(all_seen) << log.Count("receive budget") << " closed";
  EXPECT_EQ("open " + std::to_string(kConns), hostile.NextLine());
  // The budget plus a little for the log lines and the loop's own bookkeeping.
  EXPECT_LE(peak, budget + (1u << 20)) << "peak " << (peak >> 20) << " MiB";
  EXPECT_GE(peak, budget / 2) << "the budget was never filled: the test measures nothing";
  hostile.Finish();
}

// The next frame from |fd|, waiting at most 20 s; false when none came whole.
bool ReadFrame(int fd, peerlink::FrameDecoder* dec, peerlink::Frame* out) {
  for (int round = 0; round < 200; ++round) {
    if (dec->Next(out) == peerlink::DecodeResult::kFrame) return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n > 0) dec->Feed(buf, static_cast<size_t>(n));
  }
  return false;
}

// When descriptors run out the agent stops watching its listening socket for a while instead of
// waking its loop without end, still checks the greeting of a connection it took with the last
// one, and takes connections again once descriptors are free.
TEST_F(AgentTest, RunningOutOfDescriptorsRestsAcceptingInsteadOfSpinning) {
  TestAgent me("host");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess capped;
  ASSERT_TRUE(capped.Start(PeerProgram(), {"fd-limit", "64", "echo", kCenter, "capped"}));
  ASSERT_EQ("ready 0", capped.NextLine());
  void* to_capped = me->FindAgent("capped");
  ASSERT_NE(nullptr, to_capped);
  // One exchange while descriptors are plenty (it also primes the sanitizers' type checks, which
  // need a descriptor of their own the first time).
  TestAgent warm("warm-up");
  ASSERT_NE(0, warm->SendMsg(warm->FindAgent("capped"), CShareMsg(kCallEcho), nullptr));
  ASSERT_TRUE(capped.WriteInput("fill 1\n"));
  ASSERT_EQ(0u, capped.NextLine().rfind("filled ", 0));

  // This connection takes the last descriptor; checking its greeting needs one more.
  int raw = RawConnect(CenterDir(), "capped");
  ASSERT_GE(raw, 0);
  CShareMsg call(kCallEcho);
  std::string bytes = peerlink::EncodeHello("host") + peerlink::EncodeCall(7, call);
  ASSERT_EQ(ssize_t(bytes.size()), send(raw, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  peerlink::FrameDecoder dec;
  peerlink::Frame reply;
  ASSERT_TRUE(ReadFrame(raw, &dec, &reply));
  EXPECT_EQ(peerlink::kFrameReply, reply.type);
  EXPECT_EQ(7u, reply.call_id);
  EXPECT_EQ(kCallEchoed, reply.msg_no);

  // Our agent's connection waits in the backlog: there is no descriptor to take it with.
  CShareMsg post(kPostEcho);
  post.WriteStr("after the drought");
  ASSERT_TRUE(me->PutMsg(to_capped, post));
  // A loop that spins runs thousands of times in this half second; a resting one a few.
  ASSERT_TRUE(capped.WriteInput("measure 500\n"));
  long ran = NumberAfter(capped.NextLine(), "dispatches ");
  EXPECT_GE(ran, 0);
  EXPECT_LT(ran, 50);
  ASSERT_TRUE(capped.WriteInput("unfill\n"));
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(kPostEchoed) != nullptr; }));
  EXPECT_EQ(post.Body(), me.rec.Find(kPostEchoed)->body);
  close(raw);
  EXPECT_EQ(0, capped.Finish());
}

// A later process given the pid of a killed agent does not pass for it, whether its record names
// only that pid or also the newcomer's start time (the dead agent's lock is no longer held).
TEST_F(AgentTest, LaterProcessWithTheDeadAgentsPidIsNotThatAgent) {
  for (const char* fields : {"pid", "pid+start"}) {
    SCOPED_TRACE(fields);
    LogCapture log;
    TestAgent me("receiver");
    ASSERT_EQ(0, me->status);
    qxtest::ChildProcess victim;
    ASSERT_TRUE(victim.Start(PeerProgram(), {"silent", kCenter, "victim"}));
    ASSERT_EQ("ready 0", victim.NextLine());
    victim.Kill(SIGKILL);
    victim.Finish();
    qxtest::ChildProcess later;
    ASSERT_TRUE(later.Start(PeerProgram(), {"reuse", kCenter, "victim", "receiver", fields}));
    EXPECT_EQ("greeted closed", later.NextLine());
    EXPECT_EQ(0, later.Finish());
    Loop().RunUntilIdle();
    EXPECT_EQ(nullptr, me.rec.Find(kForeignPost));
    EXPECT_EQ(1, log.Count("sender name not registered to the peer"));
  }
}

// Messages PutMsg reported queued reach a receiver that was busy while their sender ended.
TEST_F(AgentTest, QueuedPostsOutliveTheirSender) {
  TestAgent me("receiver");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess poster;
  std::string lines;
  me.rec.on_msg = [&](CShareMsg*, void*, CShareMsg*) {
    if (!lines.empty()) return;
    // Busy until the sender has posted everything and is ending.
    lines = poster.NextLineWithoutPumping();
    lines += "|" + poster.NextLineWithoutPumping();
  };
  const int kPosts = 64;
  ASSERT_TRUE(poster.Start(PeerProgram(), {"postexit", kCenter, "receiver", std::to_string(kPosts), "65536"}));
  EXPECT_TRUE(PumpUntil([&] { return me.rec.msgs.size() == kPosts; }));
  EXPECT_EQ("posted " + std::to_string(kPosts) + "|closing", lines);
  EXPECT_EQ(0, poster.Finish());
  for (size_t i = 0; i < me.rec.msgs.size(); ++i) {
    CShareMsg msg;
    msg.SetBody(me.rec.msgs[i].body);
    unsigned int index = 0, seq = 0;
    msg.ReadUint(&index);
    msg.ReadUint(&seq);
    EXPECT_EQ(i, seq);
  }
}

// A receiver that stays busy past the bound: the sender's end says how many did not go out, and
// exactly the others arrive.
TEST_F(AgentTest, QueuedPostsThatCannotGoOutAreReported) {
  LimitsScope limits;
  limits->flush_ms = 20;
  // The receiver runs on a thread of its own and is held busy by its first post.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false, ready = false, stop = false;
  std::atomic<long> got{0};
  std::thread rx_thread([&] {
    Recorder rec;
    CShareAgent rx(winport::text::Utf8ToWide(kCenter), "rx", &rec, L"");
    rec.on_msg = [&](CShareMsg* msg, void*, CShareMsg*) {
      if (msg->msg_no != kFlood) return;
      if (got.fetch_add(1) == 0) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return release; });
      }
    };
    {
      std::lock_guard<std::mutex> lock(mu);
      ready = true;
    }
    cv.notify_all();
    auto& loop = winport::MessageLoop::ForCurrentThread();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stop) break;
      }
      loop.RunOnce(5);
    }
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return ready; });
  }
  auto tx = std::make_unique<TestAgent>("tx");
  void* to = (*tx)->FindAgent("rx");
  ASSERT_NE(nullptr, to);
  ASSERT_NE(0, (*tx)->SendMsg(to, CShareMsg(kCallEcho), nullptr));  // the receiver knows us
  const int kPosts = 64;
  CShareMsg msg(kFlood);
  msg.WriteStr(std::string(65536, 'q'));
  for (int i = 0; i < kPosts; ++i) ASSERT_TRUE((*tx)->PutMsg(to, msg));
  LogCapture log;
  tx.reset();
  std::string line = log.Find("not delivered");
  long lost = NumberAfter(line, ": ");
  EXPECT_GT(lost, 0) << line;
  EXPECT_LT(lost, kPosts) << line;
  EXPECT_NE(std::string::npos, line.find("queued messages to rx not delivered")) << line;
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  bool all = Loop().RunUntil([&] { return got.load() + lost >= kPosts; }, 20000);
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  rx_thread.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(kPosts, got.load() + lost);
}

TEST_F(AgentTest, SenderCannotPassForAnotherAgent) {
  LogCapture log;
  TestAgent me("receiver");
  TestAgent trusted("trusted");
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"forge", kCenter, "forger", "trusted", "receiver"}));
  EXPECT_EQ("forged closed honest sent", child.NextLine());
  ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(51) != nullptr; }));
  EXPECT_EQ("forger", me.rec.Find(51)->sender_name);
  EXPECT_EQ(nullptr, me.rec.Find(50));
  EXPECT_EQ(1, log.Count("sender name not registered to the peer"));
  EXPECT_EQ(0, child.Finish());
}

TEST_F(AgentTest, BadFramesCloseOnlyTheirConnection) {
  TestAgent me("receiver");
  TestAgent raw_sender("raw-sender");  // the name the raw connections greet with
  ASSERT_EQ(0, me->status);
  qxtest::ChildProcess child;
  ASSERT_TRUE(child.Start(PeerProgram(), {"echo", kCenter, "peer"}));
  ASSERT_EQ("ready 0", child.NextLine());
  void* peer = me->FindAgent("peer");

  std::string hello = peerlink::EncodeHello("raw-sender");
  CShareMsg msg(60);
  msg.WriteStr(std::string(300, 'p'));
  std::string post = peerlink::EncodePost(msg);
  std::string four_gib;
  peerlink::PutU32(four_gib, 0xffffffffu);
  peerlink::PutU32(four_gib, peerlink::kFramePost);
  std::string bad_values = post;
  bad_values[16] = '\x7f';  // the string's length now points far past the frame
  struct Row {
    const char* name;
    std::string bytes;
    bool half_close;
    const char* log;
  };
  std::vector<Row> rows = {
      {"text garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, "oversized frame"},
      {"binary garbage", std::string("\x08\x00\x00\x00garbage!", 12), false, "malformed frame"},
      {"post before hello", post, false, "frame before the sender's name"},
      {"4 GiB frame", hello + four_gib, false, "oversized frame"},
      {"bad value length", hello + bad_values, false, "malformed frame"},
      {"truncated frame", hello + post.substr(0, post.size() / 2), true, "truncated frame"},
      {"hello twice", hello + hello, false, "unexpected frame"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    size_t before = me.rec.msgs.size();
    int fd = RawConnect(CenterDir(), "receiver");
    ASSERT_GE(fd, 0);
    // A good connection stays open meanwhile and must keep working.
    int good = RawConnect(CenterDir(), "receiver");
    ASSERT_EQ(ssize_t(hello.size()), send(good, hello.data(), hello.size(), MSG_NOSIGNAL));
    ASSERT_EQ(ssize_t(row.bytes.size()), send(fd, row.bytes.data(), row.bytes.size(), MSG_NOSIGNAL));
    if (row.half_close) shutdown(fd, SHUT_WR);
    EXPECT_TRUE(PumpUntil([&] { return ClosedByPeer(fd); }));
    EXPECT_EQ(1, log.Count(row.log));
    EXPECT_EQ(before, me.rec.msgs.size());
    ASSERT_EQ(ssize_t(post.size()), send(good, post.data(), post.size(), MSG_NOSIGNAL));
    EXPECT_TRUE(PumpUntil([&] { return me.rec.msgs.size() == before + 1; }));
    // And the other process's agent still reaches the receiver.
    ASSERT_TRUE(me->PutMsg(peer, CShareMsg(kAskSendBack)));
    EXPECT_TRUE(PumpUntil([&] { return me.rec.msgs.size() == before + 3; }));
    EXPECT_NE(nullptr, me.rec.Find(kSendBackDone));
    close(fd);
    close(good);
  }
  EXPECT_EQ(0, child.Finish());
}

TEST_F(AgentTest, SharedValuesCrossProcessesAndOutliveTheSetter) {
  TestAgent me("host");
  ASSERT_EQ(0, me->status);
  ASSERT_TRUE(me->SetValue("greeting", CShareValue::WStr(L"\u4f60\u597d")));
  qxtest::ChildProcess reader;
  ASSERT_TRUE(reader.Start(PeerProgram(), {"getvalue", kCenter, "greeting"}));
  EXPECT_EQ("value \xe4\xbd\xa0\xe5\xa5\xbd", reader.NextLine());
  EXPECT_EQ(0, reader.Finish());

  qxtest::ChildProcess setter;
  ASSERT_TRUE(setter.Start(PeerProgram(), {"setvalue", kCenter, "from-child", "h\xc3\xa9llo"}));
  EXPECT_EQ("set", setter.NextLine());
  EXPECT_EQ(0, setter.Finish());
  CShareValue v;
  ASSERT_TRUE(me->GetValue("from-child", v));
  std::wstring text;
  EXPECT_TRUE(v.GetWStrAssign(text));
  EXPECT_EQ(L"h\u00e9llo", text);

  // Replacing keeps the type that was set; missing, damaged and badly named values fail.
  ASSERT_TRUE(me->SetValue("greeting", CShareValue::Uint64(0xffffffff12345678ULL)));
  ASSERT_TRUE(me->GetValue("greeting", v));
  EXPECT_EQ(SHARE_VALUE_UINT64, v.type);
  EXPECT_EQ(0xffffffff12345678ULL, v.ui64);
  CShareValue untouched = CShareValue::Uint(7);
  EXPECT_FALSE(me->GetValue("missing", untouched));
  ASSERT_TRUE(qxtest::WriteFile(CenterDir() + "/damaged.val", std::string("\x02\x00\x00\x00\x08", 5)));
  EXPECT_FALSE(me->GetValue("damaged", untouched));
  EXPECT_EQ(7u, untouched.ui32);
  EXPECT_FALSE(me->SetValue("../outside", CShareValue::Uint(1)));
  EXPECT_FALSE(me->GetValue("../greeting", v));
}

TEST_F(AgentTest, CenterFolderMustBePrivate) {
  struct stat st;
  {
    TestAgent a("first");
    ASSERT_EQ(0, a->status);
    ASSERT_EQ(0, stat(CenterDir().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
  }
  chmod(CenterDir().c_str(), 0755);
  EXPECT_EQ(SHARE_AGENT_BAD_CENTER, TestAgent("second")->status);
  chmod(CenterDir().c_str(), 0700);
  EXPECT_EQ(0, TestAgent("second")->status);
  if (geteuid() == 0) {
    // The super-user takes a private folder of another user as it is, and still refuses a wide one.
    ASSERT_EQ(0, chown(CenterDir().c_str(), 65534, 65534));
    EXPECT_EQ(0, TestAgent("third")->status);
    ASSERT_EQ(0, stat(CenterDir().c_str(), &st));
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(0700u, st.st_mode & 07777);
    chmod(CenterDir().c_str(), 0750);
    EXPECT_EQ(SHARE_AGENT_BAD_CENTER, TestAgent("fourth")->status);
    chmod(CenterDir().c_str(), 0700);
    ASSERT_EQ(0, chown(CenterDir().c_str(), 0, 0));
  }
  // A symbolic link in place of the folder is refused.
  std::string real = sandbox_.Sub("elsewhere");
  ASSERT_TRUE(qxtest::MakeDirs(real));
  chmod(real.c_str(), 0700);
  std::string link_dir = winport::env::AgentCenterDir("linked");
  ASSERT_EQ(0, symlink(real.c_str(), link_dir.c_str()));
  CShareAgent linked(L"linked", "agent", nullptr, L"");
  EXPECT_EQ(SHARE_AGENT_BAD_CENTER, linked.status);

  struct Row {
    std::wstring center;
    std::string name;
  };
  for (const Row& row : std::vector<Row>{{L"test_center", "../x"},
                                         {L"a/b", "x"},
                                         {L"test_center", ""},
                                         {L".", "x"},
                                         {L"..", "x"},
                                         {L"test_center", ".."}}) {
    SCOPED_TRACE(row.name);
    CShareAgent bad(row.center, row.name, nullptr, L"");
    EXPECT_EQ(SHARE_AGENT_BAD_NAME, bad.status);
    EXPECT_EQ(nullptr, bad.FindAgent("first"));
  }
}

TEST_F(AgentTest, DeepCenterFolderWorks) {
  std::string deep = sandbox_.Sub(std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f'));
  sandbox_.env().Set("QX_AGENT_DIR", deep);
  std::string long_name(100, 'n');
  TestAgent a(long_name);
  TestAgent b("b");
  ASSERT_EQ(0, a->status);
  ASSERT_EQ(0, b->status);
  ASSERT_GT(CenterDir().size() + long_name.size(), 108u);
  void* to_a = b->FindAgent(long_name);
  ASSERT_NE(nullptr, to_a);
  ASSERT_TRUE(b->PutMsg(to_a, CShareMsg(1)));
  a.rec.on_msg = [](CShareMsg*, void*, CShareMsg* reply) { reply->msg_no = 2; };
  CShareMsg reply;
  EXPECT_NE(0, b->SendMsg(to_a, CShareMsg(3), &reply));
  EXPECT_EQ(2u, reply.msg_no);
  ASSERT_EQ(2u, a.rec.msgs.size());
  EXPECT_EQ(1u, a.rec.msgs[0].msg_no);
  EXPECT_EQ("b", a.rec.msgs[0].sender_name);
}

// An agent we share an open connection with (ours to it, or its to us) is found without reading
// its files; once it ends, it is no longer found nor listed, before this agent's loop has seen
// the connection close, and the next registration of the name is another agent.
TEST_F(AgentTest, AnAgentWeAreConnectedToIsGoneTheMomentItEnds) {
  for (bool we_posted : {true, false}) {
    SCOPED_TRACE(we_posted ? "our connection to it" : "its connection to us");
    TestAgent me("sender");
    auto peer = std::make_unique<TestAgent>("peer");
    void* old_id = me->FindAgent("peer");
    if (we_posted) {
      ASSERT_TRUE(me->PutMsg(old_id, CShareMsg(1)));
      ASSERT_TRUE(PumpUntil([&] { return peer->rec.Find(1) != nullptr; }));
    } else {
      ASSERT_TRUE((*peer)->PutMsg((*peer)->FindAgent("sender"), CShareMsg(1)));
      ASSERT_TRUE(PumpUntil([&] { return me.rec.Find(1) != nullptr; }));
      EXPECT_EQ(old_id, me.rec.Find(1)->sender);
    }
    EXPECT_EQ(old_id, me->FindAgent("peer"));
    std::list<std::string> names;
    me->GetAllAgentName(names);
    EXPECT_EQ((std::list<std::string>{"peer", "sender"}), names);

    peer.reset();
    EXPECT_EQ(nullptr, me->FindAgent("peer"));
    me->GetAllAgentName(names);
    EXPECT_EQ(std::list<std::string>{"sender"}, names);

    TestAgent heir("peer");
    void* new_id = me->FindAgent("peer");
    ASSERT_NE(nullptr, new_id);
    EXPECT_NE(old_id, new_id);
    EXPECT_FALSE(me->PutMsg(old_id, CShareMsg(2)));
    ASSERT_TRUE(me->PutMsg(new_id, CShareMsg(3)));
    ASSERT_TRUE(PumpUntil([&] { return heir.rec.Find(3) != nullptr; }));
    EXPECT_EQ(new_id, me->FindAgent("peer"));
    me->GetAllAgentName(names);
    EXPECT_EQ((std::list<std::string>{"peer", "sender"}), names);
  }
}

// The record names kept from the folder's change notices are, after every kind of change, what a
// read of the folder gives.
TEST_F(AgentTest, RecordNamesFollowTheFolder) {
  std::shared_ptr<peerlink::Center> center;
  ASSERT_EQ(peerlink::Center::OpenResult::kOk, peerlink::Center::Open(kCenter, &center));
  peerlink::RecordNames names(*center);
  auto file = [&](const std::string& name) { return CenterDir() + "/" + name; };
  auto write = [&](const std::string& name) { ASSERT_TRUE(center->WriteFileAtomic(name, "1 1 1\n")); };
  std::unique_ptr<TestAgent> agent;
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"nothing yet", [] {}},
      {"a record written", [&] { write("a.pid"); }},
      {"other files",
       [&] {
         for (const char* other : {"a.val", "x.sock", "bad name.pid", ".pid"}) write(other);
       }},
      {"a record renamed", [&] { ASSERT_EQ(0, rename(file("a.pid").c_str(), file("b.pid").c_str())); }},
      {"renamed over another",
       [&] {
         write("c.pid");
         ASSERT_EQ(0, rename(file("c.pid").c_str(), file("b.pid").c_str()));
       }},
      {"moved out", [&] { ASSERT_EQ(0, rename(file("b.pid").c_str(), (CenterDir() + "-b.pid").c_str())); }},
      {"moved in", [&] { ASSERT_EQ(0, rename((CenterDir() + "-b.pid").c_str(), file("d.pid").c_str())); }},
      {"an agent registers", [&] { agent = std::make_unique<TestAgent>("live"); }},
      {"the agent ends", [&] { agent.reset(); }},
      {"removed", [&] { ASSERT_EQ(0, unlink(file("d.pid").c_str())); }},
  };
  for (const auto& [what, step] : steps) {
    step();
    EXPECT_EQ(center->RecordedAgents(), names.Current()) << what;
  }
}

TEST_F(AgentTest, AgentDestroyedByItsOwnHandlerStopsCleanly) {
  auto victim = std::make_unique<TestAgent>("short-lived");
  TestAgent sender("sender");
  victim->rec.on_msg = [&](CShareMsg*, void*, CShareMsg*) { victim->agent.reset(); };
  void* id = sender->FindAgent("short-lived");
  HWND hwnd = sender->GetAgentHWND(id);
  ASSERT_TRUE(sender->PutMsg(id, CShareMsg(1)));
  ASSERT_TRUE(sender->PutMsg(id, CShareMsg(2)));
  ASSERT_TRUE(PumpUntil([&] { return !victim->agent; }));
  Loop().RunUntilIdle();
  EXPECT_EQ(1u, victim->rec.msgs.size());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(nullptr, sender->FindAgent("short-lived"));
  EXPECT_EQ(0, sender->SendMsg(id, CShareMsg(3), nullptr));
  EXPECT_FALSE(sender->PutMsg(reinterpret_cast<void*>(0x1234), CShareMsg(1)));
  EXPECT_EQ("", sender->GetAgentName(reinterpret_cast<void*>(0x1234)));
}

// Walks a failing write over every write of an exchange (hello, post, call, reply, post): each
// failure is reported to its caller, a lost reply ends the wait at once, nothing arrives twice or
// out of order, and the next exchange reconnects.
TEST_F(AgentTest, EveryFailedWriteIsReportedAndTheNextExchangeRecovers) {
  struct Row {
    uint64_t nth;
    bool posted1;
    bool sent;
    bool posted3;
    std::vector<unsigned int> delivered;
  };
  std::vector<Row> rows = {
      {0, true, true, true, {1, 2, 3}},   {1, false, true, true, {2, 3}}, {2, false, true, true, {2, 3}},
      {3, true, false, true, {1, 3}},     {4, true, false, true, {1, 2, 3}},
      {5, true, true, false, {1, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("failing write " + std::to_string(row.nth));
    std::string suffix = std::to_string(row.nth);
    TestAgent a("a" + suffix);
    TestAgent b("b" + suffix);
    b.rec.on_msg = [](CShareMsg* msg, void*, CShareMsg* reply) {
      if (msg->msg_no == 2) reply->WriteUint(22);
    };
    void* to_b = a->FindAgent("b" + suffix);
    ASSERT_NE(nullptr, to_b);
    a->SetSendTimeout(10000);
    bool waited_long = false;
    uint64_t timer = Loop().AddTimer(5000, [&] { waited_long = true; });
    peerlink::FailNthWriteForTesting(row.nth);
    EXPECT_EQ(row.posted1, a->PutMsg(to_b, CShareMsg(1)));
    CShareMsg reply;
    EXPECT_EQ(row.sent, a->SendMsg(to_b, CShareMsg(2), &reply) != 0);
    unsigned int u = 0;
    EXPECT_EQ(row.sent, reply.ReadUint(&u));
    EXPECT_EQ(row.posted3, a->PutMsg(to_b, CShareMsg(3)));
    Loop().RunUntilIdle();
    peerlink::FailNthWriteForTesting(0);
    Loop().CancelTimer(timer);
    EXPECT_FALSE(waited_long);
    std::vector<unsigned int> got;
    for (const Received& r : b.rec.msgs) got.push_back(r.msg_no);
    EXPECT_EQ(row.delivered, got);
    // With the fault past, the same agents talk again.
    EXPECT_TRUE(a->PutMsg(to_b, CShareMsg(4)));
    EXPECT_NE(0, a->SendMsg(to_b, CShareMsg(2), nullptr));
    ASSERT_GE(b.rec.msgs.size(), 2u);
    EXPECT_EQ(4u, b.rec.msgs[b.rec.msgs.size() - 2].msg_no);
  }
}

TEST_F(AgentTest, OwnerThreadMembersRefuseOtherThreads) {
  TestAgent a("owner-side");
  TestAgent b("other");
  void* to_b = a->FindAgent("other");
  ASSERT_NE(nullptr, to_b);
  bool put = true, found = true;
  int sent = 1;
  std::list<std::string> names;
  bool value = false;
  const unsigned int timeout = a->GetSendTimeout();
  unsigned int timeout_seen = 1;
  std::thread([&] {
    a->SetSendTimeout(timeout + 1);  // SendMsg reads it on the owner's thread: refused here
    timeout_seen = a->GetSendTimeout();
    put = a->PutMsg(to_b, CShareMsg(1));
    sent = a->SendMsg(to_b, CShareMsg(2), nullptr);
    found = a->FindAgent("other") != nullptr;
    a->GetAllAgentName(names);
    value = a->SetValue("from-thread", CShareValue::Uint(1));
  }).join();
  EXPECT_FALSE(put);
  EXPECT_EQ(0, sent);
  EXPECT_FALSE(found);
  EXPECT_EQ((std::list<std::string>{"other", "owner-side"}), names);
  EXPECT_TRUE(value);
  EXPECT_EQ(0u, timeout_seen);
  EXPECT_EQ(timeout, a->GetSendTimeout());
  Loop().RunUntilIdle();
  EXPECT_TRUE(b.rec.msgs.empty());
}

}  // namespace
