#include "UiApp.h"

#include "BaseCore/CodeConversion.h"
#include "Command.h"
#include "HostCommand.h"
#include "PeerSupport.h"
#include "QXAgent/AgentWire.h"
#include "QXAgent/Protocol.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Version.h"
#include "winport/Sync.h"

namespace qxui {
namespace {

using qxmain::ServiceRequest;

constexpr unsigned int kStartFinish = QXMAIN_QS_START_FINISH;
constexpr unsigned int kSignIn = QXMAIN_SIGN_IN;
constexpr unsigned int kSignOut = QXMAIN_SIGN_OUT;
constexpr unsigned int kMaxPage = 1000;  // games in one answer: keeps each under the wire's bound
constexpr size_t kMaxAccount = 64;
constexpr size_t kMaxDigest = 128;

// The host commands the page may give, and what each needs besides its name. A new command is a
// row here and a button of the page (app.js, COMMANDS).
const struct {
  const char* cmd;
  bool game;  // takes "game_client_id"
  bool user;  // needs a signed-in user (and sends the digest)
} kCommands[] = {
    {"run", true, true},        {"stop", true, false},   {"update", true, false},
    {"shortcuts", true, false}, {"folder", true, false}, {"repair", true, false},
    {"refresh", false, false},
};

// JSON text for the page, with every secret member masked.
std::string Json(const ProtoValue& value) { return CodeConversion::t2utf8(qxwire::DumpForLog(value)); }

std::string Error(const std::string& text) {
  ProtoValue v;
  v["ok"] = 0;
  v["error"] = text;
  return Json(v);
}

// The request's exit code as an HTTP status: the service answered (200, "ok" tells), or not.
int StatusOf(int code) { return code == qxmain::kExitOk || code == qxmain::kExitRefused ? 200 : 503; }

bool ParseBody(const std::string& body, ProtoValue& out) {
  return ProtoValueJsonConvertor::JsonStr2ProtoValue(body, out) && out.isObject();
}

bool ReadUint(const ProtoValue& v, unsigned int& out) {
  if (v.isInt()) {
    if (v.integer() < 0 || v.integer() > 0xffffffffLL) return false;
    out = static_cast<unsigned int>(v.integer());
    return true;
  }
  return (v.isBin() || v.isString()) && qxcli::ParseNumber(v.bin(), &out);
}

bool ReadText(const ProtoValue& v, size_t max, std::string& out) {
  if (!v.isBin() && !v.isString()) return false;
  out = v.bin();
  return !out.empty() && out.size() <= max;
}

// Overwrites a secret before its memory goes back.
void Forget(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

UiApp::UiApp(EventHub& hub) : hub_(hub), poster_(winport::MessageLoop::ForCurrentThread().Poster()) {}

UiApp::~UiApp() {
  *alive_ = false;
  if (service_timer_) winport::MessageLoop::ForCurrentThread().CancelTimer(service_timer_);
  Forget(digest_);
}

bool UiApp::Register() {
  if (!session_.Register(L"qxmain ui", [this](CShareMsg* msg, const std::string& sender) { OnIncoming(msg, sender); })) {
    return false;
  }
  CheckService();
  service_timer_ = winport::MessageLoop::ForCurrentThread().AddTimer(1000, [this] { CheckService(); });
  return true;
}

void UiApp::Accept(const ApiCall& call, ApiReply reply) {
  winport::MutexLock lock(accept_mu_);
  if (closing_ || !poster_->Post([this, call, reply] {
        bool closing;
        {
          winport::MutexLock inner(accept_mu_);
          closing = closing_;
        }
        if (closing) {
          reply(503, Error("qxmain ui is ending"));
        } else {
          Handle(call, reply);
        }
      })) {
    reply(503, Error("qxmain ui is ending"));
  }
}

void UiApp::Shutdown() {
  {
    winport::MutexLock lock(accept_mu_);
    closing_ = true;
  }
  // Calls posted before are answered now; the request under way and the queued ones too.
  winport::MessageLoop::ForCurrentThread().RunUntilIdle();
  if (current_) current_->Finish(ProtoValue(), "qxmain ui is ending", qxmain::kExitFailed);
  std::deque<Job> jobs;
  jobs.swap(jobs_);
  for (Job& job : jobs) job.Finish(ProtoValue(), "qxmain ui is ending", qxmain::kExitFailed);
}

void UiApp::Handle(const ApiCall& call, const ApiReply& reply) {
  // Reads come as GET, actions as POST; nothing that changes anything is reachable by a GET.
  static const struct {
    const char* name;
    bool action;
  } kApi[] = {{"state", false}, {"games", false}, {"command", true}, {"signin", true}, {"signout", true}, {"quit", true}};
  bool known = false;
  for (const auto& api : kApi) {
    if (call.name != api.name) continue;
    known = true;
    if (api.action != call.action) {
      reply(405, Error(api.action ? "an action is a POST" : "a read is a GET"));
      return;
    }
  }
  if (!known) {
    reply(404, Error("no such call"));
    return;
  }
  ProtoValue body(ProtoValue::objectValue);
  if (call.action && !call.body.empty() && !ParseBody(call.body, body)) {
    reply(400, Error("the body is not a JSON object"));
    return;
  }
  if (call.name == "state") {
    reply(200, StateJson());
  } else if (call.name == "games") {
    Games(call, reply);
  } else if (call.name == "command") {
    Command(body, reply);
  } else if (call.name == "signin") {
    SignIn(body, reply);
  } else if (call.name == "signout") {
    SignOut(reply);
  } else if (call.name == "quit") {
    quit_ = true;
    ProtoValue v;
    v["ok"] = 1;
    reply(200, Json(v));
  }
}

std::string UiApp::StateJson() const {
  ProtoValue v;
  v["ok"] = 1;
  v["version"] = std::string(QXGAMELIB_VERSION);
  v["service"]["running"] = service_running_;
  v["service"]["ready"] = service_ready_;
  if (signed_in_) {
    v["user"]["uid"] = uid_;
    v["user"]["account"] = account_;
  } else {
    v["user"] = ProtoValue();
  }
  v["last_seq"] = static_cast<unsigned long long>(hub_.Last());
  return Json(v);
}

void UiApp::Games(const ApiCall& call, const ApiReply& reply) {
  // One game (id), or a page of the list (first, count): an answer for thousands of games would
  // not fit in one message.
  unsigned int first = 0, count = kMaxPage, id = 0;
  if ((!call.first.empty() && !qxcli::ParseNumber(call.first, &first)) ||
      (!call.count.empty() && !qxcli::ParseNumber(call.count, &count)) ||
      (!call.id.empty() && !qxcli::ParseNumber(call.id, &id))) {
    reply(400, Error("first, count and id are numbers"));
    return;
  }
  Job job;
  job.request = qxmain::HostCommandRequest("games");
  if (!call.id.empty()) job.request.json["game_client_id"] = id;
  job.request.json["first"] = first;
  job.request.json["count"] = count < kMaxPage ? count : kMaxPage;
  job.done = [reply](const ProtoValue& answer, const std::string& error, int code) {
    if (answer.isNull()) {
      reply(StatusOf(code), Error(error));
      return;
    }
    reply(200, Json(answer));
  };
  Enqueue(std::move(job));
}

void UiApp::Command(const ProtoValue& body, const ApiReply& reply) {
  const std::string cmd = body["cmd"].isBin() || body["cmd"].isString() ? body["cmd"].bin() : std::string();
  for (const auto& row : kCommands) {
    if (cmd != row.cmd) continue;
    Job job;
    job.request = qxmain::HostCommandRequest(cmd);
    if (row.game) {
      unsigned int id = 0;
      if (!ReadUint(body["game_client_id"], id)) {
        reply(400, Error("game_client_id is a number"));
        return;
      }
      job.request.json["game_client_id"] = id;
    }
    if (row.user) {
      if (!signed_in_) {
        reply(409, Error("sign in first"));
        return;
      }
      job.request.json["strPswMd5"] = digest_;
    }
    job.done = [reply](const ProtoValue& answer, const std::string& error, int code) {
      reply(StatusOf(code), answer.isNull() ? Error(error) : Json(answer));
    };
    Enqueue(std::move(job));
    return;
  }
  reply(400, Error("unknown command"));
}

void UiApp::SignIn(const ProtoValue& body, const ApiReply& reply) {
  unsigned int uid = 0;
  std::string account, digest;
  if (!ReadUint(body["uid"], uid) || !ReadText(body["account"], kMaxAccount, account) ||
      !ReadText(body["psw_md5"], kMaxDigest, digest)) {
    reply(400, Error("a user id (a number), an account and a password digest are needed"));
    return;
  }
  Job job;
  job.request.command = "signin";
  job.request.json["ui32ProtocolNum"] = kSignIn;
  job.request.json["state"] = 1;
  job.request.json["uid"] = uid;
  job.request.json["account"] = account;
  auto kept = std::make_shared<std::string>(std::move(digest));
  std::weak_ptr<bool> alive = alive_;
  job.done = [this, alive, reply, uid, account, kept](const ProtoValue&, const std::string& error, int code) {
    if (alive.expired() || code != qxmain::kExitOk) {
      Forget(*kept);
      reply(StatusOf(code), Error(error.empty() ? "the service did not take the sign-in" : error));
      return;
    }
    signed_in_ = true;
    uid_ = uid;
    account_ = account;
    Forget(digest_);
    digest_.swap(*kept);
    ProtoValue user;
    user["uid"] = uid;
    user["account"] = account;
    hub_.Publish("session", Json(user));
    ProtoValue v;
    v["ok"] = 1;
    v["user"] = user;
    reply(200, Json(v));
  };
  Enqueue(std::move(job));
}

void UiApp::SignOut(const ApiReply& reply) {
  // The digest goes at once, whatever the service says.
  signed_in_ = false;
  uid_ = 0;
  account_.clear();
  Forget(digest_);
  hub_.Publish("session", "null");
  Job job;
  job.request.command = "signout";
  job.request.json["ui32ProtocolNum"] = kSignOut;
  job.done = [reply](const ProtoValue&, const std::string& error, int code) {
    ProtoValue v;
    v["ok"] = code == qxmain::kExitOk ? 1 : 0;
    if (!error.empty()) v["error"] = error;
    reply(StatusOf(code), Json(v));
  };
  Enqueue(std::move(job));
}

void UiApp::Enqueue(Job job) {
  jobs_.push_back(std::move(job));
  if (!busy_) RunNext();
}

void UiApp::RunNext() {
  if (busy_ || jobs_.empty()) return;
  busy_ = true;
  auto job = std::make_shared<Job>(std::move(jobs_.front()));
  jobs_.pop_front();
  current_ = job;
  hub_.Publish("out", Json(job->request.json));
  struct Outcome {
    ProtoValue answer;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  std::weak_ptr<bool> alive = alive_;
  session_.Execute(
      job->request,
      [outcome](const ProtoValue& line) {
        const std::string event = line["event"].bin();
        if (event == "json") outcome->answer = line["json"];
        if (event == "error") outcome->error = line["error"].bin();
        if (event == "no_answer") outcome->error = "the service did not answer in time";
      },
      [this, alive, job, outcome](int code) {
        if (outcome->error.empty() && code == qxmain::kExitFailed) outcome->error = "the service was not reached";
        job->Finish(outcome->answer, outcome->error, code);
        if (alive.expired()) return;
        current_.reset();
        busy_ = false;
        // The next one starts from the loop: the session may still be inside its own call.
        poster_->Post([this, alive] {
          if (!alive.expired()) RunNext();
        });
      });
}

void UiApp::OnIncoming(CShareMsg* msg, const std::string& sender) {
  const ProtoValue line = qxmain::IncomingLine(msg, sender);
  if (line["event"].bin() == "json" && static_cast<unsigned int>(line["json"]["ui32ProtocolNum"]) == kStartFinish) {
    service_running_ = true;
    service_ready_ = true;
    PublishService();
  }
  hub_.Publish("in", Json(line));
}

void UiApp::CheckService() {
  const bool running = session_.ServiceRunning();
  if (running == service_running_) return;
  service_running_ = running;
  if (!running) service_ready_ = false;
  PublishService();
}

void UiApp::PublishService() {
  ProtoValue v;
  v["running"] = service_running_;
  v["ready"] = service_ready_;
  hub_.Publish("service", Json(v));
}

}  // namespace qxui
