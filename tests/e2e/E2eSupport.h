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

// The server game list of the end-to-end runs: three games and a decoy.
//   101 Star Saga: installed where GameSettings.ini remembers it (D:\Games\StarSaga); its first
//       update address refuses connections, the second serves its update list (latest 2.5.0)
//   102 River Tale: only a desktop shortcut to its launcher knows it (D:\Apps\RiverTale)
//   103 Iron Peak: in a disk's "games" folder (C:\games\IronPeak), latest 3.3.0
//   104 Moon Gate: a folder that only looks like the game (no installed version): not installed
// River Tale names "gamestarter" as its game starter; its launch needs raised rights (its folder is
// not writable for the user once UseSamplePrograms ran; the super-user, for whom every folder is
// writable, gets a record that asks for raised rights on this OS version).
struct Platform {
  Platform();
  ~Platform();

  // Every program of the run inherits the sandbox and the game-info address from this process.
  // A service started in the sandbox ("--foreground" and |extra|).
  std::unique_ptr<qxtest::ChildProcess> StartService(const std::vector<std::string>& extra = {});
  // The text of every log file of the run (logs/ below the sandbox), joined.
  std::string AllLogs() const;
  std::string GameListJson() const;

  // Makes the games real: samplegame as Star Saga's and River Tale's executables, gamestarter
  // as the main client's game starter, River Tale's folder read-only.
  bool UseSamplePrograms();
  // The path of a program of this build.
  static std::string Program(const std::string& name);

  qxtest::Sandbox sandbox;
  qxtest::HttpServer server;
  // A prefix unique to this run for the game executables, so that counting processes by image
  // name never counts another run's.
  std::string exe_prefix;
  std::string river_dir;
};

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
