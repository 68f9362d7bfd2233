// The shared way of qxmain's commands to talk to the service.
//
// PerformRequest acts as the main client: it registers "su_qx_name_" and posts the request's JSON
// object to the service as 0x9600, then waits for the awaited answers (0x9601 objects whose
// "ui32ProtocolNum" is listed). When a "qxmain watch" already holds "su_qx_name_", registering
// fails and hands the request (as the registration text) to the watcher, which posts it for us and
// sends back what to print; the session with the service goes on.
//
// Output lines (one JSON object each):
//   {"event":"sent","command":C,"protocol":P,"posted":B,"via":"direct"|"watch"}
//   {"event":"json","json":{...}}             an answer from the service (secrets shown as "***")
//   {"event":"no_answer","command":C}          the awaited answer did not come within wait_ms
//   {"event":"error","command":C,"error":TEXT}
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"

class CShareMsg;
class CShareAgent;

namespace qxmain {

struct ServiceRequest {
  std::string command;               // the command's name, for the output
  ProtoValue json;                   // the object to post; it carries "ui32ProtocolNum"
  std::vector<unsigned int> await;   // answer protocols to wait for; the first that comes ends the wait
  unsigned int wait_ms = 3000;       // how long to wait for it
  // Prints one output line instead of the JSON form (a plain table, say); unset: the JSON line.
  std::function<void(const ProtoValue& line)> print;
  // An answer that says "ok": 0 (a host command the service refused) ends the command with
  // kExitRefused instead of kExitOk.
  bool refusal_fails = false;
  // A host command answered in pages: an answer with a "next" member is followed by the same
  // request with "first" set to it, until an answer without one; the "result" arrays of all pages
  // are printed as the one answer of the last page. wait_ms bounds each page.
  bool paged = false;
};

// Returns the command's exit code (Command.h).
int PerformRequest(const ServiceRequest& request);

// Runs "qxmain watch": holds "su_qx_name_", prints every message from the service and serves the
// requests handed over by other qxmain processes, until SIGTERM or SIGINT. It prints
// {"event":"service_stopped"} when the service's agent goes, and {"event":"service_started"}
// when one comes again.
int RunWatch();

// The main client's session of a program that stays and shows what it gets in its own way
// (qxmain ui): it holds "su_qx_name_" like the watch, serves the requests other qxmain processes
// hand over, and gives every message that arrives to its observer. Loop thread only.
class MainClientSession {
 public:
  using Observer = std::function<void(CShareMsg* msg, const std::string& sender_name)>;
  MainClientSession();
  ~MainClientSession();
  // False when "su_qx_name_" could not be registered; status() is then the agent's status
  // (SHARE_AGENT_DUPLICATE: another main client holds the name).
  bool Register(const std::wstring& text, Observer observer);
  int status() const;
  // Carries out |request| as PerformRequest does: |emit| gets each output line, |finish| the exit
  // code (Command.h), both on the loop thread, |finish| once.
  void Execute(const ServiceRequest& request, std::function<void(const ProtoValue&)> emit,
               std::function<void(int)> finish);
  // Whether the service's agent "su_im_name_" lives.
  bool ServiceRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The line printed for a message that arrived from |sender_name|: {"event":"json",...},
// {"event":"forward",...} or {"event":"msg",...} (token questions and answers masked).
ProtoValue IncomingLine(CShareMsg* msg, const std::string& sender_name);
void PrintIncoming(CShareMsg* msg, const std::string& sender_name);

}  // namespace qxmain
