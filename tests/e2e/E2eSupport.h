// End-to-end pieces: a platform sandbox with a loopback game server and game folders, the real
// programs started as children inside it, and an in-process stand-in for the main client's agent
// where a test needs to speak the channel itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "PeerLink/ShareAgent.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HttpServer.h"
#include "testsupport/TempDir.h"

namespace e2e {

// The sample platform (testsupport/SamplePlatform.h) in a sandbox, served by a loopback server of
// this process; Star Saga's first update address is a refused port.
struct Platform {
  Platform();
  ~Platform();

  // Every program of the run inherits the sandbox and the game-info address from this process.
  // A service started in the sandbox ("--foreground" and |extra|).
  std::unique_ptr<qxtest::ChildProcess> StartService(const std::vector<std::string>& extra = {});
  // The text of every log file of the run (logs/ below the sandbox), joined.
  std::string AllLogs() const;

  // Makes the games real (SamplePlatform::UseSamplePrograms) and lets the copies find the
  // project's libraries.
  bool UseSamplePrograms();
  // The path of a program of this build.
  static std::string Program(const std::string& name);

  qxtest::Sandbox sandbox;
  qxtest::HttpServer server;
  // A prefix unique to this run for the game executables, so that counting processes by image
  // name never counts another run's.
  std::string exe_prefix;
};

// A test on one line of a program's output.
using LineMatch = std::function<bool(const std::string&)>;

// The JSON object of a line; null when the line is not one.
ProtoValue ParseJsonLine(const std::string& line);
// A line of "qxmain watch" carrying a service message with that protocol number (and matching
// |more|, when given).
LineMatch ServiceMessage(unsigned int protocol, std::function<bool(const ProtoValue&)> more = nullptr);
// A notification of event 514 for |game| with that count.
LineMatch ProcessCount(unsigned int game, unsigned int count);
// |match| for the lines after the first |skip| ones (WaitForLine offers every line in order).
LineMatch After(size_t skip, LineMatch match);
// Runs "qxmain ARGS" to its end, with |input| on its standard input and its lines appended to
// |outputs| when given; its answer from the service (the "json" line), null without.
ProtoValue RunQxmain(const std::vector<std::string>& args, int* exit_code = nullptr, std::string* outputs = nullptr,
                     const std::string& input = "");

// The main client as the service sees it: an agent "su_qx_name_" of this process that sends JSON
// messages 0x9600 and records the JSON messages 0x9601 it receives. Its loop is this thread's.
class MainClient : public CShareAgentListener {
 public:
  MainClient();
  ~MainClient() override;
  bool ok() const { return agent_ && agent_->status == 0; }

  // Posts {"ui32ProtocolNum": protocol, ...members} to the service; false when not posted.
  bool Send(unsigned int protocol, const ProtoValue& members = ProtoValue());
  // A host command (0x100) with a sequence number; the answer with that number, or null when none
  // came within |bound_ms|.
  ProtoValue Command(const std::string& cmd, const ProtoValue& members = ProtoValue(), uint32_t bound_ms = 10000);
  // Pumps until a received message satisfies |match| (the first such is returned) or |bound_ms|.
  ProtoValue WaitFor(const std::function<bool(const ProtoValue&)>& match, uint32_t bound_ms = 10000);
  bool WaitForService(uint32_t bound_ms = 10000);
  // Drops the agent, as a main client that was killed would.
  void Vanish() { agent_.reset(); }

  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) override;

  std::vector<ProtoValue> received;

 private:
  std::unique_ptr<CShareAgent> agent_;
  int seq_ = 0;
};

}  // namespace e2e
