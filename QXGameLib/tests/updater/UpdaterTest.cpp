// The updaters over a real loopback server: the files they read, the request with every address
// for the fail-over, the results the game updater writes and fires, bad answers, and the game
// center's orchestration with its result codes.
#include <gtest/gtest.h>

#include <string>

#include "../GameInfoTestSupport.h"
#include "GameCenter/GameCenter.h"
#include "Updater/GameUpdater.h"
#include "UpdaterTestSupport.h"
#include "testsupport/HttpServer.h"
#include "winport/Window.h"

namespace updatertest {
namespace {

qxtest::HttpServer::Script Answer(int status, const std::string& body) {
  qxtest::HttpServer::Script script;
  script.status = status;
  script.body = body;
  return script;
}

// The center is one object for the whole process, so an updater left in it would meet the next
// test. The destructor of Games stops those of the games it added.
CGameCenter& Center() { return CSingleton<CGameCenter>::Instance(); }

// Gives each test a folder, a registry, an event recorder, a server and a log capture. A test
// writes a game folder, starts the center on it, pumps the loop through log_ and then reads the
// recorded payloads and the updater's own fields.
class UpdaterTest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& name) { return dir_.Sub(name); }
  // A game of the registry installed at |version| with the update address text |urls|.
  std::wstring Game(unsigned id, const std::string& version, const std::string& urls, const std::string& more = "") {
    games_.Add(id);
    return W(MakeGameDir(Dir("g" + std::to_string(id)), version, urls, more));
  }
  // A result of 0 says just that the fetch was started; its outcome comes later as an event. The
  // tag put into the session, such as "s21" for game 21, comes back in that event's payload.
  unsigned __int64 Latest(unsigned id, const std::wstring& dir, bool gray = false) {
    ProtoValue session(ProtoValue::objectValue);
    session["tag"] = L"s" + std::to_wstring(id);
    if (gray) session["support_gray"] = 1;
    return Center().DoGetLatestVersion(dir, id, session);
  }

  // Members are destroyed from the last to the first: log_ unregisters its handlers before games_
  // stops the updaters still running, and dir_ outlives both. Keep this order when adding members.
  qxtest::TempDir dir_;
  Games games_;
  EventLog log_;
  qxtest::HttpServer server_;
  gametest::LogCapture lines_;
};

TEST_F(UpdaterTest, FailOverFirstAddressRefusedSecondAnswers) {
  server_.Set("/list", Answer(200, "1.0.1 main -url:a\n1.0.2 main -url:b -size:100 -usize:300\n"));
  const std::string refused = "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/list";
  const std::wstring dir = Game(21, "1.0.1", refused + " " + server_.Url("/list"));
  ASSERT_EQ(0u, Latest(21, dir));
  CUpdater* updater = Center().FindUpdater(21);
  ASSERT_NE(nullptr, updater);
  // The request keeps the first address as its URL even though the second one answers; the full
  // list travels beside it, joined with semicolons.
  EXPECT_EQ(W(refused), updater->RequestUrl());
  EXPECT_EQ(W(refused + ";" + server_.Url("/list")), updater->RequestAddressList());
  EXPECT_EQ(L"main", updater->Type());
  ASSERT_TRUE(log_.WaitFor(1));
  // The refused address fires no event of its own, so the fail-over shows as a single success.
  ASSERT_EQ(1u, log_.events.size());
  const FiredEvent& e = log_.events[0];
  EXPECT_EQ(EVT_UPDATE_LIST_RESULT, e.id);
  EXPECT_EQ(21, e.lparam);
  EXPECT_EQ(0, e.payload["error_type"].integer());
  EXPECT_EQ(L"1.0.2", e.payload["latest_version"].string());
  // Version 1.0.1 is installed, so 1.0.2 is the one patch and its usize of 300 is the whole total.
  EXPECT_EQ(1, e.payload["patch_num"].integer());
  EXPECT_EQ(300, e.payload["tt_usize"].integer());
  EXPECT_EQ(L"s21", e.payload["session"]["tag"].string());
  // Unlike RequestUrl, the log information names the address that gave the answer.
  EXPECT_EQ(server_.Url("/list"), updater->RequestLogInfo()["url"].bin());
  EXPECT_EQ(CUpdater::kPatches, updater->state_);
  EXPECT_EQ(1, server_.Hits("/list"));
  // The updater stays until it is stopped.
  EXPECT_EQ(CGameCenter::kUpdateBusy, Latest(21, dir));
  EXPECT_TRUE(lines_.Has(L"GameCenter", L"添加更新失败，游戏已经在更新中 gameclientid:21", 2));
  // Stopping removes the updater from the center, and this is what lets the same game be started
  // again below.
  EXPECT_EQ(0u, Center().StopUpdateGame(21, false));
  EXPECT_EQ(nullptr, Center().FindUpdater(21));
  EXPECT_EQ(0u, Latest(21, dir));
}

TEST_F(UpdaterTest, EveryAddressFailingGivesOneErrorAndTheUpdaterStartsAgain) {
  server_.Set("/a", Answer(500, "down"));
  server_.Set("/b", Answer(503, "down"));
  // A tab separates the addresses here, where the test above uses a space.
  const std::wstring dir = Game(22, "1.2.3", server_.Url("/a") + "\t" + server_.Url("/b"));
  ASSERT_EQ(0u, Latest(22, dir));
  ASSERT_TRUE(log_.WaitFor(1));
  // WaitFor returns as soon as one event is there. Draining the loop gives a second, unwanted
  // event the chance to arrive before the count is checked.
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  ASSERT_EQ(1u, log_.events.size());
  EXPECT_EQ(EVT_UPDATE_LIST_RESULT, log_.events[0].id);
  EXPECT_EQ(2, log_.events[0].payload["error_type"].integer());
  // The code comes from the last address tried: /a answered 500 and /b answered 503.
  EXPECT_EQ(503, log_.events[0].payload["error_code"].integer());
  EXPECT_EQ(L"-1", log_.events[0].payload["latest_version"].string());
  EXPECT_FALSE(log_.events[0].payload.has_member("patch_num"));
  EXPECT_EQ(1, server_.Hits("/a"));
  EXPECT_EQ(1, server_.Hits("/b"));
  EXPECT_TRUE(lines_.Has(L"Updater\\Updater", L"[UM]取更新列表全部失败", 2));

  CUpdater* updater = Center().FindUpdater(22);
  // A failure puts the updater back to ready and leaves it in the center, so it can be started
  // again without a new preparation.
  ASSERT_EQ(CUpdater::kReady, updater->state_);
  server_.Set("/b", Answer(200, "1.2.3 main -url:x"));
  updater->StartGetUpdateList();
  ASSERT_TRUE(log_.WaitFor(2));
  EXPECT_EQ(0, log_.events[1].payload["error_type"].integer());
  // The list holds just the installed version 1.2.3. That is a success with no patches, not an
  // error, and has its own end state.
  EXPECT_EQ(0, log_.events[1].payload["patch_num"].integer());
  EXPECT_EQ(CUpdater::kNoPatches, updater->state_);
  // A completion after the first was handled is ignored.
  updater->ProcGetterResult(0, 0);
  EXPECT_EQ(2u, log_.events.size());
}

// Each row makes one fetch fail, checks its event and then starts the same updater again. In these
// rows error type 3 goes with a list that cannot be read, type 2 with an HTTP status, which is
// then the error code, and type 1 with a failure of the transfer or the address.
TEST_F(UpdaterTest, BadAnswersAndAddressesEndInOneErrorEvent) {
  struct Row {
    const char* name;
    // The binary row begins with a zero byte, so it is built with an explicit length; as a plain C
    // string it would be empty.
    std::string body;
    int status;
    std::string urls;  // empty: the server's "/list"
    int error_type;
    int error_code;
  } rows[] = {
      {"binary", std::string("\x00\x01\x02\xff\xfe", 5), 200, "", 3, 2004},
      {"truncated", "1.0.1 main -url:a\n1.0.2 main -", 200, "", 3, 2004},
      {"not ascending", "1.0.2 main -url:a\n1.0.1 main -url:b\n", 200, "", 3, 2004},
      {"huge", std::string(CUpdater::kMaxListBytes + 1, ' '), 200, "", 1, 63},
      {"server error", "oops", 500, "", 2, 500},
      {"an address that does not parse", "", 200, "::not-an-address::", 1, 1},
      {"an address of another scheme", "", 200, "gopher://127.0.0.1/x", 1, 1},
  };
  unsigned id = 30;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows use the ids 31 to 37, so each has its own registry record and game folder.
    ++id;
    server_.Set("/list", Answer(row.status, row.body));
    const std::wstring dir = Game(id, "1.0.0", row.urls.empty() ? server_.Url("/list") : row.urls);
    // The log keeps the events of earlier rows, so a row counts from here: one more event after
    // the failure, two more after the restart.
    const size_t before = log_.events.size();
    // Without this a log line of an earlier row with the same error type could satisfy the check
    // below.
    lines_.Clear();
    ASSERT_EQ(0u, Latest(id, dir));
    ASSERT_TRUE(log_.WaitFor(before + 1));
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
    ASSERT_EQ(before + 1, log_.events.size());
    const ProtoValue& payload = log_.events.back().payload;
    EXPECT_EQ(row.error_type, payload["error_type"].integer());
    // For the two rows whose address cannot be used, the error code is left unchecked; just the
    // type is compared.
    if (row.error_type != 1 || row.error_code != 1) {
      EXPECT_EQ(row.error_code, payload["error_code"].integer());
    }
    EXPECT_EQ(L"-1", payload["latest_version"].string());
    EXPECT_TRUE(lines_.HasPart(L"Updater\\GameUpdater", L"获取更新列表错误 et:" + std::to_wstring(row.error_type)));
    EXPECT_EQ(CUpdater::kReady, Center().FindUpdater(id)->state_);
    // Started again, the same updater reads a good answer, or ends with the same error once more.
    if (row.urls.empty()) {
      // Version 1.0.1 is above the installed 1.0.0, so the restart must report one patch. A row
      // with its own bad address has nothing to repair and must fail in the same way again.
      server_.Set("/list", Answer(200, "1.0.1 main -url:ok"));
    }
    Center().FindUpdater(id)->StartGetUpdateList();
    ASSERT_TRUE(log_.WaitFor(before + 2));
    if (row.urls.empty()) {
      EXPECT_EQ(1, log_.events.back().payload["patch_num"].integer());
    } else {
      EXPECT_EQ(row.error_type, log_.events.back().payload["error_type"].integer());
      EXPECT_EQ(CUpdater::kReady, Center().FindUpdater(id)->state_);
    }
    Center().StopUpdateGame(id, false);
  }
}

// The handler removes the updater while that updater is still firing the event, so the code after
// the firing must not rely on the object being there. One address takes the success path, the
// other the failure path. The test stands outside the UpdaterTest fixture, whose EventLog
// registers for the same event.
TEST(UpdaterStop, AHandlerMayStopTheUpdaterInsideItsEvent) {
  qxtest::HttpServer server;
  server.Set("/list", Answer(200, "1.0.2 main -url:b"));
  qxtest::TempDir dir;
  Games games;
  games.Add(77);
  int fired = 0;
  qx_event_process_.Register(EVT_UPDATE_LIST_RESULT, MakeQXSlot([&](int, unsigned int, long lparam, const ProtoValue&) {
                               ++fired;
                               // The event's lparam is the game id, which is all that the handler
                               // needs to find the updater.
                               Center().StopUpdateGame(static_cast<unsigned>(lparam), false);
                             }));
  for (const std::string& urls : {server.Url("/list"), std::string("::not-an-address::")}) {
    SCOPED_TRACE(urls);
    // Read before the start, so that an event fired inside the call would be counted too.
    const int before = fired;
    const std::wstring game = W(MakeGameDir(dir.Sub("g77"), "1.0.1", urls));
    // Both rounds use game 77. The second can return 0 and not "busy" because the handler stopped
    // the first updater.
    ASSERT_EQ(0u, Center().DoGetLatestVersion(game, 77, ProtoValue()));
    ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return fired == before + 1; }));
    EXPECT_EQ(nullptr, Center().FindUpdater(77));
  }
  // The slot refers to the local counter, so it has to be gone before this function returns.
  qx_event_process_.UnRegister(EVT_UPDATE_LIST_RESULT);
}

// Calls PrepareUpdate on an updater of its own, without the center, to see which file supplies the
// address. A non-empty address in qxtest_update.ini goes before update.ini, test_update.ini counts
// for game 1, and the file "mm" makes the type "mini" unless the version is 0.0.1.
TEST_F(UpdaterTest, FilesAndTypeChoice) {
  struct Row {
    const char* name;
    unsigned id;
    std::string version;
    std::string urls;
    std::string qxtest;     // content of qxtest_update.ini; "-" for none
    std::string test;       // content of test_update.ini; "-" for none
    bool mm;
    bool has_address;
    const char* request_url;
    // Addresses joined with semicolons, or "" where exactly one address is expected.
    const char* address_list;
    const char* type;
  } rows[] = {
      {"two addresses", 41, "1.0.1", "http://127.0.0.1:1/a http://127.0.0.1:1/b", "-", "-", false, true,
       "http://127.0.0.1:1/a", "http://127.0.0.1:1/a;http://127.0.0.1:1/b", "main"},
      {"one address: empty list", 42, "1.0.1", " http://127.0.0.1:1/a\r\n", "-", "-", false, true,
       "http://127.0.0.1:1/a", "", "main"},
      {"qxtest_update.ini wins", 43, "1.0.1", "http://127.0.0.1:1/a", "[Setting]\r\nUpdateURL=http://127.0.0.1:1/t\r\n",
       "-", false, true, "http://127.0.0.1:1/t", "", "main"},
      {"an empty test address falls back", 44, "1.0.1", "http://127.0.0.1:1/a", "[Setting]\r\nUpdateURL=\r\n", "-",
       false, true, "http://127.0.0.1:1/a", "", "main"},
      {"test_update.ini only for game 1", 45, "1.0.1", "http://127.0.0.1:1/a", "-",
       "[Setting]\r\nUpdateURL=http://127.0.0.1:1/one\r\n", false, true, "http://127.0.0.1:1/a", "", "main"},
      {"test_update.ini of game 1", 1, "1.0.1", "http://127.0.0.1:1/a", "-",
       "[Setting]\r\nUpdateURL=http://127.0.0.1:1/one\r\n", false, true, "http://127.0.0.1:1/one", "", "main"},
      {"mm makes a mini installation", 46, "1.0.1", "http://127.0.0.1:1/a", "-", "-", true, true,
       "http://127.0.0.1:1/a", "", "mini"},
      {"0.0.1 stays main with mm", 47, "0.0.1", "http://127.0.0.1:1/a", "-", "-", true, true, "http://127.0.0.1:1/a",
       "", "main"},
      {"no version", 48, "", "http://127.0.0.1:1/a", "-", "-", false, false, "", "", ""},
      {"invalid version", 49, "1.0", "http://127.0.0.1:1/a", "-", "-", false, false, "", "", ""},
      {"no address", 50, "1.0.1", "", "-", "-", false, false, "", "", ""},
      {"only white space", 51, "1.0.1", " \t ", "-", "-", false, false, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string root = Dir("f" + std::to_string(row.id));
    MakeGameDir(root, row.version, row.urls);
    // "-" means that no file is written, which differs from a file whose UpdateURL is empty.
    if (row.qxtest != "-") qxtest::WriteFile(root + "/qxtest_update.ini", row.qxtest);
    if (row.test != "-") qxtest::WriteFile(root + "/test_update.ini", row.test);
    // The file is empty: its presence decides, not its content.
    if (row.mm) qxtest::WriteFile(root + "/mm", "");
    CGameUpdater updater;
    updater.game_dir_ = W(root);
    updater.game_client_id_ = row.id;
    const unsigned __int64 result = updater.PrepareUpdate();
    // Preparation returns 0 even with a missing or invalid version or no address. A caller has to
    // look at has_address_ to know whether there is something to fetch.
    EXPECT_EQ(0u, result);
    EXPECT_EQ(row.has_address, updater.has_address_);
    if (!row.has_address) {
      // Without an address the updater stays idle and makes no helper window.
      EXPECT_EQ(CUpdater::kIdle, updater.state_);
      EXPECT_EQ(nullptr, updater.HelperWindow());
      continue;
    }
    EXPECT_EQ(CUpdater::kReady, updater.state_);
    EXPECT_EQ(W(row.type), updater.Type());
    // Not started: the request's texts are made by StartGetUpdateList; check the addresses.
    std::wstring joined;
    for (const std::wstring& a : updater.Addresses()) joined += (joined.empty() ? L"" : L";") + a;
    EXPECT_EQ(W(row.request_url), updater.Addresses().front());
    if (*row.address_list) {
      EXPECT_EQ(W(row.address_list), joined);
    } else {
      EXPECT_EQ(1u, updater.Addresses().size());
    }
  }
}

// The forwarding address applies when the game's id equals the forward id set in the center, and
// then it goes before the address of qxtest_update.ini. If it is empty, the normal choice follows.
// Game 93 runs with forward id 94, so it takes its test file's address and logs neither line.
TEST_F(UpdaterTest, ForwardingAddressOnlyForTheForwardGame) {
  struct Row {
    const char* name;
    unsigned id;
    unsigned forward_id;
    std::string forward;  // "ForwardUpdateURL" of update.ini
    bool qxtest;          // a qxtest_update.ini with its own address
    const char* address;
    const char* line;     // expected log line, "" for neither
  } rows[] = {
      {"the forward game takes the forwarding address over the test file", 91, 91, "http://127.0.0.1:1/fwd", true,
       "http://127.0.0.1:1/fwd", "ForwardUpdate gameclientid:91"},
      {"an empty forwarding address falls back", 92, 92, "", false, "http://127.0.0.1:1/normal",
       "no ForwardUpdate gameclientid:92"},
      {"another game never reads it", 93, 94, "http://127.0.0.1:1/fwd", true, "http://127.0.0.1:1/test", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lines_.Clear();
    const std::wstring dir =
        Game(row.id, "1.0.1", "http://127.0.0.1:1/normal", "ForwardUpdateURL=" + row.forward + "\r\n");
    if (row.qxtest) {
      qxtest::WriteFile(N(dir) + "/qxtest_update.ini", "[Setting]\r\nUpdateURL=http://127.0.0.1:1/test\r\n");
    }
    // Set before the start, because the addresses are chosen inside that call.
    Center().SetForwardGameId(row.forward_id);
    ASSERT_EQ(0u, Latest(row.id, dir));
    // The center outlives this test, so the id is put back at once; the chosen addresses stay in
    // the updater.
    Center().SetForwardGameId(0);
    ASSERT_NE(nullptr, Center().FindUpdater(row.id));
    EXPECT_EQ(W(row.address), Center().FindUpdater(row.id)->Addresses().front());
    // This part of the text is also contained in the "no ForwardUpdate" line, so a false result
    // excludes both lines.
    const bool forward_line = lines_.HasPart(L"Updater\\Updater", L"ForwardUpdate gameclientid:");
    if (*row.line) {
      EXPECT_TRUE(lines_.Has(L"Updater\\Updater", W(row.line), 0));
    } else {
      EXPECT_FALSE(forward_line);
    }
    Center().StopUpdateGame(row.id, false);
  }
}

// With the requested address and versions filled in, preparation needs no game folder.
TEST_F(UpdaterTest, HelperWindowClassesCountUp) {
  CGameUpdater a, b;
  for (CGameUpdater* u : {&a, &b}) {
    u->requested_address_ = L"http://127.0.0.1:1/x";
    u->requested_version_ = updatever::ParseConfigForm(std::wstring(L"0.0.1"));
    u->requested_script_version_ = updatever::ParseConfigForm(std::wstring(L"0.0.0"));
    ASSERT_EQ(0u, u->PrepareUpdate());
  }
  const std::wstring prefix = L"_UPDATE_MODULE_HELPER_WINDOW_VARNE";
  // Finding the prefix at position 0 means that the class name starts with it.
  ASSERT_EQ(0u, a.HelperWindowClass().rfind(prefix, 0));
  // The number depends on how many updaters this process has prepared before, so the test reads
  // the first one and expects the next to be one higher.
  const int first = std::stoi(a.HelperWindowClass().substr(prefix.size()));
  EXPECT_EQ(prefix + std::to_wstring(first + 1), b.HelperWindowClass());
  EXPECT_TRUE(IsWindow(a.HelperWindow()));
  // The window's user data holds the address of its updater, so the updater must not move or go
  // away while the window exists.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&a), GetWindowLongW(a.HelperWindow(), GWL_USERDATA));
  // The handle is copied first, so that the check after StopUpdate asks about the old window and
  // not about what the updater then returns.
  const HWND window = a.HelperWindow();
  a.StopUpdate();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(L"main", b.Type());
  // Set-up refuses a second preparation (state not idle).
  EXPECT_EQ(CUpdater::kSetUpFailed, b.PrepareUpdate());
}

// The game updater's results on lists handed straight to the completion.
class GameUpdaterResults : public UpdaterTest {
 protected:
  // Prepares an updater of game 60 installed at |version| and completes it with |list|.
  void Complete(const std::string& version, const std::string& list, bool gray_user = false) {
    // Each call uses a new folder, r1, r2 and so on. A test that needs patch files in place sets
    // root_ to the number n_ + 1 and writes them before calling this.
    root_ = Dir("r" + std::to_string(++n_));
    MakeGameDir(root_, version, "http://127.0.0.1:1/never");
    updater_.reset(new CGameUpdater());
    updater_->game_dir_ = W(root_);
    updater_->game_client_id_ = 60;
    updater_->gray_user_ = gray_user;
    ASSERT_EQ(0u, updater_->PrepareUpdate());
    // Stands in for the request: the state and the answer are set by hand and no address is
    // contacted. The state must be kRequesting, since a completion in another state may be
    // ignored, as after an answer that was already handled.
    updater_->state_ = CUpdater::kRequesting;
    updater_->answer_body_ = list;
    const size_t before = log_.events.size();
    updater_->ProcGetterResult(0, 0);
    // The event is fired inside ProcGetterResult, so the loop need not be pumped.
    ASSERT_EQ(before + 1, log_.events.size());
  }
  void PatchFile(const std::string& name, size_t bytes) { qxtest::WriteFile(root_ + "/patch/" + name, std::string(bytes, 'p')); }
  // Refers into the vector of log_. The next event may move its elements, so take the reference
  // anew after another Complete.
  const ProtoValue& Payload() { return log_.events.back().payload; }

  int n_ = 0;
  std::string root_;
  std::unique_ptr<CGameUpdater> updater_;
};

// The plain fields describe the first patch, the "tt_" fields sum up both: tt_size is 100 + 50 =
// 150. In tt_usize the first patch, whose usize is 0, counts as twice its size, so the total is
// 200 + 80 = 280.
TEST_F(GameUpdaterResults, SumsOfTheTakenPatches) {
  games_.Add(60);
  Complete("1.0.1", "1.0.2 main -url:a -size:100 -usize:0 -rsize1:5\n1.0.3 main -url:b -size:50 -usize:80\n");
  const ProtoValue& p = Payload();
  EXPECT_EQ(EVT_UPDATE_LIST_RESULT, log_.events.back().id);
  EXPECT_EQ(2, p["patch_num"].integer());
  EXPECT_EQ(100, p["size"].integer());
  EXPECT_EQ(0, p["usize"].integer());
  EXPECT_EQ(5, p["rsize1"].integer());
  EXPECT_EQ(0, p["rsize2"].integer());
  EXPECT_EQ(150, p["tt_size"].integer());
  EXPECT_EQ(280, p["tt_usize"].integer());
  EXPECT_EQ(L"1.0.3", p["latest_version"].string());
  EXPECT_TRUE(games_.Find(60)->min_ver_ok_);
}

// Each size is the largest signed 64-bit number, so adding the two would overflow; the totals stop
// at INT64_MAX.
TEST_F(GameUpdaterResults, HugeSizesSaturate) {
  games_.Add(60);
  Complete("1.0.1", "1.0.2 main -url:a -size:9223372036854775807\n1.0.3 main -url:b -size:9223372036854775807\n");
  EXPECT_EQ(INT64_MAX, Payload()["tt_size"].integer());
  EXPECT_EQ(INT64_MAX, Payload()["tt_usize"].integer());
}

TEST_F(GameUpdaterResults, SilentPatches) {
  games_.Add(60);
  // Both lines count as silent, the second through -noforce:0. This shows below, where the
  // incomplete 1.0.3 is enough to hide both patches.
  const std::string list = "1.0.2 main -url:a -size:10 -silent:1\n1.0.3 main -url:b -size:20 -noforce:0\n";
  {
    SCOPED_TRACE("all downloaded at their sizes");
    lines_.Clear();
    // Names the folder that the next Complete will create, because the patch files must exist
    // before the list is handled.
    root_ = Dir("r" + std::to_string(n_ + 1));
    PatchFile("1.0.2.dat", 10);
    PatchFile("1.0.3.dat", 20);
    Complete("1.0.1", list);
    EXPECT_EQ(2, Payload()["patch_num"].integer());
    EXPECT_TRUE(lines_.Has(L"Updater\\GameUpdater", L"已下载好所有的静默补丁，gameClientId:60", 0));
  }
  {
    SCOPED_TRACE("one byte short");
    lines_.Clear();
    root_ = Dir("r" + std::to_string(n_ + 1));
    PatchFile("1.0.2.dat", 10);
    // 19 bytes where the list says 20: a patch counts as downloaded by its file size, so this one
    // is incomplete and none of the patches is reported.
    PatchFile("1.0.3.dat", 19);
    games_.Find(60)->request_http_gray_ = true;
    Complete("1.0.1", list + "1.0.4 main -url:c -gray:1\n");
    EXPECT_EQ(0, Payload()["patch_num"].integer());
    EXPECT_FALSE(Payload().has_member("tt_size"));
    EXPECT_FALSE(games_.Find(60)->request_http_gray_);  // set from gray found, then cleared
    EXPECT_TRUE(lines_.Has(L"Updater\\GameUpdater", L"有静默补丁未下载好，gameClientId:60", 0));
  }
  {
    SCOPED_TRACE("the newest silent, an older one not: all reported");
    // No patch file exists here, yet both patches are reported: one taken patch that is not silent
    // is enough to end the hiding.
    Complete("1.0.1", "1.0.2 main -url:a -size:10\n1.0.3 main -url:b -size:20 -silent:1\n");
    EXPECT_EQ(2, Payload()["patch_num"].integer());
  }
}

// The user is not a gray user, so the gray patch is not taken and patch_num is 0. The list still
// decides whether the game keeps its gray grant: it is withdrawn while the silent gray patch is
// not fully on disk, though the version found is stored.
TEST_F(GameUpdaterResults, SilentGrayPatchNotDownloaded) {
  games_.Add(60);
  lines_.Clear();
  Complete("1.0.1", "1.0.2 main -url:a -gray:1 -silent:1 -size:500\n");
  EXPECT_EQ(0, Payload()["patch_num"].integer());
  EXPECT_FALSE(games_.Find(60)->request_http_gray_);
  EXPECT_EQ(L"1.0.2", games_.Find(60)->list_version_);
  // The -1 is the size reported for a patch file that does not exist, as distinct from an empty
  // one.
  EXPECT_TRUE(lines_.Has(L"Updater\\GameUpdater", L"最新静默灰度补丁未下载完成 总大小:500, 已下载:-1", 0));
  // Downloaded in full, the grant stays.
  root_ = Dir("r" + std::to_string(n_ + 1));
  PatchFile("1.0.2.dat", 500);
  Complete("1.0.1", "1.0.2 main -url:a -gray:1 -silent:1 -size:500\n");
  EXPECT_TRUE(games_.Find(60)->request_http_gray_);
}

TEST_F(GameUpdaterResults, MinimumVersionAndEventNumber) {
  games_.Add(60);
  // The line with -min:1 makes 1.0.5 the minimum, and the installed 1.0.4 is below it. The same
  // list without -min sets no minimum, so the check passes.
  Complete("1.0.4", "1.0.5 main -url:a -min:1\n");
  EXPECT_FALSE(games_.Find(60)->min_ver_ok_);
  Complete("1.0.4", "1.0.5 main -url:a\n");
  EXPECT_TRUE(games_.Find(60)->min_ver_ok_);
  EXPECT_EQ(EVT_UPDATE_LIST_RESULT, log_.events.back().id);
  // Version 0.0.1 marks a first installation, and its result goes out under the other event
  // number.
  Complete("0.0.1", "1.0.5 main -url:a\n");
  EXPECT_EQ(EVT_LATEST_VERSION_RESULT, log_.events.back().id);
  // The failure path fires the number the success path would.
  updater_->state_ = CUpdater::kRequesting;
  updater_->ProcGetterResult(1, 7);
  EXPECT_EQ(EVT_LATEST_VERSION_RESULT, log_.events.back().id);
  EXPECT_EQ(L"-1", Payload()["latest_version"].string());
}

// No record is added for game 60, so there is nowhere to store the outcome of the minimum check;
// the event must go out all the same.
TEST_F(GameUpdaterResults, AGameThatLeftTheRegistryStillGetsItsEvent) {
  Complete("1.0.1", "1.0.2 main -url:a -min:1\n");
  EXPECT_EQ(1, Payload()["patch_num"].integer());
}

// The version becomes part of a file name, so PatchFilePath accepts just a valid three-part
// version and returns an empty string for other text. A caller has to test for that before it
// opens the file.
TEST(PatchPaths, NothingOfAListNamesAFileOutsideThePatchFolder) {
  const std::wstring dir = L"C:\\Games\\G";
  EXPECT_EQ(L"C:\\Games\\G\\patch\\1.0.2.dat", CGameUpdater::PatchFilePath(dir, L"patch", L"1.0.2"));
  for (const wchar_t* bad : {L"..\\..\\x", L"../../etc/passwd", L"1.0.2\\..\\..\\x", L"1.0.2/../x", L"", L"1.0.2.dat",
                             L"C:\\x", L"1.0.65535"}) {
    SCOPED_TRACE(N(bad));
    EXPECT_EQ(L"", CGameUpdater::PatchFilePath(dir, L"patch", bad));
  }
  // 250 characters, 7 for "\patch\" and 9 for "1.0.2.dat" make 266, more than the 260 of MAX_PATH
  // on Windows.
  EXPECT_EQ(L"", CGameUpdater::PatchFilePath(std::wstring(250, L'a'), L"patch", L"1.0.2"));
}

TEST_F(UpdaterTest, OrchestrationResults) {
  ProtoValue session(ProtoValue::objectValue);
  lines_.Clear();
  // Game 70 has neither a registry record nor a folder, so no updater can be created.
  EXPECT_EQ(CGameCenter::kUpdateFailed, Center().DoGetLatestVersion(W(Dir("none")), 70, session));
  EXPECT_TRUE(lines_.Has(L"GameCenter", L"添加更新失败，创建失败 gameclientid:70", 2));

  games_.Add(71);
  EXPECT_EQ(CGameCenter::kUpdateNoAddress, Center().DoFirstInstallUpdate(W(Dir("g71")), 71, L"", session));
  EXPECT_EQ(nullptr, Center().FindUpdater(71));
  EXPECT_TRUE(lines_.Has(L"GameCenter", L"添加更新失败，输入参数错误 gameclientid:71 update_url:", 2));

  const std::wstring dir = W(MakeGameDir(Dir("g72"), "1.x", server_.Url("/l")));
  games_.Add(72);
  // Returns the same code as the failed creation above, although the updater was made and failed
  // in its set-up; the log line tells the two apart. It must not stay in the center, or a later
  // start would find the game busy.
  EXPECT_EQ(CGameCenter::kUpdateFailed, Center().DoGetLatestVersion(dir, 72, session));
  EXPECT_TRUE(lines_.Has(L"GameCenter", L"添加更新失败，初始化失败 gameclientid:72", 2));
  EXPECT_EQ(nullptr, Center().FindUpdater(72));

  // Stopping a game that has no updater is not an error, and its session reads as null.
  EXPECT_EQ(0u, Center().StopUpdateGame(73, true));
  EXPECT_TRUE(Center().GetUpdaterSession(73).isNull());
  // None of these ids has an updater here, so the type follows from the id alone.
  EXPECT_EQ(-1, Center().GetUpdaterType(992));
  EXPECT_EQ(1, Center().GetUpdaterType(997));
  EXPECT_EQ(2, Center().GetUpdaterType(999));
  EXPECT_EQ(0, Center().GetUpdaterType(72));
}

// The address comes from the caller and the folder has no update.ini. Read as version 0.0.1, both
// list entries are newer, so patch_num is 2 and "size" is the 7 of the first.
TEST_F(UpdaterTest, FirstInstallationReadsTheListAsVersion001) {
  server_.Set("/first", Answer(200, "1.0.0 main -url:full -size:7\n1.0.1 main -url:p\n"));
  games_.Add(75);
  ProtoValue session(ProtoValue::objectValue);
  session["support_gray"] = 1;
  session["k"] = 5;
  ASSERT_EQ(0u, Center().DoFirstInstallUpdate(W(Dir("new75")), 75, W(server_.Url("/first")), session));
  EXPECT_EQ(5, Center().GetUpdaterSession(75)["k"].integer());
  // "support_gray" in the session is what makes the updater treat this user as a gray user.
  EXPECT_TRUE(Center().FindUpdater(75)->gray_user_);
  ASSERT_TRUE(log_.WaitFor(1));
  EXPECT_EQ(EVT_LATEST_VERSION_RESULT, log_.events[0].id);
  EXPECT_EQ(2, log_.events[0].payload["patch_num"].integer());
  EXPECT_EQ(7, log_.events[0].payload["size"].integer());
}

}  // namespace
}  // namespace updatertest
