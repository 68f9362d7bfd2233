// The service's start-up and stop order, and its loop.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "BaseCore/CodeConversion.h"
#include "BaseCore/LogStream.h"
#include "BaseCore/Logger.h"
#include "Config/AppConfig.h"
#include "Config/ConfigDB.h"
#include "Config/RKPathMgr.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "PeerLink/ShareAgent.h"
#include "QXAgent/QXAgent.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXGameStarterAdapter/QXGameStarterAdapter.h"
#include "Service.h"
#include "frame/Events.h"
#include "frame/Log.h"
#include "frame/Singleton.h"
#include "winport/Clock.h"
#include "winport/Environment.h"
#include "winport/MessageLoop.h"
#include "winport/Path.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

namespace qxservice {

const wchar_t kServiceUnit[] = L"qxservice";

namespace {

QxService* g_service = nullptr;

// The user configuration database lies beside the global one.
std::wstring UserConfigDBPath() {
  return CSingleton<CRKPathMgr>::Instance().GetConfigUserDirPath() + L"\\user.db";
}

// Whether a living service holds the service's agent name: a short-lived agent of our own looks.
bool ServiceAgentAlive() {
  CShareAgent probe(CodeConversion::utf82t(kQXAgentCenterName), "qxservice-probe-" + std::to_string(getpid()),
                    nullptr, L"");
  return probe.status == 0 && probe.FindAgent(kQXServiceAgentName) != nullptr;
}

// Why the database at |path| cannot be opened, and what to do, as far as the file system tells.
std::wstring DatabaseCause(const std::wstring& path) {
  const std::string native = winport::path::ToNative(path);
  if (native.empty()) return L"its drive is not mapped (see QX_DRIVES_DIR)";
  const std::string dir = native.substr(0, native.rfind('/'));
  struct stat st;
  // The nearest part of the folder path that exists tells why the folder could not be made.
  std::string part = dir;
  while (!part.empty() && stat(part.c_str(), &st) != 0) part = part.substr(0, part.rfind('/'));
  const std::wstring wpart = winport::text::Utf8ToWide(part.empty() ? "/" : part);
  if (part != dir && !S_ISDIR(st.st_mode)) return wpart + L" is a file where a folder belongs: move it away";
  if (part != dir) return L"its folder cannot be made in " + wpart + L": give this user the right to write there";
  if (!S_ISDIR(st.st_mode)) return wpart + L" is a file where the databases' folder belongs: move it away";
  if (access(dir.c_str(), W_OK | X_OK) != 0) return L"its folder " + wpart + L" is not writable for this user";
  if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return L"it is not a file: move it away";
  return L"the file is not a database the service can open (the line before names SQLite's cause): move it away "
         L"and the service makes a new one";
}

}  // namespace

QxService* CurrentService() { return g_service; }

QxService::QxService(ServiceOptions options) : options_(std::move(options)) { g_service = this; }

std::wstring QxService::GameInfoUrl() const {
  // The setting wins over "test_app.ini": a sandbox or a test points the service at its own server.
  const char* over = getenv("QX_GAME_INFO_URL");
  if (over && *over) return winport::text::Utf8ToWide(over);
  return CSingleton<CAppConfig>::Instance().GetGameInfoUrl(false);
}

int QxService::HandOver(const std::wstring& command_line) {
  if (!ServiceAgentAlive()) return 1;
  // The registration fails while the living service holds the name, and hands it the text.
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  if (agent.Init(command_line)) {
    agent.Reset();  // the service ended meanwhile
    return 1;
  }
  return 0;
}

int QxService::Start() {
  start_ms_ = winport::NowMs();
  if (!InstallSignalWatch()) {
    start_failure_ = L"cannot watch the stop signals";
    QXLOG(kLogError, kServiceUnit, L"%s", start_failure_);
    return 1;
  }

  // 1. Test and logging switches and the game-info addresses.
  CAppConfig& config = CSingleton<CAppConfig>::Instance();
  config.Load();
  CSingleton<FileLogger>::Instance().SetEnabled(config.FileLog);
  if (config.TraceLog) CSingleton<TraceLogger>::Instance().SetEnabled(true);
  // Under systemd standard error is the journal: the whole log goes there too, with its levels.
  // "ConsoleLog" asks for the same on a terminal (the console logger's lines are repeats of it).
  if (config.ConsoleLog || StderrIsJournalStream()) SetLogCopyToStderr(true);
  QXLOG(kLogInfo, kServiceUnit, L"qxservice starting, pid:%d", static_cast<int>(getpid()));

  // 2. The document folder, before any path is asked for.
  CRKPathMgr& paths = CSingleton<CRKPathMgr>::Instance();
  paths.SetDocumentPath(winport::text::Utf8ToWide(winport::env::DocumentsDir()));

  // A second service hands its command line over before it touches the databases.
  CQXAgent& agent = CSingleton<CQXAgent>::Instance();
  if (ServiceAgentAlive() && !agent.Init(options_.command_line)) {
    QXLOG(kLogInfo, kServiceUnit, L"another qxservice runs; command line handed over");
    return kHandedOver;
  }

  // 3. The configuration databases.
  for (auto [db, path] : {std::pair<ConfigDB*, std::wstring>{&g_GlobalConfigDB, paths.GetGlobalConfigDBPath()},
                          {&g_UserConfigDB, UserConfigDBPath()}}) {
    if (db->Load(path)) continue;
    start_failure_ = L"cannot open the configuration database " +
                     winport::text::Utf8ToWide(winport::path::ToNative(path)) + L": " + DatabaseCause(path);
    QXLOG(kLogError, kServiceUnit, L"%s", start_failure_);
    return 1;
  }
  g_GlobalConfigDB.Start();
  g_UserConfigDB.Start();
  SeedGrayServers();

  // 4. The agents. A name that a living service holds means this process only hands its command
  // line over (the living one got it with event 653).
  if (!agent.IsInit() && !agent.Init(options_.command_line)) {
    const bool handed_over = ServiceAgentAlive();
    if (!handed_over) {
      const std::wstring center = winport::text::Utf8ToWide(winport::env::AgentCenterDir(kQXAgentCenterName));
      start_failure_ = L"agent registration failed in " + center +
                       L": the folder must be this user's with no rights for group or others (chmod 700 it, or "
                       L"remove it and it is made anew), and writable";
    }
    QXLOG(handed_over ? kLogInfo : kLogError, kServiceUnit, L"%s",
          handed_over ? std::wstring(L"another qxservice runs; command line handed over") : start_failure_);
    g_UserConfigDB.Close();
    g_GlobalConfigDB.Close();
    return handed_over ? kHandedOver : 1;
  }
  agent.SetMyAgentWnd(agent.GetShareAgentHwnd());
  // The adapters' filters see messages in the order they were hooked in; the host's look at the
  // main client's messages comes first and claims none.
  agent.AddShareAgentMsgFilter(&QxService::PeekMainClientMessage);
  CSingleton<CQXAgentAdapter>::Instance().Init();
  CSingleton<CQXGameStarterAdapter>::Instance().Init();
  WatchMainClient();

  qx_event_process_.Register(QXEventProcessorImpl::kAnyEvent,
                             MakeQXSlot([](int id, unsigned int wparam, long lparam, const ProtoValue& payload) {
                               if (QxService* service = CurrentService()) {
                                 service->OnLibraryEvent(id, wparam, lparam, payload);
                               }
                             }));

  // 5. The game center's request objects and supervision timer.
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  center.InitGame();

  // 6. The server game list; its completion (event 519) runs step 7.
  CSingleton<CGameInfoMgr>::Instance().SetFirstRetrievingGameList(true);
  RetrieveGameList();
  watch_timer_ = winport::MessageLoop::ForCurrentThread().AddTimer(1000, [this] { OnSecondTick(); });
  // The list is fetched again every "GameListPeriod" minutes (at most 71582, the longest period of
  // a timer).
  const int minutes = std::min(std::max(config.GameListPeriod, 1), 71582);
  const uint32_t period_ms = static_cast<uint32_t>(minutes) * 60000u;
  list_timer_ = winport::MessageLoop::ForCurrentThread().AddTimer(period_ms, [this] { RetrieveGameList(); });
  started_ = true;
  return 0;
}

void QxService::OnSecondTick() {
  WatchMainClient();
  CheckGameStarterStarts();
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  center.CheckGameRunStatus();
  center.CheckRepairProcess(++ticks_ % 5 != 0);
}

void QxService::RetrieveGameList() {
  const std::wstring url = GameInfoUrl();
  QXLOG(kLogInfo, kServiceUnit, L"retrieving the game list from %s", url);
  CSingleton<CGameCenter>::Instance().RetrieveGameList(url, L"");
}

void QxService::RequestStop(StopReason reason) {
  if (stop_reason_ == StopReason::kNone) stop_reason_ = reason;
  winport::MessageLoop::ForCurrentThread().Quit();
}

int QxService::Run() {
  winport::MessageLoop& loop = winport::MessageLoop::ForCurrentThread();
  while (stop_reason_ == StopReason::kNone) loop.Run();
  Stop();
  return 0;
}

void QxService::Stop() {
  static const wchar_t* const kReasons[] = {L"none", L"signal", L"main client gone", L"command", L"start failed"};
  QXLOG(kLogInfo, kServiceUnit, L"qxservice stopping: %s", kReasons[static_cast<int>(stop_reason_)]);
  qx_event_process_.UnRegister(QXEventProcessorImpl::kAnyEvent);
  for (uint64_t* timer : {&watch_timer_, &list_timer_, &start_timer_}) {
    if (*timer) winport::MessageLoop::ForCurrentThread().CancelTimer(*timer);
    *timer = 0;
  }
  for (auto& [id, start] : direct_starts_) CloseHandle(start.process);
  direct_starts_.clear();
  if (started_) {
    CSingleton<CGameCenter>::Instance().UnInitGame();
    CSingleton<CQXGameStarterAdapter>::Instance().UnInit();
    CSingleton<CQXAgentAdapter>::Instance().UnInit();
    CSingleton<CQXAgent>::Instance().RemoveShareAgentMsgFilter(&QxService::PeekMainClientMessage);
    CSingleton<CQXAgent>::Instance().Reset();
    started_ = false;
  }
  // Every queued write is committed before the files close.
  g_UserConfigDB.Close();
  g_GlobalConfigDB.Close();
  if (signal_fd_ >= 0) {
    winport::MessageLoop::ForCurrentThread().UnwatchFd(signal_fd_);
    close(signal_fd_);
    signal_fd_ = -1;
  }
  QXLOG(kLogInfo, kServiceUnit, L"qxservice stopped");
}

bool QxService::InstallSignalWatch() {
  // main() blocked these signals before any thread existed, so they all reach this descriptor.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) return false;
  return winport::MessageLoop::ForCurrentThread().WatchFd(signal_fd_, EPOLLIN, [this](uint32_t) {
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      QXLOG(kLogInfo, kServiceUnit, L"signal %d received", static_cast<int>(info.ssi_signo));
      if (info.ssi_signo == SIGHUP) {
        // The daemon habit: read again, and start new log files after a rotation moved them.
        ReopenLogFiles();
        QXLOG(kLogInfo, kServiceUnit, L"log files reopened");
        RetrieveGameList();
      } else {
        RequestStop(StopReason::kSignal);
      }
    }
  });
}

}  // namespace qxservice
