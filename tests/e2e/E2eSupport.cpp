#include "E2eSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "BaseCore/CodeConversion.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "QXCommonLib/CommonUtils.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

void Game(const std::string& dir, const std::vector<std::string>& files, const std::string& version,
          const std::string& update_url) {
  for (const std::string& f : files) qxtest::WriteFile(dir + "/" + f, "x");
  qxtest::WriteFile(dir + "/update.ini", "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=" + update_url + "\r\n");
}

}  // namespace

Platform::Platform() : exe_prefix("qxe2e" + std::to_string(getpid()) + "_") {
  const std::string& root = sandbox.root();
  const std::string up = server.Url("/update/");
  // Star Saga's first update address refuses connections: its list comes from the second.
  const std::string refused = "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/update/101";
  Game(root + "/drives/d:/Games/StarSaga", {exe_prefix + "star.exe"}, "2.4.1", refused + " " + up + "101");
  qxtest::WriteFile(root + "/GameSettings.ini", "[101]\r\nInstallPath=D:\\Games\\StarSaga\r\n");
  river_dir = root + "/drives/d:/Apps/RiverTale";
  Game(river_dir, {exe_prefix + "river.exe", "rtlaunch.exe"}, "1.0.7", up + "102");
  CommonUtils::CreateShortCut(winport::text::Utf8ToWide(root + "/folders/desktop"), L"River Tale",
                              L"D:\\Apps\\RiverTale\\rtlaunch.exe");
  Game(root + "/drives/c:/games/IronPeak", {exe_prefix + "iron.exe", "ipupdate.exe"}, "3.2.0", up + "103");
  Game(root + "/drives/c:/games/MoonGate", {exe_prefix + "moon.exe", "mgupdate.exe"}, "0.0.1", up + "104");
  qxtest::HttpServer::Script list;
  list.body = GameListJson();
  list.content_type = "application/json";
  server.Set("/gamelist", list);
  const struct {
    const char* path;
    const char* body;
  } kUpdateLists[] = {
      {"/update/101", "2.4.1 main -url:p/2.4.1\n2.5.0 main -url:p/2.5.0\n"},
      {"/update/102", "1.0.7 main -url:p/1.0.7\n"},
      {"/update/103", "3.2.0 main -url:p/3.2.0\n3.3.0 main -url:p/3.3.0\n"},
  };
  for (const auto& u : kUpdateLists) {
    qxtest::HttpServer::Script script;
    script.body = u.body;
    server.Set(u.path, script);
  }
  sandbox.env().Set("QX_GAME_INFO_URL", server.Url("/gamelist"));
}

Platform::~Platform() {
  // The sandbox goes away with everything below it.
  chmod(river_dir.c_str(), 0755);
}

bool Platform::UseSamplePrograms() {
  const std::string root = sandbox.root();
  const auto copy = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  };
  if (!copy(Program("samplegame"), root + "/drives/d:/Games/StarSaga/" + exe_prefix + "star.exe") ||
      !copy(Program("samplegame"), river_dir + "/" + exe_prefix + "river.exe") ||
      !copy(Program("gamestarter"), root + "/main/GameStarter/gamestarter")) {
    return false;
  }
  // The copies find the project's libraries where the programs do.
  sandbox.env().Set("LD_LIBRARY_PATH", qxtest::TestBinDir() + "/../lib");
  sandbox.env().Set("QX_GAMESTARTER_IDLE_MS", "3000");
  return chmod(river_dir.c_str(), 0555) == 0;
}

std::string Platform::GameListJson() const {
  auto game = [&](int id, const char* name, const std::string& exe, const char* updater, const std::string& more) {
    return "{\"Id\": " + std::to_string(id) + ", \"GameId\": " + std::to_string(9000 + id) + ", \"Name\": \"" + name +
           "\", \"Process\": \"" + exe_prefix + exe + "\", \"OldUpdater\": \"" + updater + "\"" + more + "}";
  };
  std::string river = ", \"ForceGameStarterName\": \"gamestarter\"";
  if (geteuid() == 0) river += ", \"ForceRunAsAdminOSList\": \"10\"";
  return "{\"extData\": {\"games\": [" + game(101, "Star Saga", "star.exe", "ssupdate.exe", "") + ", " +
         game(102, "River Tale", "river.exe", "rtlaunch.exe", river) + ", " +
         game(103, "Iron Peak", "iron.exe", "ipupdate.exe", "") + ", " +
         game(104, "Moon Gate", "moon.exe", "mgupdate.exe", "") + "]}}";
}

std::string Platform::Program(const std::string& name) { return qxtest::TestBinDir() + "/" + name; }

std::unique_ptr<qxtest::ChildProcess> Platform::StartService(const std::vector<std::string>& extra) {
  auto child = std::make_unique<qxtest::ChildProcess>();
  std::vector<std::string> args = {"--foreground"};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!child->Start(Program("qxservice"), args)) return nullptr;
  return child;
}

std::string Platform::AllLogs() const {
  std::string all;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.root() + "/logs", ec)) {
    if (entry.is_regular_file()) all += qxtest::ReadFile(entry.path().string());
  }
  return all;
}

MainClient::MainClient() {
  agent_ = std::make_unique<CShareAgent>(CodeConversion::utf82t(kQXAgentCenterName), kQXMainAgentName, this,
                                         L"main client");
}

MainClient::~MainClient() { agent_.reset(); }

void MainClient::OnShareAgentMsg(CShareMsg* msg, void*, CShareMsg*) {
  if (msg->msg_no != DM_QS2I_JSON) return;
  std::string text;
  ProtoValue value;
  if (qxwire::ReadJson(msg, text, value) == qxwire::JsonRead::kOk) received.push_back(value);
}

bool MainClient::Send(unsigned int protocol, const ProtoValue& members) {
  if (!ok()) return false;
  ProtoValue value = members.isObject() ? members : ProtoValue(ProtoValue::objectValue);
  value["ui32ProtocolNum"] = static_cast<int>(protocol);
  CShareMsg msg(DM_I2QS_JSON);
  qxwire::AppendJson(value, &msg);
  return agent_->PutMsg(agent_->FindAgent(kQXServiceAgentName), msg);
}

bool MainClient::WaitForService(uint32_t bound_ms) {
  return winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return ok() && agent_->FindAgent(kQXServiceAgentName) != nullptr; }, bound_ms);
}

ProtoValue MainClient::WaitFor(const std::function<bool(const ProtoValue&)>& match, uint32_t bound_ms) {
  ProtoValue found;
  size_t from = 0;
  winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] {
        for (; from < received.size(); ++from) {
          if (match(received[from])) {
            found = received[from];
            return true;
          }
        }
        return false;
      },
      bound_ms);
  return found;
}

ProtoValue MainClient::Command(const std::string& cmd, const ProtoValue& members, uint32_t bound_ms) {
  ProtoValue value = members.isObject() ? members : ProtoValue(ProtoValue::objectValue);
  value["cmd"] = cmd;
  const int seq = ++seq_;
  value["seq"] = seq;
  if (!Send(0x100, value)) return ProtoValue();
  return WaitFor(
      [&](const ProtoValue& m) {
        return static_cast<unsigned int>(m["ui32ProtocolNum"]) == 0x180 && m["seq"].integer() == seq;
      },
      bound_ms);
}

}  // namespace e2e
