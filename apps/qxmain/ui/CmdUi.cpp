// qxmain ui [--port N] [--open]: the main client as a local web page. It holds the main client's
// name as "qxmain watch" does, serves the page on 127.0.0.1 (UiServer.h) and prints the page's
// address, with its access token, as its first line. It ends on SIGTERM, SIGINT or the page's
// quit; the service then finds its main client gone, as for any main client that leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Command.h"
#include "PeerLink/ShareAgent.h"
#include "PeerSupport.h"
#include "UiApp.h"
#include "UiGate.h"
#include "UiServer.h"
#include "winport/MessageLoop.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

namespace qxui {
namespace {

constexpr size_t kTokenBytes = 32;

// Hands |url| to the desktop's opener (QX_FILE_OPENER, else xdg-open, found on PATH). The opener
// gets a file of this user's own that leads to the address, not the address itself: a command
// line is visible to every user of the computer, the token is not to be. Returns the folder made
// for the file (removed when the program ends), empty when nothing was opened.
std::string OpenInBrowser(const std::string& url) {
  std::string dir;
  const char* const kBases[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
  for (const char* base : kBases) {
    if (!base || !*base) continue;
    dir = std::string(base) + "/qxmain-ui-XXXXXX";
    if (mkdtemp(dir.data())) break;  // mode 0700
    dir.clear();
  }
  if (dir.empty()) {
    std::fprintf(stderr, "qxmain: ui: no folder for the page's file; open the address yourself\n");
    return std::string();
  }
  const std::string file = dir + "/open.html";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const std::string html = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" + url +
                           "\"><title>qxmain ui</title><a href=\"" + url + "\">open the game library</a>\n";
  const bool written = fd >= 0 && write(fd, html.data(), html.size()) == static_cast<ssize_t>(html.size());
  if (fd >= 0) close(fd);
  const char* setting = std::getenv("QX_FILE_OPENER");
  const std::string opener = winport::proc::SearchSettingProgram(setting && *setting ? setting : "xdg-open");
  if (!written || opener.empty() ||
      winport::proc::Spawn(winport::text::Utf8ToWide(opener), {winport::text::Utf8ToWide(file)}, L"", nullptr) != 0) {
    std::fprintf(stderr, "qxmain: ui: cannot hand the page to the opener; open the address yourself\n");
  }
  return dir;
}

int RunUi(const std::vector<std::string>& args) {
  qxcli::Args a;
  if (!qxmain::ParseArgs("ui", args, {{"open", 0}, {"port", 1}}, &a)) return qxmain::kExitUsage;
  unsigned int port = 0;
  std::string error;
  if (!a.Number("port", &port, &error, 0u, 65535u)) return qxmain::UsageError("ui", error);
  if (!a.Operands().empty()) return qxmain::UsageError("ui", "bad argument " + a.Operands()[0]);
  const bool open_page = a.Has("open");
  // Before any thread starts: the stop signals reach the loop, not a server thread.
  bool stop = false;
  if (!qxpeer::WatchStopSignals([&](int) { stop = true; })) {
    std::fprintf(stderr, "qxmain: ui: cannot watch the stop signals\n");
    return qxmain::kExitFailed;
  }
  const std::string token = RandomHex(kTokenBytes);
  if (token.empty()) {
    std::fprintf(stderr, "qxmain: ui: no random bytes for the access token\n");
    return qxmain::kExitFailed;
  }
  EventHub hub;
  UiApp app(hub);
  if (!app.Register()) {
    std::fprintf(stderr, "qxmain: ui: cannot register su_qx_name_ (agent status %d)%s\n", app.status(),
                 app.status() == SHARE_AGENT_DUPLICATE ? ": another main client (a qxmain watch or ui) holds it" : "");
    return qxmain::kExitFailed;
  }
  UiServer server(hub, [&app](const ApiCall& call, ApiReply reply) { app.Accept(call, std::move(reply)); });
  const unsigned int bound = server.Start(port, token);
  if (bound == 0) {
    std::fprintf(stderr, "qxmain: ui: cannot listen on 127.0.0.1:%u\n", port);
    return qxmain::kExitFailed;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(bound) + "/?token=" + token;
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  const std::string open_dir = open_page ? OpenInBrowser(url) : std::string();

  auto& loop = winport::MessageLoop::ForCurrentThread();
  while (!stop && !app.quit_requested()) loop.RunOnce(-1);
  app.Shutdown();
  server.Stop();
  if (!open_dir.empty()) {
    unlink((open_dir + "/open.html").c_str());
    rmdir(open_dir.c_str());
  }
  return qxmain::kExitOk;
}

void HelpUi(FILE* out) {
  std::fprintf(out,
               "usage: qxmain ui [--port N] [--open]\n\n"
               "The main client as a web page on 127.0.0.1: the game library (install state, versions,\n"
               "updates, running games) with run, stop, update check, shortcuts, folder and refresh,\n"
               "sign-in and sign-out, and a live timeline of the service's messages. Holds su_qx_name_\n"
               "like \"qxmain watch\" (other qxmain commands hand their work to it).\n\n"
               "The first line printed is the page's address with its access token:\n"
               "  http://127.0.0.1:PORT/?token=TOKEN\n"
               "--port N  listen on port N (default: a free port)\n"
               "--open    hand the page to the desktop's opener (QX_FILE_OPENER, else xdg-open)\n\n"
               "Ends on SIGTERM, Ctrl-C or the page's Quit; the service then finds its main client gone.\n");
}

}  // namespace
}  // namespace qxui

QX_COMMAND(ui, "the main client as a local web page", qxui::RunUi, qxui::HelpUi);
