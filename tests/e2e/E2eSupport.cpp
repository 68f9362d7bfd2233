#include "E2eSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "BaseCore/CodeConversion.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/QXAgent.h"
#include "QXCommonLib/JsonConvertor.h"
#include "testsupport/SamplePlatform.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"
#include "QXAgent/Protocol.h"
#include "frame/Events.h"

namespace e2e {

namespace fs = std::filesystem;

// The sandbox and server are declared before the prefix, so both exist when the body uses them.
// Process 4242 gets the prefix "qxe2e4242_".
Platform::Platform() : exe_prefix("qxe2e" + std::to_string(getpid()) + "_") {
  qxtest::SamplePlatform::LayOut(sandbox.root(), exe_prefix, server.Url("/update/"),
                                 "http://127.0.0.1:" + std::to_string(qxtest::RefusedLoopbackPort()) + "/update/");
  for (const auto& [path, body] : qxtest::SamplePlatform::ServerFiles(exe_prefix)) {
    qxtest::HttpServer::Script script;
    script.body = body;
    server.Set(path, script);
  }
  sandbox.env().Set("QX_GAME_INFO_URL", server.Url("/gamelist"));
}

// Runs before the members are destroyed, so the sandbox folder is still there to release.
Platform::~Platform() { qxtest::SamplePlatform::Release(sandbox.root()); }

bool Platform::UseSamplePrograms() {
  if (!qxtest::SamplePlatform::UseSamplePrograms(sandbox.root(), exe_prefix, qxtest::TestBinDir())) return false;
  // The copies find the project's libraries by themselves, as a game copied anywhere does.
  sandbox.env().Set("QX_GAMESTARTER_IDLE_MS", "3000");
  return true;
}

ProtoValue ParseJsonLine(const std::string& line) {
  ProtoValue v;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(line, v)) return ProtoValue();
  return v;
}

LineMatch ServiceMessage(unsigned int protocol, std::function<bool(const ProtoValue&)> more) {
  return [protocol, more](const std::string& text) {
    ProtoValue line = ParseJsonLine(text);
    return line["event"].bin() == "json" && static_cast<unsigned int>(line["json"]["ui32ProtocolNum"]) == protocol &&
           (!more || more(line["json"]));
  };
}

LineMatch ProcessCount(unsigned int game, unsigned int count) {
  return ServiceMessage(QS_HOST_EVENT, [=](const ProtoValue& m) {
    return m["event"].integer() == EVT_PROCESS_QUIT && static_cast<unsigned int>(m["lparam"]) == game &&
           static_cast<unsigned int>(m["wparam"]) == count;
  });
}

LineMatch After(size_t skip, LineMatch match) {
  auto offered = std::make_shared<size_t>(0);
  return [=](const std::string& line) { return (*offered)++ >= skip && match(line); };
}

ProtoValue RunQxmain(const std::vector<std::string>& args, int* exit_code, std::string* outputs,
                     const std::string& input) {
  const qxtest::ChildResult run = qxtest::RunToEnd(Platform::Program("qxmain"), args, input);
  if (!run.started) return ProtoValue();
  std::fputs(run.err.c_str(), stderr);  // its messages, for the test's report
  if (exit_code) *exit_code = run.exit_code;
  ProtoValue answer;
  for (const std::string& text : qxtest::SplitLines(run.out)) {
    if (outputs) *outputs += text + "\n";
    ProtoValue line = ParseJsonLine(text);
    if (answer.isNull() && line["event"].bin() == "json") answer = line["json"];
  }
  return answer;
}

std::string Platform::Program(const std::string& name) { return qxtest::TestProgram(name); }

// Returns once the process is started, not once its agent is registered;
// MainClient::WaitForService waits for that. Null when the start fails.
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
  // With the error code, a missing logs folder gives empty text instead of an exception.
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
  // Set after the copy, so it replaces a protocol number in the members.
  value["ui32ProtocolNum"] = static_cast<int>(protocol);
  CShareMsg msg(DM_I2QS_JSON);
  qxwire::AppendJson(value, &msg);
  return agent_->PutMsg(agent_->FindAgent(kQXServiceAgentName), msg);
}

bool MainClient::WaitForService(uint32_t bound_ms) {
  // ok() comes first because Vanish leaves no agent to ask.
  return winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] { return ok() && agent_->FindAgent(kQXServiceAgentName) != nullptr; }, bound_ms);
}

ProtoValue MainClient::WaitFor(const std::function<bool(const ProtoValue&)>& match, uint32_t bound_ms) {
  const long at = qxtest::PumpUntilMatch(received, match, bound_ms);
  return at < 0 ? ProtoValue() : received[static_cast<size_t>(at)];
}

ProtoValue MainClient::Command(const std::string& cmd, const ProtoValue& members, uint32_t bound_ms) {
  ProtoValue value = members.isObject() ? members : ProtoValue(ProtoValue::objectValue);
  value["cmd"] = cmd;
  const int seq = ++seq_;
  value["seq"] = seq;
  if (!Send(QXMAIN_HOST_MSG, value)) return ProtoValue();
  return WaitFor(
      [&](const ProtoValue& m) {
        return static_cast<unsigned int>(m["ui32ProtocolNum"]) == QS_HOST_ANSWER && m["seq"].integer() == seq;
      },
      bound_ms);
}

}  // namespace e2e
