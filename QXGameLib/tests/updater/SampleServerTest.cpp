// The peer sampleserver, run as a real child: fail-over against it (the first address refused,
// the second answering), and its per-address behaviours.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QXCommonLib/HttpCommand.h"
#include "Updater/Updater.h"
#include "UpdaterTestSupport.h"
#include "testsupport/ChildProcess.h"

namespace updatertest {
namespace {

// sampleserver over |root| with |rules|; ends with the test (its standard input closes).
class SampleServer {
 public:
  // When the child can't be started, port_ stays 0, so a test has to check port() before it builds
  // a URL.
  SampleServer(const std::string& root, const std::vector<std::string>& rules,
               const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"--root", root, "--until-stdin-closes", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& r : rules) {
      args.push_back("--rule");
      args.push_back(r);
    }
    if (!child_.Start(qxtest::TestProgram("sampleserver"), args)) return;
    const std::string text = child_.NextLine();
    // The child's first line must be JSON with both ports. sscanf returns how many numbers it
    // stored, so an error text, or a line with only one port, sets port_ to 0, the value for no
    // server.
    if (std::sscanf(text.c_str(), "{\"port\":%d,\"refused_port\":%d}", &port_, &refused_port_) != 2) port_ = 0;
  }
  ~SampleServer() { Finish(); }
  // Closes its standard input and waits for its end: the exit code (-1 when it could not start).
  int Finish() {
    // The code is kept in a member because the destructor calls Finish again after a test that has
    // already called it.
    if (child_.running()) exit_code_ = child_.Finish();
    return exit_code_;
  }
  int port() const { return port_; }
  int refused_port() const { return refused_port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  qxtest::ChildProcess child_;
  int port_ = 0;
  int refused_port_ = 0;
  int exit_code_ = -1;
};

// type and code start at -1, so a request whose callback did not run differs from a good answer,
// which has 0 in both.
struct Got {
  bool done = false;
  std::string body;
  int type = -1;
  int code = -1;
};

void OnGot(void* context, const std::string& body, int type, int code) {
  Got* got = static_cast<Got*>(context);
  got->done = true;
  got->body = body;
  got->type = type;
  got->code = code;
}

// Turns the callback request into a blocking one: it runs this thread's message loop until OnGot
// sets done, for at most 20000 ms. The default stall time is longer than that, so a caller that
// expects a stall must pass a shorter one.
Got Fetch(const std::string& url, long stall_ms = 30000) {
  CHttpCommand request;
  request.SetStallTimeoutMs(stall_ms);
  Got got;
  EXPECT_TRUE(request.HttpGet(url, &OnGot, &got, true));
  EXPECT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return got.done; }, 20000));
  return got;
}

TEST(SampleServer, FailOverFirstRefusedSecondAnswers) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.Sub("site/games/21/list"), "1.0.1 main -url:a\n1.0.2 main -url:b -size:9\n");
  // The rule covers only addresses under /first/, so one server plays both the refusing address
  // and the answering one.
  SampleServer server(dir.Sub("site"), {"/first/* refuse"});
  ASSERT_NE(0, server.port());
  Games games;
  games.Add(121);
  EventLog log;
  const std::string first = server.Url("/first/games/21/list");
  const std::string second = server.Url("/games/21/list");
  const std::wstring game = W(MakeGameDir(dir.Sub("game"), "1.0.1", first + " " + second));
  // A return of 0 means the request was started; the result comes later as an event, so log has to
  // exist before this call.
  ASSERT_EQ(0u, CSingleton<CGameCenter>::Instance().DoGetLatestVersion(game, 121, ProtoValue()));
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(0, log.events[0].payload["error_type"].integer());
  EXPECT_EQ(L"1.0.2", log.events[0].payload["latest_version"].string());
  EXPECT_EQ(9, log.events[0].payload["tt_size"].integer());
  // The updater is still held after the answer, and its log data names the address that answered,
  // which proves the switch to the second.
  EXPECT_EQ(second, CSingleton<CGameCenter>::Instance().FindUpdater(121)->RequestLogInfo()["url"].bin());
}

// A port that another server holds is refused: two servers on one port would both answer.
TEST(SampleServer, RefusesAPortThatIsTaken) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.Sub("site/x"), "x");
  SampleServer first(dir.Sub("site"), {});
  ASSERT_GT(first.port(), 0);
  SampleServer second(dir.Sub("site"), {}, {"--port", std::to_string(first.port())});
  EXPECT_EQ(second.port(), 0) << "it printed a port it listens on";
  EXPECT_EQ(second.Finish(), 1);
  // The first server must still answer after the second one has failed to start.
  const Got got = Fetch(first.Url("/x"));
  EXPECT_EQ(got.type, 0);
  EXPECT_EQ(got.body, "x");
}

TEST(SampleServer, Behaviours) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.Sub("site/list"), "1.0.1 main -url:a\n");
  qxtest::WriteFile(dir.Sub("site/gray/requestGray"), "{\"grant\":1}");
  qxtest::WriteFile(dir.Sub("site/gray/index"), "{}");
  qxtest::WriteFile(dir.Sub("site/slowly"), "0123456789");
  qxtest::WriteFile(dir.Sub("secret"), "outside");
  // The link lies inside the site but leads to a file beside it; its row below expects 404, like a
  // path that climbs out with an encoded "..".
  symlink(dir.Sub("secret").c_str(), dir.Sub("site/link").c_str());
  SampleServer server(dir.Sub("site"), {"/refused refuse", "/down status 500 oops", "/slowly slow 3 5",
                                       "/stall stall", "/late delay 50", "/fixed body 1.0.9 main -url:z"});
  ASSERT_NE(0, server.port());
  // type 0 is a good answer with code 0, type 2 an HTTP error with its status as the code, and
  // type 1 a request without an answer, whose code is no HTTP status.
  struct Row {
    const char* path;
    int type;
    int code;
    const char* body;  // null: not compared
  } rows[] = {
      {"/list", 0, 0, "1.0.1 main -url:a\n"},
      {"/gray?act=requestGray&mac=00&uid=0", 0, 0, "{\"grant\":1}"},
      {"/gray", 0, 0, "{}"},
      {"/gray?act=../secret", 2, 404, nullptr},
      {"/missing", 2, 404, nullptr},
      {"/%2e%2e/secret", 2, 404, nullptr},
      {"/link", 2, 404, nullptr},
      {"/refused", 1, 7, nullptr},
      {"/down", 2, 500, "oops"},
      {"/slowly", 0, 0, "0123456789"},
      {"/late", 2, 404, nullptr},
      {"/fixed", 0, 0, "1.0.9 main -url:z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Got got = Fetch(server.Url(row.path));
    EXPECT_EQ(row.type, got.type);
    EXPECT_EQ(row.code, got.code);
    if (row.body) {
      EXPECT_EQ(row.body, got.body);
    }
  }
  // Kept out of the table because it needs its own stall limit of 300 ms, well inside Fetch's
  // wait.
  const Got stalled = Fetch(server.Url("/stall"), 300);
  EXPECT_EQ(1, stalled.type);
  EXPECT_EQ(28, stalled.code);
}

TEST(SampleServer, GrayAnswersPerGameAndUserWithFaultsByQuery) {
  qxtest::TempDir dir;
  // The most exact file wins: star with uid 7 gets star.7, star with uid 8 falls back to star, and
  // river, which has no file, gets the folder's index.
  qxtest::WriteFile(dir.Sub("site/gray/requestGray/star.7"), "{\"grant\":1,\"gray_id\":7}");
  qxtest::WriteFile(dir.Sub("site/gray/requestGray/star"), "{\"grant\":0}");
  qxtest::WriteFile(dir.Sub("site/gray/requestGray/index"), "{}");
  // A rule applies when the request has all of the rule's pairs; further pairs such as mac and uid
  // don't matter, nor does the order.
  SampleServer server(dir.Sub("site"), {"/gray?act=requestGray&game_name=iron status 503 busy",
                                       "/gray?game_name=moon&act=requestGray body {\"grant\":2}"});
  ASSERT_NE(0, server.port());
  const struct {
    const char* query;
    int type;
    int code;
    const char* body;
  } rows[] = {
      {"act=requestGray&mac=00&game_name=star&uid=7", 0, 0, "{\"grant\":1,\"gray_id\":7}"},
      {"act=requestGray&mac=00&game_name=star&uid=8", 0, 0, "{\"grant\":0}"},
      {"act=requestGray&mac=00&game_name=river&uid=7", 0, 0, "{}"},
      {"act=requestGray&game_name=..&uid=7", 0, 0, "{}"},  // not a name: the folder's index
      {"act=requestGray&mac=00&game_name=iron&uid=7", 2, 503, "busy"},
      {"uid=1&game_name=moon&act=requestGray", 0, 0, "{\"grant\":2}"},  // pairs in any order
      {"act=updateResult&game_name=iron", 2, 404, nullptr},               // the rule wants its act
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.query);
    const Got got = Fetch(server.Url(std::string("/gray?") + row.query));
    EXPECT_EQ(row.type, got.type);
    EXPECT_EQ(row.code, got.code);
    if (row.body) {
      EXPECT_EQ(row.body, got.body);
    }
  }
}

TEST(SampleServer, HeldRequestsEndWhenTheirClientsGiveUp) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.Sub("site/list"), "1.0.1 main -url:a\n");
  for (const char* rule : {"/held stall", "/held delay 600000"}) {
    SCOPED_TRACE(rule);
    // A server of its own: a connection kept alive from an earlier row would be served by the
    // worker it already has.
    SampleServer server(dir.Sub("site"), {rule});
    ASSERT_NE(0, server.port());
    const std::string path = "/held";
    // More held requests than the server has workers, each given up by its client (the
    // connection closed after the request was sent).
    constexpr int kHeld = 40;
    std::vector<int> connections;
    for (int i = 0; i < kHeld; ++i) {
      // Plain sockets are used because Fetch would wait for an answer, while these clients must
      // send a whole request and then leave.
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      connections.push_back(fd);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(server.port()));
      ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
      const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      // With MSG_NOSIGNAL a connection closed by the server makes send fail here instead of ending
      // the test process with SIGPIPE.
      ASSERT_EQ(static_cast<ssize_t>(request.size()), send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    }
    // Closing starts only after the last request is sent, so all 40 connections are open at the
    // same time.
    for (int fd : connections) close(fd);
    // The workers are free again for the next request.
    const Got list = Fetch(server.Url("/list"), 5000);
    // If the abandoned requests still held the workers, this one would run into its 5000 ms stall
    // limit and type would not be 0.
    EXPECT_EQ(0, list.type);
    EXPECT_EQ("1.0.1 main -url:a\n", list.body);
  }
}

}  // namespace
}  // namespace updatertest
