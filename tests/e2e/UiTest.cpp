// "qxmain ui" as the main client of a real service in a sandbox, spoken to over plain HTTP: every
// request without the token, with a wrong one, with a foreign Host, or an action with a foreign
// Origin is refused with 403 and changes nothing; what the page is given holds no secret.
#include <atomic>
#include <httplib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>

#include "E2eSupport.h"
#include "QXCommonLib/JsonConvertor.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"

namespace {

using e2e::Platform;

constexpr char kDigest[] = "fe01ce2a7fbac8fafaed7c982a04e229";

ProtoValue Parse(const std::string& text) {
  ProtoValue v;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(text, v)) return ProtoValue();
  return v;
}

// 32 hexadecimal digits in a row: a run-game token or a password digest.
bool HoldsSecret(const std::string& text) { return std::regex_search(text, std::regex("[0-9a-fA-F]{32}")); }

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.UseSamplePrograms());
    ASSERT_TRUE(ui_.Start(Platform::Program("qxmain"), {"ui"}));
    const std::string url = ui_.NextLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"))) << url;
    port_ = std::stoi(m[1]);
    token_ = m[2];
    service_ = platform_.StartService();
    ASSERT_TRUE(service_);
    // The library is there once the service has derived the install states (it lists the games
    // while it derives them, and refuses a run until it is done).
    ASSERT_TRUE(Until([&] {
      const ProtoValue games = Parse(Get("/api/games").body);
      return games["total"].integer() == 4 && games["deriving"].integer() == 0;
    }));
  }

  void TearDown() override {
    ui_.Kill(SIGTERM);
    EXPECT_EQ(ui_.Finish(), 0);
    // The service finds its main client gone and stops by itself.
    if (service_) {
      EXPECT_EQ(service_->Finish(10000), 0);
    }
  }

  bool Until(const std::function<bool()>& done, uint32_t bound_ms = 20000) {
    auto& loop = winport::MessageLoop::ForCurrentThread();
    return loop.RunUntil(
        [&] {
          loop.RunOnce(50);
          return done();
        },
        bound_ms);
  }

  std::string Own() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Cookie() const { return "qx_ui_token=" + token_; }

  struct Reply {
    int status = 0;
    std::string body;
    std::string set_cookie;
  };
  Reply Request(const std::string& method, const std::string& path, const httplib::Headers& headers,
                const std::string& body = "") {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    httplib::Result r = method == "POST" ? client.Post(path.c_str(), headers, body, "application/json")
                                         : client.Get(path.c_str(), headers);
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.body = r->body;
    reply.set_cookie = r->get_header_value("Set-Cookie");
    answers_ += r->body;
    return reply;
  }
  // A request as the page makes it.
  Reply Get(const std::string& path) { return Request("GET", path, {{"Host", Own()}, {"Cookie", Cookie()}}); }
  Reply Post(const std::string& path, const std::string& body) {
    return Request("POST", path, {{"Host", Own()}, {"Cookie", Cookie()}, {"Origin", "http://" + Own()}}, body);
  }

  Platform platform_;
  qxtest::ChildProcess ui_;
  std::unique_ptr<qxtest::ChildProcess> service_;
  int port_ = 0;
  std::string token_;
  std::string answers_;  // every answer body received
};

TEST_F(UiTest, RefusesRequestsWithoutTheTokenFromForeignHostsAndActionsOfForeignOrigins) {
  ASSERT_EQ(Post("/api/signin", std::string("{\"uid\":7,\"account\":\"alice\",\"psw_md5\":\"") + kDigest + "\"}").status,
            200);
  const std::string own = Own();
  const std::string origin = "http://" + own;
  const std::string port = std::to_string(port_);
  const std::string run = "{\"cmd\":\"run\",\"game_client_id\":101}";
  const struct {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string body;
  } kRows[] = {
      {"no token", "GET", "/api/state", {{"Host", own}}, ""},
      {"no token, the page", "GET", "/", {{"Host", own}}, ""},
      {"no token, an action", "POST", "/api/command", {{"Host", own}, {"Origin", origin}}, run},
      {"a wrong token", "GET", "/api/state", {{"Host", own}, {"Cookie", "qx_ui_token=" + std::string(64, '0')}}, ""},
      {"a wrong token in the address", "GET", "/?token=" + token_.substr(1), {{"Host", own}}, ""},
      {"a wrong token, an action", "POST", "/api/command",
       {{"Host", own}, {"Cookie", "qx_ui_token=x" + token_}, {"Origin", origin}}, run},
      {"a foreign Host", "GET", "/api/state", {{"Host", "games.example:" + port}, {"Cookie", Cookie()}}, ""},
      {"a foreign Host, the page", "GET", "/?token=" + token_, {{"Host", "games.example:" + port}}, ""},
      {"another port", "GET", "/api/state", {{"Host", "127.0.0.1:1"}, {"Cookie", Cookie()}}, ""},
      {"no port", "GET", "/api/state", {{"Host", "localhost"}, {"Cookie", Cookie()}}, ""},
      {"a foreign Host, an action", "POST", "/api/command",
       {{"Host", "games.example:" + port}, {"Cookie", Cookie()}, {"Origin", "http://games.example:" + port}}, run},
      {"a foreign Origin", "POST", "/api/command",
       {{"Host", own}, {"Cookie", Cookie()}, {"Origin", "http://games.example"}}, run},
      {"no Origin", "POST", "/api/command", {{"Host", own}, {"Cookie", Cookie()}}, run},
      {"the other loopback name's Origin", "POST", "/api/command",
       {{"Host", own}, {"Cookie", Cookie()}, {"Origin", "http://localhost:" + port}}, run},
      {"a foreign Origin, sign-out", "POST", "/api/signout",
       {{"Host", own}, {"Cookie", Cookie()}, {"Origin", "null"}}, "{}"},
      {"a foreign Origin, quit", "POST", "/api/quit",
       {{"Host", own}, {"Cookie", Cookie()}, {"Origin", "http://games.example"}}, "{}"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const Reply reply = Request(row.method, row.path, row.headers, row.body);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body.find("<!doctype"), std::string::npos);
    EXPECT_EQ(reply.set_cookie, "");
  }
  // Nothing was done: no run reached the service, the user is still signed in, the program runs.
  EXPECT_EQ(platform_.AllLogs().find("host command run"), std::string::npos);
  const ProtoValue state = Parse(Get("/api/state").body);
  EXPECT_EQ(state["user"]["account"].bin(), "alice");
  EXPECT_EQ(Parse(Get("/api/games?id=101").body)["result"][0]["running_count"].integer(), 0);

  // The same requests with the token, the own Host and Origin pass; localhost is the page's too.
  const Reply page = Request("GET", "/?token=" + token_, {{"Host", own}});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.set_cookie, Cookie() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(Request("GET", "/app.js", {{"Host", "localhost:" + port}, {"Cookie", Cookie()}}).status, 200);
  EXPECT_EQ(Request("POST", "/api/command",
                    {{"Host", "localhost:" + port}, {"Cookie", Cookie()}, {"Origin", "http://localhost:" + port}},
                    "{\"cmd\":\"update\",\"game_client_id\":103}")
                .status,
            200);
  // An action is never a GET.
  EXPECT_EQ(Get("/api/quit").status, 405);
}

TEST_F(UiTest, RunsAndStopsAGameWhileNoAnswerNorEventHoldsASecret) {
  // The timeline as the page reads it, on a thread of its own until it has seen the game end.
  std::string stream;
  std::mutex mu;
  std::atomic<bool> done{false};  // set when the test ends early, so that the reader stops too
  std::thread reader([&] {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    client.Get("/api/events", {{"Host", Own()}, {"Cookie", Cookie()}}, [&](const char* data, size_t n) {
      std::lock_guard<std::mutex> lock(mu);
      stream.append(data, n);
      return !done.load() && stream.find("\"process_quit\":1") == std::string::npos;  // the game ended
    });
  });
  EXPECT_EQ(Parse(Post("/api/command", "{\"cmd\":\"run\",\"game_client_id\":101}").body)["error"].bin(), "sign in first");
  ASSERT_EQ(Post("/api/signin", std::string("{\"uid\":7,\"account\":\"alice\",\"psw_md5\":\"") + kDigest + "\"}").status,
            200);
  const ProtoValue answer = Parse(Post("/api/command", "{\"cmd\":\"run\",\"game_client_id\":101}").body);
  EXPECT_EQ(answer["ok"].integer(), 1) << answer["error"].bin();
  EXPECT_TRUE(Until([&] { return Parse(Get("/api/games?id=101").body)["result"][0]["running_count"].integer() > 0; }));
  EXPECT_EQ(Parse(Post("/api/command", "{\"cmd\":\"stop\",\"game_client_id\":101}").body)["ok"].integer(), 1);
  EXPECT_TRUE(Until([&] { return Parse(Get("/api/games?id=101").body)["result"][0]["running_count"].integer() == 0; }));
  EXPECT_EQ(Post("/api/signout", "{}").status, 200);
  EXPECT_TRUE(Until([&] {
    std::lock_guard<std::mutex> lock(mu);
    return stream.find("\"process_quit\":1") != std::string::npos;
  }));
  done = true;
  reader.join();
  EXPECT_NE(stream.find("\"cmd\":\"run\""), std::string::npos);  // what the main client sent is there
  EXPECT_NE(stream.find("\"strPswMd5\":\"***\""), std::string::npos);
  EXPECT_FALSE(HoldsSecret(stream)) << stream;
  EXPECT_FALSE(HoldsSecret(answers_)) << answers_;
}

TEST(UiOpen, TheOpenerGetsAFileThatLeadsToThePageAndNoTokenOnItsCommandLine) {
  Platform platform;
  // The opener keeps its arguments and a copy of the file it was given, then leaves.
  const std::string seen = platform.sandbox.Sub("opener");
  const std::string opener = platform.sandbox.Sub("opener.sh");
  ASSERT_TRUE(qxtest::WriteFile(opener, "#!/bin/sh\necho \"$@\" > " + seen + ".args\ncp \"$1\" " + seen + ".html\n"));
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  platform.sandbox.env().Set("QX_FILE_OPENER", opener);
  qxtest::ChildProcess ui;
  ASSERT_TRUE(ui.Start(Platform::Program("qxmain"), {"ui", "--open"}));
  const std::string url = ui.NextLine();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return qxtest::ReadFile(seen + ".html").find(url) != std::string::npos; }, 10000))
      << "opener got: " << qxtest::ReadFile(seen + ".args");
  const std::string args = qxtest::ReadFile(seen + ".args");
  EXPECT_EQ(args.find("token"), std::string::npos) << args;
  // The file is this user's alone, and goes when the program ends.
  const std::string file = args.substr(0, args.find('\n'));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0077, 0u);
  ui.Kill(SIGTERM);
  EXPECT_EQ(ui.Finish(), 0);
  EXPECT_NE(stat(file.c_str(), &st), 0);
}

}  // namespace
