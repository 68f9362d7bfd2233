// qxservice: the platform's background service. It loads the game library, runs its start-up
// order, pumps the message loop and reacts to the library's events until it is told to stop.
//
//   qxservice [--foreground] [--keep-running]
//                              run (without --foreground: detach from the terminal first;
//                              --keep-running: outlive the main client)
//   qxservice --stop           tell the running service to stop
//   qxservice --refresh        tell the running service to fetch its game list again
//   qxservice --version | --help
#include <errno.h>
#include <signal.h>
#include <unistd.h>
#include <fcntl.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BaseCore/CommandLine.h"
#include "Service.h"
#include "frame/Version.h"
#include "winport/Environment.h"
#include "winport/Shell.h"
#include "winport/TextCodec.h"

namespace {

void PrintHelp(FILE* out) {
  std::fprintf(out,
      "usage: qxservice [--foreground] [--keep-running] | --stop | --refresh | --version | --help\n\n"
      "The game platform's background service: it hosts the game library, keeps the game list and\n"
      "each game's install state, launches and supervises games, and serves the main client.\n\n"
      "  --foreground    stay attached to the terminal (as under systemd); otherwise detach first\n"
      "  --keep-running  when the main client leaves, end only its session and keep running\n"
      "                  (the user unit runs the service so); otherwise the service stops then\n"
      "  --stop          ask the running service to stop cleanly, then exit\n"
      "  --refresh       ask the running service to fetch its game list again, then exit\n"
      "  --version       print the version and exit\n"
      "  --help          print this text and exit\n\n"
      "SIGTERM and SIGINT stop the service cleanly; SIGHUP fetches the game list again and reopens\n"
      "the log files. Logs go to the log folder, one file per program, and also to standard error\n"
      "when \"ConsoleLog\" is on or standard error is the systemd journal. Exit status: 0 after a\n"
      "clean stop, 1 when the start failed, 2 for a bad option.\n\n"
      "Folders come from the QX_ settings (QX_PLATFORM_ROOT places them all in one sandbox);\n"
      "QX_GAME_INFO_URL overrides the game-info address of test_app.ini. The settings, the files\n"
      "and the user unit are described in qxservice(1) and in share/doc/qxgamelib of the\n"
      "installation (README.md, docs/service.md; in the source tree README.md and docs/).\n");
}

// What became of the start, for the terminal: the exit status of the command that was typed.
constexpr char kStarted = 'S';
constexpr char kHandedOver = 'H';
constexpr char kStartFailed = 'F';

int TellStart(char word, const std::string& cause) {
  const std::string log = winport::env::LogDir() + "/qxservice.log";
  switch (word) {
    case kStarted:
      return 0;
    case kHandedOver:
      // One service a user: the running one got this command line.
      std::fprintf(stderr, "qxservice: a service already runs for this user; it was handed this command line\n");
      return 0;
    case kStartFailed:
      if (!cause.empty()) std::fprintf(stderr, "qxservice: start-up failed: %s\n", cause.c_str());
      std::fprintf(stderr, "qxservice: start-up failed; the cause is in %s\n", log.c_str());
      return 1;
    default:
      std::fprintf(stderr, "qxservice: the service ended during its start-up; see %s\n", log.c_str());
      return 1;
  }
}

// Where a detached service tells the process that was started from the terminal how its start
// went; -1 in the foreground.
int g_start_report_fd = -1;

// |cause|: why the start failed, for the terminal (at most 1 KiB of it is passed on).
void ReportStart(char word, const std::string& cause = std::string()) {
  if (g_start_report_fd < 0) {
    TellStart(word, cause);
    return;
  }
  const std::string report = word + cause.substr(0, 1024);
  ssize_t n;
  do {
    n = write(g_start_report_fd, report.data(), report.size());
  } while (n < 0 && errno == EINTR);
  close(g_start_report_fd);
  g_start_report_fd = -1;
}

// Detaches from the terminal: the service runs in a new session with its standard streams on
// /dev/null (its log is in the log folder). The first process waits for the service's word on
// its start and ends with the matching status, so that a failed start is not reported as done.
bool Detach() {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid > 0) {
    close(report[1]);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // the waiting process stays interruptible
    char buf[1100];
    size_t got = 0;
    for (;;) {
      const ssize_t n = read(report[0], buf + got, sizeof buf - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (got == sizeof buf) break;
    }
    _exit(TellStart(got > 0 ? buf[0] : 0, got > 1 ? std::string(buf + 1, got - 1) : std::string()));
  }
  close(report[0]);
  setsid();
  pid = fork();
  if (pid < 0) return false;
  if (pid > 0) _exit(0);
  g_start_report_fd = report[1];
  // A daemon holds no folder busy; the folder settings that were relative keep their meaning.
  winport::env::MakeFolderSettingsAbsolute();
  if (chdir("/") != 0) return false;
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (null_fd > 2) close(null_fd);
  }
  return true;
}

// The service holds tens of thousands of small blocks (the records and games of a large list)
// for as long as it runs, and passes through a few large ones (a list answer of megabytes, its
// packing) at start-up. A fixed threshold keeps every large block mapped apart and given back
// when freed, where the allocator would otherwise raise the threshold after the first such block
// and leave the later ones in its heap for good; and two heaps instead of one per thread keep the
// blocks freed by one worker usable by the others.
void KeepTheHeapSmall() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace

int main(int argc, char** argv) {
  qxcli::SetProgram("qxservice", QXGAMELIB_VERSION);
  qxcli::Args args;
  const int parsed =
      qxcli::ParseProgram(argc, argv, {{"foreground", 0}, {"keep-running", 0}, {"stop", 0}, {"refresh", 0}}, PrintHelp, &args);
  if (parsed != qxcli::kGoOn) return parsed;
  const bool foreground = args.Has("foreground");
  const bool keep_running = args.Has("keep-running");
  const char* hand_over = nullptr;  // the option that passes a command on
  std::wstring command_line = L"qxservice";
  for (const std::string& option : args.Given()) {
    if (option == "--stop") hand_over = "--stop";
    if (option == "--refresh") hand_over = "--refresh";
    command_line += L" " + winport::QuoteArgument(winport::text::Utf8ToWide(option));
  }

  if (hand_over && (foreground || keep_running)) {
    // These options start a service; --stop and --refresh only talk to the running one.
    return qxcli::UsageError(std::string(hand_over) + " talks to the running service and starts none: run it without " +
                             (foreground ? "--foreground" : "--keep-running"));
  }

  // The stop signals are read from a signalfd by the loop; they are blocked before any thread
  // exists so that no thread takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (hand_over) {
    // This process only passes its command on.
    if (qxservice::QxService::HandOver(command_line) == 0) return 0;
    return qxcli::Fail(qxcli::kExitFailure,
                       "no running service (start one with qxservice, or systemctl --user start qxservice)");
  }
  if (!foreground && !Detach()) {
    return qxcli::Fail(qxcli::kExitFailure, "cannot detach");
  }
  KeepTheHeapSmall();

  qxservice::QxService service(qxservice::ServiceOptions{command_line, keep_running});
  const int started = service.Start();
  if (started == qxservice::QxService::kHandedOver) {
    ReportStart(kHandedOver);
    return 0;
  }
  if (started != 0) {
    ReportStart(kStartFailed, winport::text::WideToUtf8(service.StartFailure()));
    service.RequestStop(qxservice::StopReason::kStartFailed);
    service.Run();
    return 1;
  }
  ReportStart(kStarted);
  return service.Run();
}
