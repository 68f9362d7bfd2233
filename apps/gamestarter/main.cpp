// gamestarter: starts programs for the service, as the tasks of the game starter channel say.
//
//   gamestarter [--agent-dir DIR] [-t TASK_ID -f 2]
//
// Registers the agent "su_qx_gamestarter_" in the center "su_center_name_". With "-t ID" it asks
// the service for that queued task (0x103); otherwise it waits for tasks the service posts
// (0x106). It sends a heartbeat (0x101) every second, starts each task's program with
// posix_spawn (never through a shell) and reports every start, or why a task was refused, with
// 0x107. Started with a task while another game starter runs, it hands the task id to that one
// (which asks for it) and ends. It leaves when it has been idle for QX_GAMESTARTER_IDLE_MS milliseconds (default 60000)
// or when the service's agent goes away. Every line on standard output is one JSON object.
//
// Trust: tasks are taken only from the service's agent "su_im_name_" as the transport
// authenticated it; when the service runs as another user than this program, only when the
// service's process is the program "qxservice" beside this one. Such a game starter runs with
// rights raised for the tasks it was started for: it serves only the ids it was given (its own
// "-t" and those handed over by game starters of its own user), refuses every other task, and
// leaves as soon as none of them is left.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"
#include "BaseCore/ProtoValue.h"
#include "LaunchTask.h"
#include "PeerLink/ShareAgent.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Version.h"
#include "winport/Clock.h"
#include "winport/MessageLoop.h"
#include "winport/Path.h"
#include "winport/Process.h"
#include "winport/Shell.h"
#include "winport/TextCodec.h"
#include "winport/Window.h"
#include "QXAgent/Protocol.h"

namespace {

constexpr const char* kCenterName = kQXAgentCenterName;
constexpr const char* kOwnName = kGameStarterAgentName;
constexpr const char* kServiceName = kQXServiceAgentName;
constexpr unsigned int kToStarter = DM_QS2GS_JSON;
constexpr unsigned int kToService = DM_GS2QS_JSON;
constexpr int kHeartBeat = kGsHeartBeat;
constexpr int kHeartBeatAnswer = kGsHeartBeatAnswer;
constexpr int kRetrieveTasks = kGsRetrieveTasks;
constexpr int kStartResult = kGsStartResult;
constexpr unsigned int kHeartBeatMs = 1000;
constexpr unsigned int kDefaultIdleMs = 60000;
constexpr unsigned int kErrorInvalidParameter = 87;
// A task that a raised game starter was not started for needs a raising of its own.
constexpr unsigned int kErrorElevationRequired = 740;

void Print(const ProtoValue& line) {
  std::string text;
  ProtoValueJsonConvertor::ProtoValue2JsonStr(line, text);
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}

ProtoValue Line(const char* event) {
  ProtoValue v(ProtoValue::objectValue);
  v["event"] = event;
  return v;
}

unsigned int IdleMs() {
  const char* v = std::getenv("QX_GAMESTARTER_IDLE_MS");
  unsigned int ms = 0;
  return v && qxcli::ParseNumber(v, &ms, 1u) ? ms : kDefaultIdleMs;
}

std::string ExeOf(DWORD pid) {
  char buf[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class GameStarter : public CShareAgentListener {
 public:
  explicit GameStarter(unsigned int idle_ms) : idle_ms_(idle_ms) {}

  int Run(bool has_task, unsigned int task_id) {
    // A game starter that finds the name taken tells the running one its task through the
    // registration text; the running one then asks the service for it.
    agent_ = std::make_unique<CShareAgent>(winport::text::Utf8ToWide(kCenterName), kOwnName, this,
                                           gamestarter::RegistrationText(getpid(), has_task, task_id));
    if (agent_->status == SHARE_AGENT_DUPLICATE && has_task) {
      ProtoValue line = Line("handed_over");
      line["taskId"] = task_id;
      Print(line);
      return 0;
    }
    if (agent_->status != 0) {
      ProtoValue line = Line("register_failed");
      line["status"] = agent_->status;
      Print(line);
      return 1;
    }
    Print(Line("registered"));
    if (!ServiceAlive()) return Leave("service_missing", 1);
    given_only_ = ServiceOfOtherUser();
    if (has_task) given_.insert(task_id);
    if (given_only_ && given_.empty()) return Leave("done", 0);
    winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
    last_activity_ = winport::NowMs();
    loop.AddTimer(kHeartBeatMs, [this] { OnTick(); });
    if (has_task) Retrieve(task_id, false);
    if (!leaving_) loop.Run();
    agent_.reset();
    return exit_code_;
  }

  // Another game starter was started with a task while this one runs: this one asks for the task.
  // Whoever sent the text, only a task the service queued itself can come of it. A raised game
  // starter takes it only from a game starter raised alike (of its own user): one of the service's
  // user was not raised for that task.
  void OnShareAgentDuplicateFrom(const wchar_t* text, unsigned int peer_uid) override {
    unsigned int id = 0;
    if (leaving_ || !text || !gamestarter::ReadHandedOverTask(text, &id)) return;
    if (given_only_ && peer_uid != geteuid()) {
      ProtoValue line = Line("refused");
      line["taskId"] = id;
      line["reason"] = "handed over by user " + std::to_string(peer_uid);
      Print(line);
      return;
    }
    last_activity_ = winport::NowMs();
    if (given_only_) given_.insert(id);
    Retrieve(id, true);
  }

  void OnShareAgentMsg(CShareMsg* msg, void* sender, CShareMsg* /*reply*/) override {
    if (leaving_ || !msg || msg->msg_no != kToStarter) return;
    std::string why;
    if (!Trusted(sender, &why)) {
      ProtoValue line = Line("refused");
      line["sender"] = agent_->GetAgentName(sender);
      line["reason"] = why;
      Print(line);
      return;
    }
    std::string text;
    gamestarter::LaunchTask task;
    if (!msg->ReadStrAssign(text)) {
      Print(Line("malformed_message"));
      return;
    }
    switch (gamestarter::ReadLaunchTask(text, &task, &why)) {
      case gamestarter::TaskRead::kNotJson:
        Print(Line("malformed_message"));
        return;
      case gamestarter::TaskRead::kOther:
        if (task.protocol != kHeartBeatAnswer) {
          ProtoValue line = Line("unknown_protocol");
          line["ui32ProtocolNum"] = task.protocol;
          Print(line);
        }
        return;
      case gamestarter::TaskRead::kBadMember:
      case gamestarter::TaskRead::kLaunch:
        last_activity_ = winport::NowMs();
        if (given_only_ && !(task.has_task_id && given_.count(task.task_id))) {
          RefuseTask(task);
          return;
        }
        StartTask(task, why);
        if (given_only_) {
          given_.erase(task.task_id);
          if (given_.empty()) Leave("done", 0);
        }
        return;
    }
  }

 private:
  bool ServiceAlive() {
    void* id = agent_->FindAgent(kServiceName);
    return id && IsWindow(agent_->GetAgentHWND(id));
  }

  // The service's process belongs to another user than this program's rights: those rights may
  // be raised, and then only for the tasks this program was given.
  bool ServiceOfOtherUser() {
    DWORD pid = 0;
    GetWindowThreadProcessId(agent_->GetAgentHWND(agent_->FindAgent(kServiceName)), &pid);
    struct stat st;
    return pid == 0 || stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != geteuid();
  }

  // A task this raised game starter was not given: answered with an error, nothing started.
  void RefuseTask(const gamestarter::LaunchTask& task) {
    ProtoValue result(ProtoValue::objectValue);
    result["ui32ProtocolNum"] = kStartResult;
    if (task.has_task_id) result["taskId"] = task.task_id;
    result["ui32ProcessGameClientId"] = task.client_id;
    result["ui32ProcessGameSubId"] = task.sub_id;
    result["ui32ErrorCode"] = kErrorElevationRequired;
    result["ui32ProcessId"] = 0u;
    result["strError"] = "the task was not given to this raised game starter";
    ProtoValue line = Line("refused");
    line["reason"] = "task not given";
    line["result"] = result;
    Print(line);
    SendToService(result);
  }

  // Tasks come only from the service's agent, and from another user's service only when its
  // process is the qxservice program installed beside this one.
  bool Trusted(void* sender, std::string* why) {
    if (agent_->GetAgentName(sender) != kServiceName) {
      *why = "not the service's agent";
      return false;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(agent_->GetAgentHWND(sender), &pid);
    struct stat st;
    if (pid == 0 || stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) {
      *why = "the service's process is unknown";
      return false;
    }
    if (st.st_uid == geteuid()) return true;
    given_only_ = true;  // the service may have been started again by another user meanwhile
    std::string want = DirOf(ExeOf(static_cast<DWORD>(getpid()))) + "/qxservice";
    if (ExeOf(pid) != want) {
      *why = "the service of another user is not " + want;
      return false;
    }
    return true;
  }

  // Asks the service for the queued task |id| (0x103).
  void Retrieve(unsigned int id, bool handed_over) {
    ProtoValue ask(ProtoValue::objectValue);
    ask["ui32ProtocolNum"] = kRetrieveTasks;
    ProtoValue ids(ProtoValue::arrayValue);
    ids.append(id);
    ask["tasks"] = ids;
    ProtoValue line = Line("retrieve");
    line["taskId"] = id;
    if (handed_over) line["handed_over"] = 1;
    Print(line);
    SendToService(ask);
  }

  void SendToService(const ProtoValue& value) {
    std::string text;
    ProtoValueJsonConvertor::ProtoValue2JsonStr(value, text);
    CShareMsg msg(kToService);
    msg.WriteStr(text);
    void* id = agent_ ? agent_->FindAgent(kServiceName) : nullptr;
    if (!id) return;
    CShareMsg reply;
    agent_->SendMsg(id, msg, &reply);
  }

  // Starts |task|; |why| says what was wrong with it when it is not empty.
  void StartTask(const gamestarter::LaunchTask& task, std::string why) {
    ProtoValue result(ProtoValue::objectValue);
    result["ui32ProtocolNum"] = kStartResult;
    if (task.has_task_id) result["taskId"] = task.task_id;
    result["ui32ProcessGameClientId"] = task.client_id;
    result["ui32ProcessGameSubId"] = task.sub_id;
    unsigned int code = why.empty() ? 0 : kErrorInvalidParameter;
    DWORD pid = 0;
    if (code == 0) {
      std::string native = winport::path::ToNative(task.app);
      struct stat st;
      if (task.app.empty() || native.empty() || stat(native.c_str(), &st) != 0) {
        code = ERROR_FILE_NOT_FOUND;
        why = "the program does not exist";
      } else if (S_ISDIR(st.st_mode)) {
        code = ERROR_ACCESS_DENIED;
        why = "the program is a folder";
      } else {
        // The program itself comes from strAppPath; its command line begins with it, quoted.
        std::vector<std::wstring> args = gamestarter::TaskArguments(task);
        PROCESS_INFORMATION pi{};
        code = winport::proc::Spawn(task.app, args, task.dir, &pi);
        if (code == 0) {
          pid = pi.dwProcessId;
          CloseHandle(pi.hProcess);
          CloseHandle(pi.hThread);
        } else {
          why = "the program could not be started";
        }
      }
    }
    result["ui32ErrorCode"] = code;
    result["ui32ProcessId"] = static_cast<unsigned int>(pid);
    result["strError"] = why;
    ProtoValue line = Line(code == 0 ? "started" : "start_failed");
    line["result"] = result;
    Print(line);
    SendToService(result);
  }

  void OnTick() {
    if (leaving_) return;
    if (!ServiceAlive()) {
      Leave("service_gone", 0);
      return;
    }
    if (winport::NowMs() - last_activity_ >= idle_ms_) {
      Leave("idle", 0);
      return;
    }
    ProtoValue beat(ProtoValue::objectValue);
    beat["ui32ProtocolNum"] = kHeartBeat;
    SendToService(beat);
  }

  int Leave(const char* reason, int code) {
    if (leaving_) return exit_code_;
    ProtoValue line = Line("exit");
    line["reason"] = reason;
    Print(line);
    leaving_ = true;
    exit_code_ = code;
    // The name is given up at once, so that a game starter started from now on serves its own
    // task instead of handing it to this one.
    agent_.reset();
    winport::MessageLoop::ForCurrentThread().Quit();
    return code;
  }

  std::unique_ptr<CShareAgent> agent_;
  unsigned int idle_ms_;
  uint64_t last_activity_ = 0;
  bool given_only_ = false;       // raised for the service of another user: only given tasks
  std::set<unsigned int> given_;  // the given task ids not yet served
  bool leaving_ = false;
  int exit_code_ = 0;
};

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: gamestarter [--agent-dir DIR] [-t TASK_ID -f 2]\n"
               "  Starts programs for the service with this program's rights.\n"
               "  -t TASK_ID  ask the service for this queued task, then wait for more\n"
               "              (serving another user's service: leave once it is served)\n"
               "  -f N        accepted for the service's command line (2)\n"
               "  --agent-dir DIR  the parent folder of the service's agent center (QX_AGENT_DIR)\n"
               "  Leaves after QX_GAMESTARTER_IDLE_MS milliseconds without a task (default 60000)\n"
               "  or when the service's agent is gone. Prints one JSON object a line.\n");
}

}  // namespace

int main(int argc, char** argv) {
  qxcli::SetProgram("gamestarter", QXGAMELIB_VERSION);
  qxcli::Args args;
  const int parsed = qxcli::ParseProgram(argc, argv, {{"t", 1}, {"f", 1}, {"agent-dir", 1}}, Usage, &args);
  if (parsed != qxcli::kGoOn) return parsed;
  const bool has_task = args.Has("t");
  unsigned int task_id = 0;
  if (has_task && !qxcli::ParseNumber(args.Value("t"), &task_id)) {
    return qxcli::UsageError("-t " + args.Value("t") + ": not a task id; give the decimal id of a task the service queued");
  }
  if (args.Has("agent-dir")) {
    // Started through an elevator, which gives it an environment of its own. The folder is the
    // running service's: one that is not there is refused rather than made (with raised rights,
    // it would be made as the super-user, in the user's place).
    const std::string& dir = args.Value("agent-dir");
    struct stat st;
    const std::string center = dir + "/" + kCenterName;
    if (stat(center.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return qxcli::UsageError("--agent-dir " + dir + ": no agent center \"" + kCenterName +
                               "\" in it; give the folder that holds the running service's center (its QX_AGENT_DIR)");
    }
    setenv("QX_AGENT_DIR", dir.c_str(), 1);
  }
  GameStarter starter(IdleMs());
  return starter.Run(has_task, task_id);
}
