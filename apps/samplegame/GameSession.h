// The game's side of the agent protocol: its agent "su_rkgame_<pid>_name_" and the messages it
// exchanges with the service agent "su_im_name_". Runs on the main thread's message loop.
#pragma once

#include <memory>
#include <string>

#include "PeerLink/ShareAgent.h"
#include "SampleGameOptions.h"

namespace samplegame {

class GameSession : public CShareAgentListener {
 public:
  explicit GameSession(const Options& options);
  ~GameSession() override;

  // Registers the agent and sends the token question; false when registration failed.
  bool Start();
  // Logs out (when logged in) and makes Run return.
  void Stop();
  // Pumps the loop until Stop.
  void Run();

  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* reply) override;

 private:
  bool PostToService(const CShareMsg& msg);
  void Login(const std::string& account_utf8);
  // The --to-main message, once.
  void SendToMain();

  Options options_;
  std::string name_;
  std::unique_ptr<CShareAgent> agent_;
  bool logged_in_ = false;
  bool stopped_ = false;
  bool to_main_sent_ = false;
};

}  // namespace samplegame
