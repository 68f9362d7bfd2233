// Windows games through the real Wine: qxservice in a sandbox with QX_WINDOWS_RUNNER=wine,
// "qxmain watch" as the main client, and Windows programs built with MinGW as the games. The
// supervision counts each under its own name, a natural end and a stop end its watch with
// "process_quit", a launcher's hand-off stays counted, the token and the arguments reach the
// program, and a file that is no Windows program is refused. Each test has a Wine prefix of its
// own, whose every process is ended when the test ends.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <regex>

#include "E2eSupport.h"
#include "testsupport/WinePrefix.h"
#include "testsupport/WindowsImage.h"
#include "winport/MessageLoop.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

namespace {

using e2e::ProcessCount;
using e2e::ServiceMessage;
using winport::text::Utf8ToWide;

constexpr char kDigest[] = "5f4dcc3b5aa765d61d8327deb882cf99";

std::string Real(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  free(real);
  return out;
}

// How a Windows program sees a native folder of this machine: below the prefix's Z:, the root.
std::string OnZ(const std::string& native) {
  std::string out = "Z:" + Real(native);
  for (auto& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// The processes of that image, in a fresh walk of /proc.
int Running(const std::string& image) {
  return winport::proc::ProcessSnapshot::Take()->Count(Utf8ToWide(image), L"");
}

bool Copy(const std::string& from, const std::string& to) {
  const std::string bytes = qxtest::ReadFile(from);
  return !bytes.empty() && qxtest::WriteFile(to, bytes);
}

// What the Windows test game printed about itself, from the lines of the service's output.
struct GameReport {
  std::string image, cmdline, cwd;
  std::vector<std::string> args;
};

GameReport ReportOf(const std::vector<std::string>& lines, const std::string& image_name) {
  GameReport report;
  bool mine = false;
  for (const std::string& line : lines) {
    const std::string tag = "qxwin_game ";
    if (line.rfind(tag, 0) != 0) continue;
    const std::string item = line.substr(tag.size());
    if (item.rfind("image=", 0) == 0) {
      mine = item.size() >= image_name.size() && item.compare(item.size() - image_name.size(), image_name.size(), image_name) == 0;
      if (mine) report.image = item.substr(6);
    } else if (mine && item.rfind("cmdline=", 0) == 0) {
      report.cmdline = item.substr(8);
    } else if (mine && item.rfind("cwd=", 0) == 0) {
      report.cwd = item.substr(4);
    } else if (mine && item.rfind("arg=", 0) == 0) {
      report.args.push_back(item.substr(4));
    } else if (item == "ready") {
      mine = false;
    }
  }
  return report;
}

class WineE2ETest : public ::testing::Test {
 protected:
  // The Windows games, each with its saved install path and an installed version:
  //   201 Wine Quest  D:\WinGames\Quest, the test game, counted in its folder only
  //   202 Wine Duel   D:\WinGames\Duel, the test game under another name
  //   203 Wine Saga   D:\WinGames\Saga, the test launcher; the real game is another name of the record
  //   204 Wine Stub   D:\WinGames\Stub, a file with the "MZ" mark and no Windows program behind it
  //   205 Wine Text   D:\WinGames\Text, an executable text file named like a Windows program
  void SetUp() override {
    const std::string missing = qxtest::WineMissing();
    if (!missing.empty()) GTEST_SKIP() << "the Wine tests run with ./dev test --wine (" << missing << ")";
    ASSERT_TRUE(prefix_.ok());
    prefix_.Use(platform_.sandbox.env());
    platform_.sandbox.env().Set("QX_PSW_MD5", kDigest);  // "qxmain run" takes the digest from there
    const std::string p = platform_.exe_prefix;
    quest_ = p + "wquest.exe";
    duel_ = p + "wduel.exe";
    saga_ = p + "wsaga.exe";
    saga_real_ = p + "wsagareal.exe";
    const std::string programs = qxtest::WineProgramsDir();
    ASSERT_TRUE(Copy(programs + "/qxwin_game.exe", Dir("Quest") + "/" + quest_));
    ASSERT_TRUE(Copy(programs + "/qxwin_game.exe", Dir("Duel") + "/" + duel_));
    ASSERT_TRUE(Copy(programs + "/qxwin_launcher.exe", Dir("Saga") + "/" + saga_));
    ASSERT_TRUE(Copy(programs + "/qxwin_game.exe", Dir("Saga") + "/" + saga_real_));
    ASSERT_TRUE(qxtest::WriteFile(Dir("Stub") + "/" + p + "wstub.exe", "MZ" + std::string(62, '\x90')));
    ASSERT_TRUE(qxtest::WriteFile(Dir("Text") + "/" + p + "wtext.exe", "not a program\n"));
    ASSERT_EQ(chmod((Dir("Text") + "/" + p + "wtext.exe").c_str(), 0755), 0);

    const struct {
      unsigned int id;
      const char* name;
      const char* folder;
      std::string exe;
      std::string more;
    } games[] = {
        {201, "Wine Quest", "Quest", quest_, ", \"NeedCheckRunPath\": \"1\""},
        {202, "Wine Duel", "Duel", duel_, ""},
        {203, "Wine Saga", "Saga", saga_, ", \"OtherRunningProcess\": \"" + saga_real_ + "\""},
        {204, "Wine Stub", "Stub", p + "wstub.exe", ""},
        {205, "Wine Text", "Text", p + "wtext.exe", ""},
    };
    std::string list, settings;
    for (const auto& g : games) {
      const std::string id = std::to_string(g.id);
      list += std::string(list.empty() ? "" : ", ") + "{\"Id\": " + id + ", \"GameId\": " + std::to_string(9000 + g.id) +
              ", \"Name\": \"" + g.name + "\", \"Process\": \"" + g.exe + "\"" + g.more + "}";
      settings += "[" + id + "]\r\nInstallPath=D:\\WinGames\\" + g.folder + "\r\n";
      ASSERT_TRUE(qxtest::WriteFile(Dir(g.folder) + "/update.ini", "[Setting]\r\nVersion=1.0.0\r\nUpdateURL=" +
                                                                     platform_.server.Url("/update/" + id) + "\r\n"));
      qxtest::HttpServer::Script update;
      update.body = "1.0.0 main -url:p/1.0.0\n";
      platform_.server.Set("/update/" + id, update);
    }
    qxtest::HttpServer::Script gamelist;
    gamelist.body = "{\"extData\": {\"games\": [" + list + "]}}";
    platform_.server.Set("/gamelist", gamelist);
    ASSERT_TRUE(qxtest::WriteFile(platform_.sandbox.Sub("GameSettings.ini"), settings));
  }

  std::string Dir(const std::string& folder) const { return platform_.sandbox.Sub("drives/d:/WinGames/" + folder); }

  // The main client first, then the service; a user signs in.
  void BringUp() {
    ASSERT_TRUE(watch_.Start(e2e::Platform::Program("qxmain"), {"watch"}));
    ASSERT_FALSE(
        watch_.WaitForLine([](const std::string& l) { return l.find("\"watching\"") != std::string::npos; }).empty());
    service_ = platform_.StartService();
    ASSERT_TRUE(service_);
    ASSERT_FALSE(watch_.WaitForLine(ServiceMessage(0x101)).empty()) << "no start-finish message";
    int code = -1;
    e2e::RunQxmain({"signin", "--uid", "7", "--account", "alice"}, &code);
    ASSERT_EQ(code, 0);
  }

  ProtoValue Run(const std::string& id, const std::string& args = "") {
    std::vector<std::string> argv = {"run", id};
    if (!args.empty()) argv.insert(argv.end(), {"--args", args});
    return e2e::RunQxmain(argv);
  }

  // The "running" flag of |id| in "qxmain games".
  int RunningFlag(unsigned int id) {
    const ProtoValue games = e2e::RunQxmain({"games"})["result"];
    for (size_t i = 0; i < games.size(); ++i) {
      if (static_cast<unsigned int>(games.at(i)["game_client_id"]) == id) return games.at(i)["running"].integer();
    }
    return -1;
  }

  // A notification that a count of |id| went down to |count| with "process_quit" set.
  ::testing::AssertionResult EndsWithProcessQuit(unsigned int id, unsigned int count = 0) {
    const std::string ended = watch_.WaitForLine(ProcessCount(id, count), 20000);
    if (ended.empty()) return ::testing::AssertionFailure() << "no count " << count << " for game " << id;
    if (e2e::ParseJsonLine(ended)["json"]["data"]["process_quit"].integer() != 1) {
      return ::testing::AssertionFailure() << "no process_quit in " << ended;
    }
    return ::testing::AssertionSuccess();
  }

  void QuitCleanly() {
    int code = -1;
    e2e::RunQxmain({"quit"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(service_->Finish(10000), 0);
    watch_.Kill(SIGTERM);
    watch_.Finish();
  }

  qxtest::WinePrefix prefix_;  // destroyed last: it ends whatever still runs in the prefix
  e2e::Platform platform_;
  qxtest::ChildProcess watch_;
  std::unique_ptr<qxtest::ChildProcess> service_;
  std::string quest_, duel_, saga_, saga_real_;
};

TEST_F(WineE2ETest, AWindowsGameGetsItsTokenAndArgumentsIsCountedAndEndsWithProcessQuit) {
  BringUp();
  const ProtoValue answer = Run("201", "--run-ms 4000 \"two words\"");
  ASSERT_EQ(answer["ok"].integer(), 1) << answer["error"].bin();
  EXPECT_EQ(answer["result"]["via"].bin(), "direct");
  ASSERT_FALSE(watch_.WaitForLine(ProcessCount(201, 1), 20000).empty()) << "not seen running";
  EXPECT_EQ(RunningFlag(201), 1);

  // The program saw its command line as a game started directly sees its arguments, in its folder.
  ASSERT_FALSE(service_->WaitForLine([](const std::string& l) { return l == "qxwin_game ready"; }).empty());
  const GameReport report = ReportOf(service_->Lines(), quest_);
  EXPECT_EQ(report.image, OnZ(Dir("Quest")) + "\\" + quest_);
  EXPECT_EQ(report.cwd, OnZ(Dir("Quest")));
  ASSERT_EQ(report.args.size(), 7u) << report.cmdline;
  EXPECT_EQ(report.args[0], "--token");
  EXPECT_TRUE(std::regex_match(report.args[1], std::regex("[0-9a-f]{32}"))) << report.args[1];
  const std::vector<std::string> rest(report.args.begin() + 2, report.args.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"--game-id", "9201", "--run-ms", "4000", "two words"}));
  EXPECT_NE(report.cmdline.find("--token " + report.args[1] + " --game-id 9201"), std::string::npos) << report.cmdline;

  // Its own end ends the watch.
  EXPECT_TRUE(EndsWithProcessQuit(201));
  EXPECT_FALSE(service_->WaitForLine([](const std::string& l) { return l == "qxwin_game end"; }, 5000).empty());
  EXPECT_EQ(RunningFlag(201), 0);
  QuitCleanly();
}

TEST_F(WineE2ETest, TwoWindowsGamesAreCountedApartAndAStopEndsOnlyItsOwn) {
  BringUp();
  ASSERT_EQ(Run("201")["ok"].integer(), 1);
  ASSERT_EQ(Run("202")["ok"].integer(), 1);
  ASSERT_FALSE(watch_.WaitForLine(ProcessCount(201, 1), 20000).empty());
  ASSERT_FALSE(watch_.WaitForLine(ProcessCount(202, 1), 20000).empty());
  EXPECT_EQ(RunningFlag(201), 1);
  EXPECT_EQ(RunningFlag(202), 1);
  ASSERT_TRUE(prefix_.ServerRunning());

  const size_t seen = watch_.Lines().size();
  EXPECT_EQ(e2e::RunQxmain({"stop", "201"})["ok"].integer(), 1);
  EXPECT_TRUE(EndsWithProcessQuit(201));
  EXPECT_EQ(Running(quest_), 0) << "a process of the stopped game remains";
  // The other game and the prefix's server, which it shares, run on.
  EXPECT_EQ(Running(duel_), 1);
  EXPECT_TRUE(prefix_.ServerRunning());
  EXPECT_EQ(RunningFlag(202), 1);
  for (size_t i = seen; i < watch_.Lines().size(); ++i) {
    EXPECT_FALSE(ProcessCount(202, 0)(watch_.Lines()[i])) << watch_.Lines()[i];
  }

  EXPECT_EQ(e2e::RunQxmain({"stop", "202"})["ok"].integer(), 1);
  EXPECT_TRUE(EndsWithProcessQuit(202));
  EXPECT_EQ(Running(duel_), 0);
  QuitCleanly();
}

TEST_F(WineE2ETest, ALaunchersHandOffStaysCountedUntilTheRealGameEnds) {
  BringUp();
  ASSERT_EQ(Run("203", "--start " + saga_real_ + " --run-ms 6000")["ok"].integer(), 1);
  ASSERT_FALSE(watch_.WaitForLine(e2e::ServiceMessage(0x181, [](const ProtoValue& m) {
                 return m["event"].integer() == 514 && static_cast<unsigned int>(m["lparam"]) == 203 &&
                        static_cast<unsigned int>(m["wparam"]) > 0;
               }), 20000).empty())
      << "not seen running";
  ASSERT_FALSE(service_->WaitForLine([](const std::string& l) { return l == "qxwin_launcher started"; }).empty());
  // The launcher is gone at once; the real game, started by its Windows path, is what counts.
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return Running(saga_) == 0 && Running(saga_real_) == 1; }, 10000));
  EXPECT_EQ(RunningFlag(203), 1);
  const GameReport real = ReportOf(service_->Lines(), saga_real_);
  EXPECT_EQ(real.image, OnZ(Dir("Saga")) + "\\" + saga_real_);

  EXPECT_TRUE(EndsWithProcessQuit(203));
  EXPECT_EQ(Running(saga_real_), 0) << "the watch ended while the real game still ran";
  QuitCleanly();
}

TEST_F(WineE2ETest, AFileThatIsNoWindowsProgramIsRefusedWithAnErrorResult) {
  BringUp();
  for (const char* id : {"204", "205"}) {
    SCOPED_TRACE(id);
    const ProtoValue answer = Run(id);
    EXPECT_EQ(answer["ok"].integer(), 0);
    EXPECT_EQ(answer["error"].bin(), "start failed");
    EXPECT_EQ(answer["result"]["start_result_type"].integer(), 1);
    EXPECT_EQ(answer["result"]["start_result_code"].integer(), 193);  // not a valid program
    EXPECT_EQ(answer["result"]["via"].bin(), "none");
  }
  QuitCleanly();
}

// winport alone with the real Wine: the exit status comes through, the module is the program, and
// a stop ends the program but not the prefix's server.
TEST(WineRunner, AWindowsProgramsStatusModuleAndStop) {
  const std::string missing = qxtest::WineMissing();
  if (!missing.empty()) GTEST_SKIP() << "the Wine tests run with ./dev test --wine (" << missing << ")";
  qxtest::WinePrefix prefix;
  ASSERT_TRUE(prefix.ok());
  qxtest::TempDir dir;
  qxtest::EnvScope env;
  prefix.Use(env);
  const std::string programs = qxtest::WineProgramsDir();
  const std::string name = "wr" + std::to_string(getpid()) + "_game.exe";
  ASSERT_TRUE(Copy(programs + "/qxwin_exit.exe", dir.Sub("Exit Code/exit.exe")));
  ASSERT_TRUE(Copy(programs + "/qxwin_game.exe", dir.Sub("Game/" + name)));

  PROCESS_INFORMATION pi{};
  ASSERT_EQ(winport::proc::Spawn(Utf8ToWide(dir.Sub("Exit Code/exit.exe")), {L"7"}, L"", &pi), 0u);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  ASSERT_EQ(winport::proc::Spawn(Utf8ToWide(dir.Sub("Game/" + name)), {}, L"", &pi), 0u);
  const std::wstring folder = Utf8ToWide(dir.Sub("Game"));
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return winport::proc::ProcessSnapshot::Take()->Count(Utf8ToWide(name), folder) == 1; }, 20000));
  wchar_t module[1024];
  const DWORD n = GetModuleFileNameExW(pi.hProcess, nullptr, module, 1024);
  EXPECT_EQ(winport::text::WideToUtf8(std::wstring(module, n)), Real(dir.Sub("Game/" + name)));
  EXPECT_TRUE(prefix.ServerRunning());
  // Only the game matches: neither the prefix's server nor Wine's own programs of the prefix.
  EXPECT_EQ(winport::proc::StopMatching(Utf8ToWide(name), folder, 5000), 1);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_TRUE(prefix.EndAll());
  EXPECT_FALSE(prefix.ServerRunning());
}

}  // namespace
