#include "ServiceLink.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>

#include "BaseCore/CodeConversion.h"
#include "Command.h"
#include "PeerLink/ShareAgent.h"
#include "PeerSupport.h"
#include "QXAgent/AgentWire.h"
#include "QXCommonLib/JsonConvertor.h"
#include "QXAgent/Protocol.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"

namespace qxmain {
namespace {

constexpr const char* kCenter = kQXAgentCenterName;
constexpr const char* kMainName = kQXMainAgentName;
constexpr const char* kServiceName = kQXServiceAgentName;

// Why an agent of ours could not register, and what to do about it.
std::string RegistrationFailure(const char* name, int status) {
  const std::string center = winport::env::AgentCenterDir(kCenter);
  switch (status) {
    case SHARE_AGENT_BAD_CENTER:
      return std::string("cannot register ") + name + ": the agent folder " + center +
             " is not private to this user (it must be a folder of yours with no rights for group or others); "
             "run: chmod 700 " + center;
    case SHARE_AGENT_BAD_NAME:
      return std::string("cannot register ") + name + ": the name is refused";
    default:
      return std::string("cannot register ") + name + ": a socket or file in " + center +
             " could not be made; check that the folder is writable and has room (agent status " +
             std::to_string(status) + ")";
  }
}
const char kReplyPrefix[] = "qxmain_cli_";
enum : unsigned int {
  kToService = DM_I2QS_JSON,
  kFromService = DM_QS2I_JSON,
  kForwarded = DM_QS2I_FORWARD,
  kGameRunGameToken = DM_G2I_RUN_GAME_TOKEN,        // a game's token question, when forwarded to us
  kGameRunGameTokenAnswer = DM_I2G_RUN_GAME_TOKEN,  // a login answer with its digest
  // Between qxmain processes only: from the watch to the process that handed it a request.
  kHandoffLine = 0x7101,  // one narrow string: a JSON line to print
  kHandoffDone = 0x7102,  // one unsigned value: the exit code
};

std::wstring W(const std::string& s) { return CodeConversion::utf82t(s); }

// One output line of |request|: its own printer, else the JSON line.
void PrintLine(const ServiceRequest& request, const ProtoValue& line) {
  if (request.print) {
    request.print(line);
  } else {
    qxpeer::PrintJson(line);
  }
}

ProtoValue Line(const char* event, const std::string& command) {
  ProtoValue v;
  v["event"] = event;
  v["command"] = command;
  return v;
}

// A request being carried out by the agent that holds "su_qx_name_".
struct Pending {
  ServiceRequest request;
  std::function<void(const ProtoValue&)> emit;
  std::function<void(int)> finish;
  uint64_t timer = 0;
  bool done = false;     // answered or timed out
  bool sent = false;     // SendMsg returned
  bool sent_printed = false;
  bool follow_up = false;  // a later page of a paged request: its "sent" line is not printed
  ProtoValue sent_line;  // printed first
  ProtoValue answer;     // the awaited answer line, once it came
};

class MainAgent : public CShareAgentListener {
 public:
  bool Register(const std::wstring& text, bool watching) {
    watching_ = watching;
    agent_ = std::make_unique<CShareAgent>(W(kCenter), kMainName, this, text);
    return agent_->status == SHARE_AGENT_OK;
  }
  int status() const { return agent_ ? agent_->status : -1; }
  // Takes every incoming message instead of the watch's printing.
  void SetObserver(std::function<void(CShareMsg*, const std::string&)> observer) { observer_ = std::move(observer); }
  bool ServiceRunning() { return agent_ && agent_->status == SHARE_AGENT_OK && agent_->FindAgent(kServiceName); }

  // Once a second: a line when the service's agent goes ("service_stopped") or comes
  // ("service_started"), so that a watcher sees the service end. A message of the service also
  // counts as its coming, so that one that lived less than a second is seen too. Returns the timer.
  uint64_t WatchServiceAgent() {
    service_watch_ = true;
    service_seen_ = agent_->FindAgent(kServiceName) != nullptr;
    return winport::MessageLoop::ForCurrentThread().AddTimer(
        1000, [this] { NoteService(agent_->FindAgent(kServiceName) != nullptr); });
  }
  void NoteService(bool seen) {
    if (!service_watch_ || seen == service_seen_) return;
    service_seen_ = seen;
    ProtoValue line;
    line["event"] = seen ? "service_started" : "service_stopped";
    line["agent"] = kServiceName;
    qxpeer::PrintJson(line);
  }

  // Posts the request and waits (on the loop) for its answer; |finish| gets the exit code.
  void Execute(const ServiceRequest& request, std::function<void(const ProtoValue&)> emit,
               std::function<void(int)> finish, bool follow_up = false) {
    auto p = std::make_shared<Pending>();
    p->follow_up = follow_up;
    p->sent_printed = follow_up;
    p->request = request;
    p->emit = std::move(emit);
    p->finish = std::move(finish);
    void* service = agent_->FindAgent(kServiceName);
    if (!service) {
      ProtoValue err = Line("error", request.command);
      err["error"] = "the service agent su_im_name_ is not running: start the service (qxservice, or systemctl --user "
                     "start qxservice) with the same QX_ settings as this command";
      p->emit(err);
      p->finish(kExitFailed);
      return;
    }
    // Waiting starts before the send: the answer may arrive while SendMsg waits for the service.
    if (!request.await.empty()) {
      std::weak_ptr<Pending> weak = p;
      p->timer = winport::MessageLoop::ForCurrentThread().AddTimer(request.wait_ms ? request.wait_ms : 1, [this, weak] {
        if (auto q = weak.lock()) Complete(*q, nullptr);
      });
      pending_.push_back(p);
    }
    CShareMsg msg(kToService);
    // Sent and waited for, so that a command that leaves right after knows the service has it.
    bool posted = qxwire::AppendJson(request.json, &msg) && agent_->SendMsg(service, msg, nullptr) != 0;
    ProtoValue sent = Line("sent", request.command);
    sent["protocol"] = static_cast<unsigned int>(request.json["ui32ProtocolNum"]);
    sent["posted"] = posted;
    sent["via"] = watching_ ? "watch" : "direct";
    p->sent_line = sent;
    p->sent = true;
    if (!posted) {
      p->done = true;
      winport::MessageLoop::ForCurrentThread().CancelTimer(p->timer);
      pending_.remove(p);
      p->emit(sent);
      p->finish(kExitFailed);
      return;
    }
    if (request.await.empty()) {
      if (!p->follow_up) p->emit(sent);
      p->finish(kExitOk);
      return;
    }
    if (p->done) {
      Flush(*p);  // the answer came during the send
    } else {
      if (!p->sent_printed) p->emit(sent);
      p->sent_printed = true;
    }
  }

  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg*) override {
    const std::string from = agent_->GetAgentName(sender);
    if (from == kServiceName) NoteService(true);
    if (observer_) {
      observer_(msg, from);
    } else if (watching_) {
      PrintIncoming(msg, from);
    }
    if (from != kServiceName || msg->msg_no != kFromService) return;
    std::string text;
    ProtoValue json;
    CShareMsg copy(*msg);
    copy.read_pos = 0;
    if (qxwire::ReadJson(&copy, text, json) != qxwire::JsonRead::kOk) return;
    const unsigned int protocol = static_cast<unsigned int>(json["ui32ProtocolNum"]);
    for (auto& p : std::list<std::shared_ptr<Pending>>(pending_)) {
      const auto& await = p->request.await;
      if (!p->done && std::find(await.begin(), await.end(), protocol) != await.end()) Complete(*p, &json);
    }
  }

  void OnShareAgentDuplicate(const wchar_t* text) override {
    // Another qxmain hands us its request; anything else that asks for our name is only shown.
    ProtoValue wrapper;
    std::wstring t = text ? text : L"";
    if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(t, wrapper) || !wrapper["qxmain_request"].isObject()) {
      ProtoValue line;
      line["event"] = "duplicate";
      qxpeer::PrintJson(line);
      return;
    }
    const ProtoValue& r = wrapper["qxmain_request"];
    const std::string reply_to = r["reply_to"].bin();
    unsigned int pid = 0;
    if (reply_to.compare(0, sizeof kReplyPrefix - 1, kReplyPrefix) != 0 ||
        !qxcli::ParseNumber(reply_to.substr(sizeof kReplyPrefix - 1), &pid)) {
      return;
    }
    ServiceRequest request;
    request.command = r["command"].bin();
    request.json = r["json"];
    request.wait_ms = static_cast<unsigned int>(r["wait_ms"]);
    for (size_t i = 0; i < r["await"].size(); ++i) request.await.push_back(static_cast<unsigned int>(r["await"][i]));
    request.paged = r["paged"].integer() != 0;
    ProtoValue handed = Line("handed", request.command);
    handed["from"] = reply_to;
    qxpeer::PrintJson(handed);
    auto send_line = [this, reply_to](const ProtoValue& line) {
      CShareMsg out(kHandoffLine);
      qxwire::AppendJson(line, &out);
      if (void* id = agent_->FindAgent(reply_to)) agent_->PutMsg(id, out);
    };
    auto send_done = [this, reply_to](int code) {
      CShareMsg out(kHandoffDone);
      out.WriteUint(static_cast<unsigned int>(code));
      if (void* id = agent_->FindAgent(reply_to)) agent_->PutMsg(id, out);
    };
    Execute(request, send_line, send_done);
  }

 private:
  void Complete(Pending& p, const ProtoValue* answer) {
    if (p.done) return;
    p.done = true;
    winport::MessageLoop::ForCurrentThread().CancelTimer(p.timer);
    if (answer) {
      p.answer["event"] = "json";
      p.answer["json"] = *answer;
    }
    pending_.remove_if([](const std::shared_ptr<Pending>& q) { return q->done; });
    if (p.sent) Flush(p);
  }
  // Prints the answer (or that none came) and finishes; the "sent" line goes first. A page of a
  // paged request that names a next page asks for that page instead of finishing.
  void Flush(Pending& p) {
    if (!p.sent_printed) p.emit(p.sent_line);
    if (p.answer.isNull()) {
      p.emit(Line("no_answer", p.request.command));
      p.finish(kExitNoAnswer);
      return;
    }
    p.emit(p.answer);
    const ProtoValue& json = p.answer["json"];
    if (p.request.paged && json["ok"].integer() == 1 && json["next"].isInt() &&
        json["next"].integer() > p.request.json["first"].integer()) {
      ServiceRequest next = p.request;
      next.json["first"] = json["next"].integer();
      Execute(next, p.emit, p.finish, true);
      return;
    }
    p.finish(kExitOk);
  }

  bool watching_ = false;
  bool service_watch_ = false;  // WatchServiceAgent was called: "qxmain watch" says when the service goes
  bool service_seen_ = false;
  std::function<void(CShareMsg*, const std::string&)> observer_;
  std::unique_ptr<CShareAgent> agent_;
  std::list<std::shared_ptr<Pending>> pending_;
};

// The agent of a process that handed its request to the watch: it prints what the watch sends.
class ReplyAgent : public CShareAgentListener {
 public:
  explicit ReplyAgent(const ServiceRequest& request) : request_(request) {}
  bool Register() {
    name_ = kReplyPrefix + qxpeer::PidText();
    agent_ = std::make_unique<CShareAgent>(W(kCenter), name_, this, L"qxmain");
    return agent_->status == SHARE_AGENT_OK;
  }
  int status() const { return agent_ ? agent_->status : -1; }
  const std::string& name() const { return name_; }
  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg*) override {
    if (agent_->GetAgentName(sender) != kMainName) return;  // only the watch answers us
    if (msg->msg_no == kHandoffLine) {
      std::string text;
      ProtoValue line;
      if (qxwire::ReadJson(msg, text, line) == qxwire::JsonRead::kOk) PrintLine(request_, line);
    } else if (msg->msg_no == kHandoffDone) {
      unsigned int code = kExitFailed;
      msg->ReadUint(&code);
      exit_code = static_cast<int>(code);
      done = true;
    }
  }
  bool done = false;
  int exit_code = kExitFailed;

 private:
  const ServiceRequest& request_;
  std::string name_;
  std::unique_ptr<CShareAgent> agent_;
};

}  // namespace

struct MainClientSession::Impl {
  MainAgent agent;
};

MainClientSession::MainClientSession() : impl_(std::make_unique<Impl>()) {}
MainClientSession::~MainClientSession() = default;

bool MainClientSession::Register(const std::wstring& text, Observer observer) {
  impl_->agent.SetObserver(std::move(observer));
  return impl_->agent.Register(text, true);
}

int MainClientSession::status() const { return impl_->agent.status(); }

void MainClientSession::Execute(const ServiceRequest& request, std::function<void(const ProtoValue&)> emit,
                                std::function<void(int)> finish) {
  impl_->agent.Execute(request, std::move(emit), std::move(finish));
}

bool MainClientSession::ServiceRunning() const { return impl_->agent.ServiceRunning(); }

ProtoValue IncomingLine(CShareMsg* msg, const std::string& sender_name) {
  CShareMsg copy(*msg);
  copy.read_pos = 0;
  ProtoValue line;
  std::string text;
  ProtoValue json;
  if (msg->msg_no == kFromService && qxwire::ReadJson(&copy, text, json) == qxwire::JsonRead::kOk) {
    line["event"] = "json";
    line["json"] = json;
  } else {
    copy.read_pos = 0;
    unsigned int form = 0;
    std::string first_sender;
    CShareMsg probe(copy);
    if (probe.ReadUint(&form) && form == kForwarded && probe.ReadStrAssign(first_sender)) {
      line["event"] = "forward";
      line["msg_no"] = msg->msg_no;
      line["sender"] = first_sender;
      copy = probe;
    } else {
      line["event"] = "msg";
      line["msg_no"] = msg->msg_no;
      line["sender"] = sender_name;
    }
    ProtoValue values = qxwire::ReadValues(&copy);
    if (msg->msg_no == kGameRunGameToken || msg->msg_no == kGameRunGameTokenAnswer) {
      // A token question or its answer (a digest): the texts are shown masked.
      for (size_t i = 0; i < values.size(); ++i) {
        if (!values.at(i).isInt()) values.at(i) = ProtoValue(L"***");
      }
    }
    line["values"] = values.isNull() ? ProtoValue(ProtoValue::arrayValue) : values;
  }
  return line;
}

void PrintIncoming(CShareMsg* msg, const std::string& sender_name) { qxpeer::PrintJson(IncomingLine(msg, sender_name)); }

int PerformRequest(const ServiceRequest& original) {
  // Every line is printed here (the watch only sends them back), so an answer that refused the
  // command is seen here too, whichever way the request went.
  bool refused = false;
  ServiceRequest request = original;
  // The pages of a paged answer so far: printed as one answer with the last page.
  ProtoValue pages(ProtoValue::arrayValue);
  bool paging = false;
  bool deriving = false;
  uint64_t lines = 0;  // lines seen: a paged request is bounded per page, not as a whole
  request.print = [&](const ProtoValue& line) {
    ++lines;
    const ProtoValue& answer = line["json"];
    const bool is_answer = line["event"].bin() == "json";
    if (original.refusal_fails && is_answer && answer.has_member("ok") && answer["ok"].integer() == 0) {
      refused = true;
    }
    if (original.paged && is_answer && answer["ok"].integer() == 1) {
      const ProtoValue& result = answer["result"];
      // A listing taken while the states were being derived says so, whichever page saw it.
      deriving = deriving || answer["deriving"].integer() != 0;
      if (answer.has_member("next")) {
        paging = true;
        for (size_t i = 0; i < result.size(); ++i) pages.append(result.at(i));
        return;
      }
      if (paging) {
        for (size_t i = 0; i < result.size(); ++i) pages.append(result.at(i));
        ProtoValue whole = line;
        whole["json"]["result"] = pages;
        whole["json"].removeMember("next");
        whole["json"]["deriving"] = deriving ? 1 : 0;
        PrintLine(original, whole);
        return;
      }
    }
    PrintLine(original, line);
  };
  // Pumps until |done| holds; false when |bound_ms| pass without a new line.
  auto& loop = winport::MessageLoop::ForCurrentThread();
  auto pump = [&](const std::function<bool()>& done, uint32_t bound_ms) {
    while (!done()) {
      const uint64_t seen = lines;
      if (!loop.RunUntil([&] { return done() || lines != seen; }, bound_ms)) return false;
    }
    return true;
  };
  auto result = [&refused](int code) { return code == kExitOk && refused ? static_cast<int>(kExitRefused) : code; };
  ReplyAgent reply(request);
  if (!reply.Register()) {
    qxpeer::PrintJson([&] {
      ProtoValue err = Line("error", request.command);
      err["error"] = RegistrationFailure("the reply agent", reply.status());
      return err;
    }());
    return kExitFailed;
  }
  ProtoValue handoff;
  ProtoValue& r = handoff["qxmain_request"];
  r["reply_to"] = reply.name();
  r["command"] = request.command;
  r["json"] = request.json;
  r["wait_ms"] = request.wait_ms;
  r["await"] = ProtoValue(ProtoValue::arrayValue);
  for (unsigned int a : request.await) r["await"].append(a);
  r["paged"] = request.paged ? 1 : 0;
  std::wstring text;
  ProtoValueJsonConvertor::ProtoValue2JsonStr(handoff, text);

  MainAgent main;
  if (main.Register(text, false)) {
    bool finished = false;
    int code = kExitFailed;
    main.Execute(request, [&](const ProtoValue& line) { PrintLine(request, line); },
                 [&](int c) {
                   code = c;
                   finished = true;
                 });
    pump([&] { return finished; }, request.wait_ms + 5000);
    loop.RunUntilIdle();  // let the post leave before the agent goes
    return result(code);
  }
  if (main.status() != SHARE_AGENT_DUPLICATE) {
    ProtoValue err = Line("error", request.command);
    err["error"] = RegistrationFailure(kMainName, main.status());
    qxpeer::PrintJson(err);
    return kExitFailed;
  }
  // The watch has our request now.
  if (!pump([&] { return reply.done; }, request.wait_ms + 5000)) {
    ProtoValue err = Line("error", request.command);
    err["error"] = "the running qxmain watch did not answer";
    qxpeer::PrintJson(err);
    return kExitFailed;
  }
  return result(reply.exit_code);
}

int RunWatch() {
  MainAgent main;
  bool stop = false;
  qxpeer::WatchStopSignals([&](int) { stop = true; });
  bool ok = main.Register(L"qxmain watch", true);
  ProtoValue line;
  line["event"] = "watching";
  line["agent"] = kMainName;
  line["status"] = main.status();
  qxpeer::PrintJson(line);
  if (!ok) {
    if (main.status() == SHARE_AGENT_DUPLICATE) {
      std::fprintf(stderr, "qxmain: watch: another qxmain watch already holds %s\n", kMainName);
    } else {
      std::fprintf(stderr, "qxmain: watch: %s\n", RegistrationFailure(kMainName, main.status()).c_str());
    }
    return kExitFailed;
  }
  auto& loop = winport::MessageLoop::ForCurrentThread();
  const uint64_t service_check = main.WatchServiceAgent();
  while (!stop) loop.RunOnce(-1);
  loop.CancelTimer(service_check);
  return kExitOk;
}

}  // namespace qxmain
