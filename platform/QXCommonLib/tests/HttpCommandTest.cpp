// CHttpCommand against a scripted loopback server: outcomes and their error codes, fail-over,
// cancellation, and where completions run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "QXCommonLib/HttpCommand.h"
#include "testsupport/HttpServer.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

namespace {

using qxtest::HttpServer;

// Runs CHttpCommand requests against local scripted servers and files and checks what reaches the
// completion. A test scripts its paths with server.Set, starts a request with a completion and a
// context object, then pumps this thread's message loop until the context shows that the
// completion ran. Pumping is required, because completions are delivered through the loop of the
// thread that started the request. In the expected results type 0 is success, type 2 an HTTP error
// status with the status as code, and type 1 a request that failed otherwise, with its own error
// number.
struct Result {
  int calls = 0;
  std::string body;
  // The start value -1 matches no expected type or code, so a completion that never ran cannot
  // pass for a success with type 0 and code 0.
  int type = -1;
  int code = -1;
  std::thread::id thread;
};

// The context is the Result given to HttpGet, which must therefore outlive the request. calls is
// counted up, not just set, so that a second completion of one request shows as 2.
void Record(void* context, const std::string& body, int type, int code) {
  auto* r = static_cast<Result*>(context);
  ++r->calls;
  r->body = body;
  r->type = type;
  r->code = code;
  r->thread = std::this_thread::get_id();
}

// Callers assert the answer, so a completion that never comes ends the test at the limit of 20000
// instead of hanging it.
bool Pump(const std::function<bool()>& done) { return winport::MessageLoop::ForCurrentThread().RunUntil(done, 20000); }

// Drains what may still be on its way: a fresh request to a fast path has completed.
void Settle(HttpServer& server) {
  // By the time this later request has completed, an unwanted completion of an earlier one has had
  // its chance to run and shows in that request's calls.
  server.Set("/settle", HttpServer::Script{});
  Result r;
  CHttpCommand cmd;
  ASSERT_TRUE(cmd.HttpGet(server.Url("/settle"), Record, &r, true));
  ASSERT_TRUE(Pump([&] { return r.calls > 0; }));
}

// Callers that need pieces, pauses or a dropped connection take this script and change their copy.
HttpServer::Script Body(const std::string& body, int status = 200) {
  HttpServer::Script s;
  s.status = status;
  s.body = body;
  return s;
}

// The scripts are sized around the limits set for each row, a stall time of 400 ms and a bound of
// 4096 bytes. A body of 5000 bytes is over the bound, gaps of 30 ms are within the stall time and
// gaps of 3000 ms are past it.
TEST(HttpCommandTest, OutcomesAndErrorCodes) {
  HttpServer server;
  qxtest::SilentListener silent;
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("list.txt"), "from a file"));
  const std::string big(5000, 'b');
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("big.txt"), big));
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);

  server.Set("/ok", Body("hello"));
  server.Set("/boom", Body("boom page", 500));
  server.Set("/missing", Body("", 404));
  // One object serves three paths and is changed between the calls, so the rows rely on Set
  // keeping its own copy of the script.
  HttpServer::Script redirect;
  redirect.status = 302;
  redirect.location = "/ok";
  server.Set("/moved", redirect);
  redirect.location = "/loop";
  server.Set("/loop", redirect);
  // The same file may be read when it is asked for directly, as a later row does; only the way
  // through a redirect is refused.
  redirect.location = "file://" + dir.Sub("list.txt");
  server.Set("/to_file", redirect);
  server.Set("/big", Body(big));
  HttpServer::Script chunked = Body(big);
  // A chunked answer does not announce its length, so the bound has to be applied while the
  // 700-byte pieces arrive.
  chunked.piece_bytes = 700;
  chunked.chunked = true;
  server.Set("/big_chunked", chunked);
  HttpServer::Script slow = Body(std::string(2000, 's'));
  // 2000 bytes in pieces of 400 make five pieces. The stall time applies to each pause of 30 ms,
  // so the request must finish.
  slow.piece_bytes = 400;
  slow.gap_ms = 30;
  server.Set("/slow", slow);
  HttpServer::Script stalling = slow;
  stalling.gap_ms = 3000;
  server.Set("/stalling", stalling);
  HttpServer::Script late = Body("late");
  // The delay comes before the answer, so this path and the next show that the stall time also
  // covers the wait for a first byte.
  late.delay_ms = 100;
  server.Set("/late", late);
  late.delay_ms = 3000;
  server.Set("/too_late", late);
  HttpServer::Script dropped = Body(std::string(3000, 'd'));
  // Only 1000 of the 3000 bytes are sent; a cut body must be reported as a failure, not handed
  // over as a complete one.
  dropped.drop_after = 1000;
  server.Set("/dropped", dropped);

  struct Row {
    const char* name;
    std::string url;
    int type;
    int code;
    std::string body;
  } rows[] = {
      {"200", server.Url("/ok"), 0, 0, "hello"},
      {"500 keeps the error page", server.Url("/boom"), 2, 500, "boom page"},
      {"404", server.Url("/missing"), 2, 404, ""},
      {"redirect followed", server.Url("/moved"), 0, 0, "hello"},
      {"redirect loop", server.Url("/loop"), 1, 47, ""},
      {"redirect to a file refused", server.Url("/to_file"), 1, 1, ""},
      {"body over the bound", server.Url("/big"), 1, 63, ""},
      {"chunked body over the bound", server.Url("/big_chunked"), 1, 63, ""},
      {"slow body within the stall time", server.Url("/slow"), 0, 0, std::string(2000, 's')},
      {"body that stalls", server.Url("/stalling"), 1, 28, ""},
      {"answer after a pause", server.Url("/late"), 0, 0, "late"},
      {"answer later than the stall time", server.Url("/too_late"), 1, 28, ""},
      {"connection dropped mid-body", server.Url("/dropped"), 1, 18, ""},
      {"refused port", "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/x", 1, 7, ""},
      {"accepts and never answers", silent.Url("/x"), 1, 28, ""},
      {"file address", "file://" + dir.Sub("list.txt"), 0, 0, "from a file"},
      {"missing file", "file://" + dir.Sub("none.txt"), 1, 37, ""},
      // What is not a regular file fails at once: reading a FIFO would stop the network thread.
      {"FIFO", "file://" + dir.Sub("fifo"), 1, 37, ""},
      {"device", "file:///dev/zero", 1, 37, ""},
      {"folder", "file://" + dir.path(), 1, 37, ""},
      {"file over the bound", "file://" + dir.Sub("big.txt"), 1, 63, ""},
      {"file of another host", "file://elsewhere" + dir.Sub("list.txt"), 1, 3, ""},
      {"scheme not allowed", "ftp://127.0.0.1/x", 1, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r;
    CHttpCommand cmd;
    cmd.SetStallTimeoutMs(400);
    cmd.SetMaxBodyBytes(4096);
    ASSERT_TRUE(cmd.HttpGet(row.url, Record, &r, true));
    // This holds even for a request that fails at once, such as the ftp row, because its
    // completion cannot run before this thread pumps its loop.
    EXPECT_TRUE(cmd.IsRunning());
    ASSERT_TRUE(Pump([&] { return r.calls > 0; }));
    EXPECT_EQ(row.type, r.type);
    EXPECT_EQ(row.code, r.code);
    // A type 1 row makes no promise about the body. Type 2 is compared too, since an HTTP error
    // keeps its page.
    if (row.type != 1) {
      EXPECT_EQ(row.body, r.body);
    }
    // The log info keeps the address that was asked for: the redirected row reports /moved and not
    // /ok.
    EXPECT_EQ(row.url, cmd.GetLogInfo()["url"].bin());
    EXPECT_FALSE(cmd.IsRunning());
    // Pump stops at the first completion, so the loop is emptied before the count is checked;
    // otherwise a second completion would go unseen.
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_EQ(1, r.calls);
  }
  EXPECT_EQ(2, server.Hits("/ok"));  // once directly, once through the redirect
}

// A file address of a drive is read through the drive map, and ".." stops at the drive's root.
TEST(HttpCommandTest, DriveFileAddressesStayInsideTheDrive) {
  qxtest::Sandbox box;
  ASSERT_TRUE(qxtest::WriteFile(box.Sub("outside.txt"), "outside"));
  // The first ".." undoes games and the other two would climb from drives/c: to the sandbox
  // folder, exactly where "outside" lies. Held at the drive's root, the address means
  // drives/c:/outside.txt, which is missing in round 0 (code 37) and present in round 1.
  const std::string url = "file:///C:/games/../../../outside.txt";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      ASSERT_TRUE(qxtest::WriteFile(box.Sub("drives/c:/outside.txt"), "inside"));
    }
    Result r;
    CHttpCommand cmd;
    ASSERT_TRUE(cmd.HttpGet(url, Record, &r, true));
    ASSERT_TRUE(Pump([&] { return r.calls > 0; }));
    EXPECT_EQ(round == 0 ? 1 : 0, r.type);
    EXPECT_EQ(round == 0 ? 37 : 0, r.code);
    EXPECT_EQ(round == 0 ? "" : "inside", r.body);
  }
}

// The server's own certificate doubles as the CA file. Trusting it settles the issuer but not the
// name, so the same server reached as localhost still fails with code 60.
TEST(HttpCommandTest, CertificatesAreChecked) {
  qxtest::TempDir dir;
  // openssl is one of the packages the project needs: without a certificate the test fails.
  ASSERT_TRUE(qxtest::MakeLoopbackCertificate(dir.path())) << "openssl could not make a certificate";
  HttpServer server(dir.Sub("cert.pem"), dir.Sub("key.pem"));
  server.Set("/ok", Body("secret"));
  const std::string by_name = "https://localhost:" + std::to_string(server.port()) + "/ok";
  struct Row {
    const char* name;
    std::string url;
    bool trust;
    int type;
    int code;
  } rows[] = {
      {"unknown issuer", server.Url("/ok"), false, 1, 60},
      {"trusted", server.Url("/ok"), true, 0, 0},
      {"trusted but for another name", by_name, true, 1, 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r;
    CHttpCommand cmd;
    if (row.trust) cmd.SetCaFile(dir.Sub("cert.pem"));
    ASSERT_TRUE(cmd.HttpGet(row.url, Record, &r, true));
    ASSERT_TRUE(Pump([&] { return r.calls > 0; }));
    EXPECT_EQ(row.type, r.type);
    EXPECT_EQ(row.code, r.code);
    EXPECT_EQ(row.type == 0 ? "secret" : "", r.body);
  }
}

TEST(HttpCommandTest, FailOverTriesEachAddressOnceUntilOneAnswers) {
  HttpServer a, b;
  a.Set("/list", Body("a fails", 500));
  b.Set("/list", Body("list from b"));
  const std::string refused = "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/list";
  // The refused address is the request's own and also appears twice in the list. Reaching b takes
  // getting past both a failed connection and the 500 from a.
  const std::string list = refused + ";" + a.Url("/list") + ";" + refused + ";" + b.Url("/list");

  Result r;
  CHttpCommand cmd;
  cmd.fail_over_ = true;
  ASSERT_TRUE(cmd.HttpGetEx(refused, Record, &r, list, true, ""));
  ASSERT_TRUE(Pump([&] { return r.calls > 0; }));
  EXPECT_EQ(0, r.type);
  EXPECT_EQ("list from b", r.body);
  EXPECT_EQ(b.Url("/list"), cmd.GetLogInfo()["url"].bin());
  EXPECT_EQ("127.0.0.1", cmd.GetLogInfo()["ip"].bin());
  EXPECT_EQ(1, a.Hits("/list"));
  EXPECT_EQ(1, b.Hits("/list"));

  // Every address failing: the last attempt's error, and its address in the log info.
  b.Set("/list", Body("", 503));
  // A new Result is needed, since calls in the first one is already 1 and Pump would return at
  // once.
  Result all;
  ASSERT_TRUE(cmd.HttpGetEx(refused, Record, &all, list, true, ""));
  ASSERT_TRUE(Pump([&] { return all.calls > 0; }));
  EXPECT_EQ(2, all.type);
  EXPECT_EQ(503, all.code);
  EXPECT_EQ(b.Url("/list"), cmd.GetLogInfo()["url"].bin());

  // Without the switch only the request's own address is tried.
  Result one;
  cmd.fail_over_ = false;
  ASSERT_TRUE(cmd.HttpGetEx(refused, Record, &one, list, true, ""));
  ASSERT_TRUE(Pump([&] { return one.calls > 0; }));
  EXPECT_EQ(1, one.type);
  EXPECT_EQ(7, one.code);
  EXPECT_EQ(refused, cmd.GetLogInfo()["url"].bin());
  // The two requests with the switch on asked a once each; the count is still 2, so the last
  // request did not go there.
  EXPECT_EQ(2, a.Hits("/list"));
}

TEST(HttpCommandTest, UnreachableHostIsTriedAtEachListedServerAddress) {
  HttpServer server;
  server.Set("/list", Body("via the ip list"));
  // Nothing listens on the IPv6 loopback at this port; the ip list leads to the server.
  const std::string url = "http://[::1]:" + std::to_string(server.port()) + "/list";
  Result r;
  CHttpCommand cmd;
  ASSERT_TRUE(cmd.HttpGetEx(url, Record, &r, "", true, "127.0.0.1"));
  ASSERT_TRUE(Pump([&] { return r.calls > 0; }));
  EXPECT_EQ(0, r.type) << r.code;
  EXPECT_EQ("via the ip list", r.body);
  // The url entry stays as requested, while the ip entry shows the address that was really
  // connected to.
  EXPECT_EQ(url, cmd.GetLogInfo()["url"].bin());
  EXPECT_EQ("127.0.0.1", cmd.GetLogInfo()["ip"].bin());
  EXPECT_EQ("[::1]:" + std::to_string(server.port()), server.LastHost("/list"));  // the host name is kept
}

TEST(HttpCommandTest, StoppedOrDestroyedRequestNeverCallsBack) {
  HttpServer server;
  HttpServer::Script stall;
  stall.stall = true;
  server.Set("/stall", stall);
  server.Set("/fast", Body("fast"));

  // One Result for each way to give a request up: destroyed, stopped in mid-transfer, stopped when
  // the answer may be there, and replaced. They are declared before the commands and so outlive
  // them.
  Result destroyed, stopped, replaced, fast_stopped;
  auto cmd = std::make_unique<CHttpCommand>();
  ASSERT_TRUE(cmd->HttpGet(server.Url("/stall"), Record, &destroyed, true));
  CHttpCommand stop_me;
  ASSERT_TRUE(stop_me.HttpGet(server.Url("/stall"), Record, &stopped, true));
  ASSERT_TRUE(Pump([&] { return server.Hits("/stall") == 2; }));  // both transfers are under way
  cmd.reset();
  stop_me.Stop();
  EXPECT_FALSE(stop_me.IsRunning());

  // A result that may already be on its way is dropped too: this thread does not pump its
  // loop between the server's answer and Stop.
  CHttpCommand quick;
  ASSERT_TRUE(quick.HttpGet(server.Url("/fast"), Record, &fast_stopped, true));
  // Pump would deliver the completion here, so the wait spins instead; the bound ends it if the
  // server is never reached.
  for (long spins = 0; server.Hits("/fast") == 0 && spins < 2000000000L; ++spins) std::this_thread::yield();
  quick.Stop();

  // A new request on the same object replaces the old one.
  CHttpCommand again;
  Result second;
  ASSERT_TRUE(again.HttpGet(server.Url("/stall"), Record, &replaced, true));
  // Nothing waits between the two calls, so the old request may be dropped before or after it
  // reaches the server.
  ASSERT_TRUE(again.HttpGet(server.Url("/fast"), Record, &second, true));
  ASSERT_TRUE(Pump([&] { return second.calls > 0; }));
  Settle(server);
  EXPECT_EQ(0, destroyed.calls);
  EXPECT_EQ(0, stopped.calls);
  EXPECT_EQ(0, fast_stopped.calls);
  EXPECT_EQ(0, replaced.calls);
  EXPECT_EQ("fast", second.body);
}

TEST(HttpCommandTest, CompletionRunsOnTheStartingThread) {
  HttpServer server;
  server.Set("/ok", Body("hello"));
  Result r;
  std::thread::id worker_id;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    CHttpCommand cmd;
    ASSERT_TRUE(cmd.HttpGet(server.Url("/ok"), Record, &r, true));
    // The main thread is blocked in join, so a completion sent to its loop would not run and this
    // wait would time out.
    ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return r.calls > 0; }, 20000));
  });
  // After join the worker's writes to r and worker_id can be read here without a lock.
  worker.join();
  EXPECT_EQ(1, r.calls);
  EXPECT_EQ(worker_id, r.thread);
}

// The completion may destroy its own request object, as the gray-release queries do.
struct SelfDeleting {
  CHttpCommand* cmd = nullptr;
  std::string body;
  bool done = false;
};
// Since the object is gone when this returns, CHttpCommand must not touch its members after the
// call. The test waits for done because it can no longer ask the request itself.
void DeleteInCallback(void* context, const std::string& body, int, int) {
  auto* s = static_cast<SelfDeleting*>(context);
  delete s->cmd;
  s->cmd = nullptr;
  s->body = body;  // still valid: the callback gets its own copy
  s->done = true;
}

// The same with the completion that takes the body over.
void DeleteInTakingCallback(void* context, std::string&& body, int, int) {
  auto* s = static_cast<SelfDeleting*>(context);
  delete s->cmd;
  s->cmd = nullptr;
  s->body = std::move(body);  // the callback's own: it outlives the request
  s->done = true;
}

struct Taken {
  bool done = false;
  std::string body;
};

void Take(void* context, std::string&& body, int, int) {
  auto* t = static_cast<Taken*>(context);
  t->body = std::move(body);
  t->done = true;
}

// A body taken over is kept as long as its owner keeps it (a game list is kept whole): one of
// announced length takes no more room than its size, however its pieces arrive; one without a
// length still arrives whole.
TEST(HttpCommandTest, TakenBodyOfAnnouncedLengthTakesItsOwnSize) {
  HttpServer server;
  const std::string big(300000, 'x');
  HttpServer::Script pieces = Body(big);
  pieces.piece_bytes = 7000;
  server.Set("/pieces", pieces);
  pieces.chunked = true;
  server.Set("/chunked", pieces);
  for (const char* path : {"/pieces", "/chunked"}) {
    SCOPED_TRACE(path);
    Taken t;
    CHttpCommand cmd;
    const std::string url = server.Url(path);
    ASSERT_TRUE(cmd.HttpGetEx(std::wstring(url.begin(), url.end()), Take, &t, L"", true, L""));
    ASSERT_TRUE(Pump([&] { return t.done; }));
    EXPECT_EQ(big, t.body);
    if (std::string(path) == "/pieces") {
      EXPECT_EQ(t.body.size(), t.body.capacity());
    }
  }
}

TEST(HttpCommandTest, CallbackMayDeleteTheRequestAndBadCallsAreRefused) {
  HttpServer server;
  server.Set("/ok", Body("hello"));
  for (bool taking : {false, true}) {
    SCOPED_TRACE(taking ? "taking the body" : "lent the body");
    SelfDeleting s;
    s.cmd = new CHttpCommand();
    const std::string url = server.Url("/ok");
    ASSERT_TRUE(taking ? s.cmd->HttpGetEx(std::wstring(url.begin(), url.end()), DeleteInTakingCallback, &s, L"",
                                          true, L"")
                       : s.cmd->HttpGet(url, DeleteInCallback, &s, true));
    ASSERT_TRUE(Pump([&] { return s.done; }));
    EXPECT_EQ("hello", s.body);
  }

  CHttpCommand cmd;
  Result r;
  EXPECT_FALSE(cmd.HttpGet(server.Url("/ok"), Record, &r, false));  // only asynchronous requests
  EXPECT_FALSE(cmd.HttpGet(server.Url("/ok"), nullptr, &r, true));
  EXPECT_FALSE(cmd.HttpGet(std::string(), Record, &r, true));
  Settle(server);
  EXPECT_EQ(0, r.calls);
}

}  // namespace
