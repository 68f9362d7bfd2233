// The main client behind the page of "qxmain ui": it holds "su_qx_name_" (MainClientSession),
// carries out what the page asks (UiServer's API calls) against the service, keeps the signed-in
// user, and publishes the timeline (EventHub): every message that arrives, every message it
// sends, the service coming and going.
//
// Loop thread only, except Accept, which the server's threads call.
//
// The password digest given at sign-in stays in this process's memory only (the service needs it
// with every "run"): it is never written anywhere, never logged, and no answer or event holds it.
// Nothing the page gets holds a run-game token: every value passes the secret masking of the
// agent wire's dumps first.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ServiceLink.h"
#include "UiHub.h"
#include "UiServer.h"
#include "winport/MessageLoop.h"
#include "winport/Sync.h"

namespace qxui {

class UiApp {
 public:
  explicit UiApp(EventHub& hub);
  ~UiApp();

  // Registers the main client's name; false when another main client holds it (status()).
  bool Register();
  int status() const { return session_.status(); }

  // Any thread: hands |call| to the loop, or answers 503 at once when the program is ending.
  void Accept(const ApiCall& call, ApiReply reply);
  // Whether the page asked to quit.
  bool quit_requested() const { return quit_; }
  // Answers what is still waiting (503) and accepts no more calls; then the loop may stop.
  void Shutdown();

 private:
  struct Job {
    qxmain::ServiceRequest request;
    // The awaited answer (null when none came) and the request's exit code.
    std::function<void(const ProtoValue& answer, const std::string& error, int code)> done;
    bool finished = false;  // done was called
    void Finish(const ProtoValue& answer, const std::string& error, int code) {
      if (finished) return;
      finished = true;
      done(answer, error, code);
    }
  };
  void Handle(const ApiCall& call, const ApiReply& reply);
  void Games(const ApiCall& call, const ApiReply& reply);
  void Command(const ProtoValue& body, const ApiReply& reply);
  void SignIn(const ProtoValue& body, const ApiReply& reply);
  void SignOut(const ApiReply& reply);
  std::string StateJson() const;
  // Host commands and messages go out one at a time: an answer names no request, so only one may
  // be awaited at once.
  void Enqueue(Job job);
  void RunNext();
  void OnIncoming(CShareMsg* msg, const std::string& sender);
  void CheckService();
  void PublishService();

  EventHub& hub_;
  qxmain::MainClientSession session_;
  std::shared_ptr<winport::LoopPoster> poster_;
  uint64_t service_timer_ = 0;
  bool service_running_ = false;
  bool service_ready_ = false;  // the service said it finished starting (0x101)
  bool quit_ = false;
  // The signed-in user.
  bool signed_in_ = false;
  unsigned int uid_ = 0;
  std::string account_;
  std::string digest_;
  std::deque<Job> jobs_;
  std::shared_ptr<Job> current_;  // the job under way
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for callbacks that outlive us
  winport::Mutex accept_mu_;
  bool closing_ QX_GUARDED_BY(accept_mu_) = false;
};

}  // namespace qxui
