// "qxdemo platform": the whole platform as real processes in a throw-away sandbox.
//
// sampleserver serves the server game list and the update lists (Star Saga's first update
// address refuses connections, to show fail-over); qxservice starts, fetches the list, finds the
// games (a saved path, a desktop shortcut, a disk folder; a decoy rejected) and learns their
// latest versions; "qxmain watch" is the main client; qxmain signs a user in, lists the games,
// runs one game directly and one whose folder is not writable through gamestarter; each
// samplegame logs in with its run-game token; the first sends a message that the service relays
// to the main client, and gets one from the main client; supervision reports both running, then
// ended; qxmain quits and the service stops cleanly. Star Saga's newest patch is a gray one: the
// service asks sampleserver's gray answers whether the user takes part, before and after the
// sign-in, and the next update check of the user in the release reads the gray version. A timeline says what happened, from which program.
//
// "qxdemo ui": the same platform with "qxmain ui" as its main client; the page's address is
// printed and everything runs until Ctrl-C, SIGTERM or the page's quit.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PeerSupport.h"
#include "QXAgent/Protocol.h"
#include "QXCommonLib/JsonConvertor.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HttpServer.h"
#include "testsupport/SamplePlatform.h"
#include "testsupport/TempDir.h"
#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace qxdemo {
namespace {

namespace fs = std::filesystem;

// The games run long enough for the slow process check (every fifth second) to see them.
// The password digest the demo's user signs in with (of the text "demo").
constexpr char kDigest[] = "fe01ce2a7fbac8fafaed7c982a04e229";
constexpr uint32_t kBoundMs = 20000;

const struct {
  unsigned int id;
  const char* name;
} kGames[] = {{101, "Star Saga"}, {102, "River Tale"}, {103, "Iron Peak"}, {104, "Moon Gate"}};

std::string GameName(unsigned int id) {
  for (const auto& g : kGames) {
    if (g.id == id) return g.name;
  }
  return "game " + std::to_string(id);
}

ProtoValue Parse(const std::string& line) {
  ProtoValue v;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(line, v) || !v.isObject()) return ProtoValue();
  return v;
}

// The folder of this program, where the other programs of the build are.
std::string BinDir() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

std::string Program(const std::string& name) { return BinDir() + "/" + name; }

std::string Hex(unsigned int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

class Timeline {
 public:
  Timeline() : start_(winport::NowMs()) {}
  void Say(const std::string& who, const std::string& what) {
    std::printf("[%6.2fs] %-12s %s\n", (winport::NowMs() - start_) / 1000.0, who.c_str(), what.c_str());
    std::fflush(stdout);
  }

 private:
  uint64_t start_;
};

// The demo's processes and what their output lines mean on the timeline.
class Demo {
 public:
  int Run();
  // The platform with the page as its main client, |extra_games| more (not installed) in the list.
  int RunUi(unsigned int extra_games, unsigned int port);

 private:
  // The server's folder: the game list and the update lists.
  bool WriteServerFiles(unsigned int extra_games = 0);
  bool StartServer();
  // The games, the decoy, the saved path, the shortcut and the game starter.
  bool LayOut();
  // Pumps the loop, telling the timeline about every new line, until |done| holds.
  bool Until(const std::function<bool()>& done, uint32_t bound_ms = kBoundMs);
  void Drain();
  void OnWatchLine(const std::string& text);
  void OnGameLine(const std::string& text);
  // Runs "qxmain ARGS" to its end; the service's answer (null without).
  // Runs "qxmain ARGS" with |input| on its standard input; the service's answer.
  ProtoValue Qxmain(const std::vector<std::string>& args, const std::string& input = std::string());
  bool Fail(const std::string& what);

  qxtest::Sandbox sandbox_;
  Timeline timeline_;
  std::string exe_prefix_ = "qxdemo" + std::to_string(getpid()) + "_";
  unsigned int port_ = 0;
  unsigned int refused_port_ = 0;  // connections to it are refused
  qxtest::ChildProcess server_;
  std::unique_ptr<qxtest::HttpServer> fallback_server_;
  qxtest::ChildProcess watch_;
  std::unique_ptr<qxtest::ChildProcess> service_;
  size_t watch_seen_ = 0;
  size_t service_seen_ = 0;
  // What the timeline learned.
  bool start_finished_ = false;
  std::map<unsigned int, std::string> latest_;       // by game client id
  std::map<unsigned int, int> running_;              // last process count
  std::map<unsigned int, bool> ended_;
  int token_logins_ = 0;
  bool starter_result_ = false;
  int gray_answers_ = 0;
  int relayed_ = 0;        // game messages that reached the main client
  int game_messages_ = 0;  // main-client messages that reached a game
};

bool Demo::Fail(const std::string& what) {
  timeline_.Say("demo", "FAILED: " + what);
  return false;
}

bool Demo::LayOut() {
  const std::string up = "http://127.0.0.1:" + std::to_string(port_) + "/update/";
  const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port_) + "/update/";
  return qxtest::SamplePlatform::LayOut(sandbox_.root(), exe_prefix_, up, refused) &&
         qxtest::SamplePlatform::UseSamplePrograms(sandbox_.root(), exe_prefix_, BinDir());
}

bool Demo::WriteServerFiles(unsigned int extra_games) {
  const std::string www = sandbox_.root() + "/www";
  for (const auto& [path, body] : qxtest::SamplePlatform::ServerFiles(exe_prefix_)) {
    if (!qxtest::WriteFile(www + path, body)) return false;
  }
  // Star Saga takes part in the gray release: its newest patch is gray, and the gray server lets
  // user 7 in and nobody else.
  std::string list = qxtest::SamplePlatform::GameListJson(exe_prefix_);
  const std::string star = "\"Name\": \"Star Saga\"";
  list.replace(list.find(star), star.size(), star + ", \"HttpGray\": 1, \"Gate\": \"starsaga\"");
  if (extra_games > 0 && list.size() > 3) {
    // More games of the server's list, none of them on this computer.
    std::string more;
    for (unsigned int i = 1; i <= extra_games; ++i) {
      more += ", {\"Id\": " + std::to_string(1000 + i) + ", \"GameId\": " + std::to_string(20000 + i) +
              ", \"Name\": \"Library Game " + std::to_string(i) + "\", \"Process\": \"" + exe_prefix_ + "lib" +
              std::to_string(i) + ".exe\"}";
    }
    list.insert(list.size() - 3, more);  // before the closing "]}}"
  }
  return qxtest::WriteFile(www + "/gamelist", list) &&
         qxtest::WriteFile(www + "/update/101", qxtest::SamplePlatform::ServerFiles(exe_prefix_).at("/update/101") +
                                                    "2.6.0 main -url:p/2.6.0 -gray:1\n") &&
         qxtest::WriteFile(www + "/gray/requestGray/starsaga.7", "{\"grant\":1,\"gray_id\":42}") &&
         qxtest::WriteFile(www + "/gray/requestGray/index", "{\"grant\":0}");
}

bool Demo::StartServer() {
  const std::string www = sandbox_.root() + "/www";
  if (access(Program("sampleserver").c_str(), X_OK) == 0) {
    // It ends with the demo, also when the demo is killed: its standard input closes then.
    if (!server_.Start(Program("sampleserver"), {"--root", www, "--quiet", "--until-stdin-closes"})) return false;
    const std::string line = server_.WaitForLine([](const std::string& l) { return !Parse(l)["port"].isNull(); });
    port_ = static_cast<unsigned int>(Parse(line)["port"]);
    refused_port_ = static_cast<unsigned int>(Parse(line)["refused_port"]);
  } else {
    // A build without the sample server: the same files from a loopback server of this process.
    fallback_server_ = std::make_unique<qxtest::HttpServer>();
    for (const auto& entry : fs::recursive_directory_iterator(www)) {
      if (!entry.is_regular_file()) continue;
      qxtest::HttpServer::Script script;
      script.body = qxtest::ReadFile(entry.path().string());
      fallback_server_->Set("/" + fs::relative(entry.path(), www).string(), script);
    }
    port_ = static_cast<unsigned int>(fallback_server_->port());
    refused_port_ = static_cast<unsigned int>(qxtest::RefusedLoopbackPort());
    timeline_.Say("demo", "no sampleserver in this build: the demo serves the files itself");
  }
  if (port_ == 0 || refused_port_ == 0) return false;
  sandbox_.env().Set("QX_GAME_INFO_URL", "http://127.0.0.1:" + std::to_string(port_) + "/gamelist");
  sandbox_.env().Set("QX_GRAY_SERVERS", "http://127.0.0.1:" + std::to_string(port_) + "/gray");
  timeline_.Say(fallback_server_ ? "demo" : "sampleserver",
                "serves the game list, the update lists and the gray answers on 127.0.0.1:" + std::to_string(port_) +
                    " (Star Saga's first update address, port " + std::to_string(refused_port_) +
                    ", refuses connections)");
  return true;
}

void Demo::OnWatchLine(const std::string& text) {
  const ProtoValue line = Parse(text);
  if (line["event"].bin() == "forward") {
    ++relayed_;
    timeline_.Say("qxmain", "watch: message 0x" + Hex(static_cast<unsigned int>(line["msg_no"])) + " \"" +
                                line["values"].at(0).bin() + "\" of the game " + line["sender"].bin() +
                                ", relayed by the service");
    return;
  }
  if (line["event"].bin() != "json") return;
  const ProtoValue& m = line["json"];
  const unsigned int protocol = static_cast<unsigned int>(m["ui32ProtocolNum"]);
  if (protocol == QXMAIN_QS_START_FINISH) {
    start_finished_ = true;
    timeline_.Say("qxservice", "start finished: registry built, every game's install state derived (0x101)");
  } else if (protocol == QXMAIN_RUN_GAME_RESULT) {
    starter_result_ = true;
    const ProtoValue& r = m["runGameResult"];
    timeline_.Say("qxservice", "game starter's result for " + GameName(static_cast<unsigned int>(r["ui32ProcessGameClientId"])) +
                                   ": " + (r["ui32ErrorCode"].integer() == 0
                                               ? "started, pid " + std::to_string(r["ui32ProcessId"].integer())
                                               : "error " + std::to_string(r["ui32ErrorCode"].integer())));
  } else if (protocol == QS_HOST_EVENT) {
    const int event = static_cast<int>(m["event"]);
    const unsigned int id = static_cast<unsigned int>(m["lparam"]);
    if (event == 519) {
      timeline_.Say("qxservice", "server game list retrieved (event 519)");
    } else if (event == 496 || event == 497) {
      const ProtoValue& d = m["data"];
      if (d["error_type"].integer() == 0) {
        latest_[id] = d["latest_version"].bin();
        timeline_.Say("qxservice", GameName(id) + ": update list read, latest version " + latest_[id]);
      } else {
        timeline_.Say("qxservice", GameName(id) + ": update list failed, error " +
                                       std::to_string(d["error_type"].integer()) + ":" +
                                       std::to_string(d["error_code"].integer()));
      }
    } else if (event == 520) {
      ++gray_answers_;
      const ProtoValue& d = m["data"];
      timeline_.Say("qxservice", GameName(id) + ": the gray server answered " +
                                     (d.isNull() ? std::string("nothing in time")
                                                 : d["grant"].integer() ? "yes, gray id " + std::to_string(d["gray_id"].integer())
                                                                        : std::string("no")) +
                                     " (event 520)");
    } else if (event == 514) {
      const int count = static_cast<int>(m["wparam"]);
      running_[id] = count;
      if (count > 0) {
        timeline_.Say("qxservice", "supervision: " + GameName(id) + " runs (" + std::to_string(count) + " process)");
      } else {
        ended_[id] = true;
        timeline_.Say("qxservice", std::string("supervision: ") + GameName(id) + " ended" +
                                       (m["data"]["process_quit"].integer() == 1 ? " (process_quit)" : ""));
      }
    }
  }
}

void Demo::OnGameLine(const std::string& text) {
  // The service's output is shared by the programs it starts: the games and the game starter.
  const ProtoValue line = Parse(text);
  const std::string event = line["event"].bin();
  if (event == "token_sent") {
    timeline_.Say("samplegame", "asks the service for the login of its run-game token (0x8007)");
  } else if (event == "token_answer") {
    ++token_logins_;
    timeline_.Say("samplegame", "got the login of its token: account " + line["account"].bin() + " (0x8008)");
  } else if (event == "login" && !line["account"].bin().empty()) {
    timeline_.Say("samplegame", "logged in as " + line["account"].bin() + " (0x8001)");
  } else if (event == "to_main_sent") {
    timeline_.Say("samplegame", "sends message 0x" + Hex(static_cast<unsigned int>(line["msg_no"])) +
                                    " for the main client");
  } else if (event == "msg" && line["sender"].bin() == "su_im_name_") {
    ++game_messages_;
    timeline_.Say("samplegame", "got message 0x" + Hex(static_cast<unsigned int>(line["msg_no"])) + " \"" +
                                    line["values"].at(0).bin() + "\" from the main client, through the service");
  } else if (event == "logout") {
    timeline_.Say("samplegame", "logged out and ends (0x8003)");
  } else if (event == "retrieve") {
    timeline_.Say("gamestarter", "started with a queued task, asks the service for it (0x103)");
  } else if (event == "started" && line["result"].isObject()) {
    timeline_.Say("gamestarter", "started the game, pid " + std::to_string(line["result"]["ui32ProcessId"].integer()));
  } else if (event == "exit") {
    timeline_.Say("gamestarter", "leaves (" + line["reason"].bin() + ")");
  }
}

void Demo::Drain() {
  for (; watch_seen_ < watch_.Lines().size(); ++watch_seen_) OnWatchLine(watch_.Lines()[watch_seen_]);
  if (service_) {
    for (; service_seen_ < service_->Lines().size(); ++service_seen_) OnGameLine(service_->Lines()[service_seen_]);
  }
}

bool Demo::Until(const std::function<bool()>& done, uint32_t bound_ms) {
  return winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] {
        Drain();
        return done();
      },
      bound_ms);
}

ProtoValue Demo::Qxmain(const std::vector<std::string>& args, const std::string& input) {
  qxtest::ChildProcess child;
  if (!child.Start(Program("qxmain"), args)) return ProtoValue();
  if (!input.empty()) child.WriteInput(input);
  child.Finish();
  Drain();
  for (const std::string& text : child.Lines()) {
    const ProtoValue line = Parse(text);
    if (line["event"].bin() == "json") return line["json"];
  }
  return ProtoValue();
}

int Demo::Run() {
  timeline_.Say("demo", "sandbox " + sandbox_.root());
  sandbox_.env().Set("LD_LIBRARY_PATH", Program("../lib"));
  sandbox_.env().Set("QX_GAMESTARTER_IDLE_MS", "2000");
  if (!WriteServerFiles() || !StartServer()) return Fail("sampleserver did not start"), 1;
  if (!LayOut()) return Fail("cannot lay out the sandbox"), 1;
  timeline_.Say("demo", "4 games in the server list; 3 installed (a saved path, a desktop shortcut, a disk folder), "
                        "1 decoy without a version");

  if (!watch_.Start(Program("qxmain"), {"watch"}) ||
      watch_.WaitForLine([](const std::string& l) { return l.find("\"watching\"") != std::string::npos; }).empty()) {
    return Fail("qxmain watch did not start"), 1;
  }
  watch_seen_ = watch_.Lines().size();
  timeline_.Say("qxmain", "watch: the main client's agent su_qx_name_ is up");

  service_ = std::make_unique<qxtest::ChildProcess>();
  if (!service_->Start(Program("qxservice"), {"--foreground"})) return Fail("qxservice did not start"), 1;
  timeline_.Say("qxservice", "started, pid " + std::to_string(service_->pid()));
  if (!Until([&] { return start_finished_ && latest_.size() >= 3; })) return Fail("the service did not finish its start"), 1;
  // The service's log tells which address answered Star Saga's update list request.
  const std::string log = qxtest::ReadFile(sandbox_.Sub("logs/qxservice.log"));
  const std::string mark = "ProcGetterResult Finished gameclientid:101 url:";
  const size_t at = log.find(mark);
  if (at != std::string::npos) {
    const std::string url = log.substr(at + mark.size(), log.find(' ', at + mark.size()) - at - mark.size());
    timeline_.Say("qxservice", "log: Star Saga's update list came from " + url + ", after port " +
                                   std::to_string(refused_port_) + " refused");
  }

  // Star Saga's update list named a gray patch: the gray server was asked, with nobody signed in.
  if (!Until([&] { return gray_answers_ >= 1; })) return Fail("the gray server was not asked"), 1;
  Qxmain({"signin", "--uid", "7", "--account", "alice"});
  timeline_.Say("qxmain", "signin: user 7, account alice (0x104)");
  if (!Until([&] { return gray_answers_ >= 2; })) return Fail("the gray server was not asked for the user"), 1;
  Qxmain({"update", "101"});
  timeline_.Say("qxmain", "update Star Saga: a check now, with the user's gray grant");
  if (!Until([&] { return latest_[101] == "2.6.0"; })) return Fail("the gray version was not read"), 1;
  ProtoValue games = Qxmain({"games"});
  timeline_.Say("qxmain", "games: the service's answer");
  std::printf("           %-5s %-11s %-8s %-7s %-19s %s\n", "id", "name", "version", "latest", "path",
              "found by, or why not installed");
  for (size_t i = 0; i < games["result"].size(); ++i) {
    const ProtoValue& g = games["result"].at(i);
    const bool installed = g["installed"].integer() != 0;
    const std::string how = installed ? g["found_by"].bin() : "not installed: " + g["rejected"].bin();
    std::printf("           %-5u %-11s %-8s %-7s %-19s %s\n", static_cast<unsigned int>(g["game_client_id"]),
                g["name"].bin().c_str(), installed ? g["version"].bin().c_str() : "-",
                g["latest_version"].bin().empty() ? "-" : g["latest_version"].bin().c_str(),
                g["path"].bin().empty() ? "-" : g["path"].bin().c_str(), how.c_str());
  }

  for (const unsigned int id : {101u, 102u}) {
    // Star Saga's game has a word for the main client once it logged in. The digest goes on
    // standard input: a command line would show it to every user.
    const std::string args = std::string("--run-seconds 6 --uid 7") + (id == 101 ? " --to-main 33024 hello" : "");
    ProtoValue answer = Qxmain({"run", std::to_string(id), "--psw-md5-stdin", "--args", args}, std::string(kDigest) + "\n");
    const std::string via = answer["result"]["via"].bin();
    timeline_.Say("qxmain", "run " + GameName(id) + ": " +
                                (answer["ok"].integer() == 1
                                     ? (via == "direct" ? "started directly" : "handed to the game starter")
                                     : "failed: " + answer["error"].bin()));
  }
  if (!Until([&] { return relayed_ >= 1; })) return Fail("the game's message did not reach the main client"), 1;
  Qxmain({"to-my-games", "--msg-no", "0x8110", "welcome"});
  timeline_.Say("qxmain", "to-my-games: message 0x8110 for the games of user 7");
  if (!Until([&] { return game_messages_ >= 1; })) return Fail("the main client's message did not reach a game"), 1;
  if (!Until([&] { return ended_[101] && ended_[102] && token_logins_ >= 2; }, 30000)) {
    return Fail("the games did not run and end as expected"), 1;
  }

  Qxmain({"quit"});
  timeline_.Say("qxmain", "quit: the main client leaves (0x102)");
  const int code = service_->Finish(10000);
  Drain();
  timeline_.Say("qxservice", code == 0 ? "stopped cleanly (exit status 0), databases closed"
                                       : "ended with status " + std::to_string(code));
  watch_.Kill(SIGTERM);
  watch_.Finish();
  if (server_.running()) {
    server_.Kill(SIGTERM);
    server_.Finish();
  }
  qxtest::SamplePlatform::Release(sandbox_.root());
  timeline_.Say("demo", "done; the sandbox is removed");
  return code == 0 ? 0 : 1;
}

int Demo::RunUi(unsigned int extra_games, unsigned int port) {
  bool stop = false;
  if (!qxpeer::WatchStopSignals([&](int) { stop = true; })) return Fail("cannot watch the stop signals"), 1;
  timeline_.Say("demo", "sandbox " + sandbox_.root());
  sandbox_.env().Set("LD_LIBRARY_PATH", Program("../lib"));
  sandbox_.env().Set("QX_GAMESTARTER_IDLE_MS", "2000");
  if (!WriteServerFiles(extra_games) || !StartServer()) return Fail("sampleserver did not start"), 1;
  if (!LayOut()) return Fail("cannot lay out the sandbox"), 1;
  timeline_.Say("demo", std::to_string(4 + extra_games) + " games in the server list; 3 installed");

  std::vector<std::string> args = {"ui"};
  if (port) args.insert(args.end(), {"--port", std::to_string(port)});
  if (!watch_.Start(Program("qxmain"), args)) return Fail("qxmain ui did not start"), 1;
  const std::string url = watch_.NextLine();
  if (url.rfind("http://127.0.0.1:", 0) != 0) return Fail("qxmain ui printed no address"), 1;
  watch_seen_ = watch_.Lines().size();
  service_ = std::make_unique<qxtest::ChildProcess>();
  if (!service_->Start(Program("qxservice"), {"--foreground"})) return Fail("qxservice did not start"), 1;
  timeline_.Say("qxservice", "started, pid " + std::to_string(service_->pid()));
  timeline_.Say("qxmain", "ui: the game library is at");
  std::printf("\n    %s\n\n", url.c_str());
  timeline_.Say("demo", "runs until Ctrl-C (or the page's Quit)");
  std::fflush(stdout);

  auto& loop = winport::MessageLoop::ForCurrentThread();
  // The page's Quit ends qxmain ui, which closes its output.
  while (!stop && !watch_.OutputClosed()) {
    loop.RunOnce(-1);
    Drain();
  }
  timeline_.Say("demo", "ending: qxmain ui leaves, the service then stops");
  if (watch_.running()) watch_.Kill(SIGTERM);
  watch_.Finish();
  const int code = service_->Finish(10000);
  timeline_.Say("qxservice", code == 0 ? "stopped cleanly (exit status 0)" : "ended with status " + std::to_string(code));
  if (server_.running()) {
    server_.Kill(SIGTERM);
    server_.Finish();
  }
  qxtest::SamplePlatform::Release(sandbox_.root());
  timeline_.Say("demo", "done; the sandbox is removed");
  return 0;
}

}  // namespace

int RunUiDemo(unsigned int extra_games, unsigned int port) {
  Demo demo;
  return demo.RunUi(extra_games, port);
}

int RunPlatformDemo() {
  Demo demo;
  return demo.Run();
}

}  // namespace qxdemo
