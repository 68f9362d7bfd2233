// qxservice: the platform's background service. It loads the game library, runs its start-up
// order, pumps the message loop and reacts to the library's events until it is told to stop.
//
//   qxservice [--foreground]   run (without --foreground: detach from the terminal first)
//   qxservice --stop           tell the running service to stop
//   qxservice --refresh        tell the running service to fetch its game list again
//   qxservice --version | --help
#include <errno.h>
#include <signal.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Service.h"
#include "frame/Version.h"
#include "winport/Environment.h"
#include "winport/Shell.h"
#include "winport/TextCodec.h"

namespace {

void PrintHelp() {
  std::printf(
      "usage: qxservice [--foreground] | --stop | --refresh | --version | --help\n\n"
      "The game platform's background service: it hosts the game library, keeps the game list and\n"
      "each game's install state, launches and supervises games, and serves the main client.\n\n"
      "  --foreground  stay attached to the terminal (as under systemd); otherwise detach first\n"
      "  --stop        ask the running service to stop cleanly, then exit\n"
      "  --refresh     ask the running service to fetch its game list again, then exit\n"
      "  --version     print the version and exit\n"
      "  --help        print this text and exit\n\n"
      "Folders come from the settings listed in README (QX_PLATFORM_ROOT places them all in one\n"
      "sandbox); QX_GAME_INFO_URL overrides the game-info address of test_app.ini. Logs go to the\n"
      "log folder, one file per logger. SIGTERM, SIGINT or SIGHUP stop the service cleanly.\n");
}

// What became of the start, for the terminal: the exit status of the command that was typed.
constexpr char kStarted = 'S';
constexpr char kHandedOver = 'H';
constexpr char kStartFailed = 'F';

int TellStart(char word) {
  const std::string log = winport::env::LogDir() + "/qxservice.log";
  switch (word) {
    case kStarted:
      return 0;
    case kHandedOver:
      // One service a user: the running one got this command line.
      std::fprintf(stderr, "qxservice: a service already runs for this user; it was handed this command line\n");
      return 0;
    case kStartFailed:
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

void ReportStart(char word) {
  if (g_start_report_fd < 0) {
    TellStart(word);
    return;
  }
  ssize_t n;
  do {
    n = write(g_start_report_fd, &word, 1);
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
    char word = 0;
    ssize_t n;
    do {
      n = read(report[0], &word, 1);
    } while (n < 0 && errno == EINTR);
    _exit(TellStart(n == 1 ? word : 0));
  }
  close(report[0]);
  setsid();
  pid = fork();
  if (pid < 0) return false;
  if (pid > 0) _exit(0);
  g_start_report_fd = report[1];
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (null_fd > 2) close(null_fd);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  bool hand_over = false;
  std::wstring command_line = L"qxservice";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    }
    if (arg == "--version") {
      std::printf("qxservice %s\n", QXGAMELIB_VERSION);
      return 0;
    }
    if (arg == "--foreground") {
      foreground = true;
    } else if (arg == "--stop" || arg == "--refresh") {
      hand_over = true;
    } else {
      std::fprintf(stderr, "qxservice: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
    command_line += L" " + winport::QuoteArgument(winport::text::Utf8ToWide(arg));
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
    std::fprintf(stderr, "qxservice: no running service\n");
    return 1;
  }
  if (!foreground && !Detach()) {
    std::fprintf(stderr, "qxservice: cannot detach\n");
    return 1;
  }

  qxservice::QxService service(qxservice::ServiceOptions{command_line});
  const int started = service.Start();
  if (started == qxservice::QxService::kHandedOver) {
    ReportStart(kHandedOver);
    return 0;
  }
  if (started != 0) {
    ReportStart(kStartFailed);
    service.RequestStop(qxservice::StopReason::kStartFailed);
    service.Run();
    return 1;
  }
  ReportStart(kStarted);
  return service.Run();
}
