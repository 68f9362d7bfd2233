// qxmain run|stop|update|shortcuts|folder ID: the host commands on one game. They share one form,
// so they live together: the game client id, and for "run" the login digest and extra arguments.
//
// The digest never stands on the command line (every local user sees command lines): "run" takes
// it from the environment variable QX_PSW_MD5 or, with --psw-md5-stdin, from standard input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Command.h"
#include "HostCommand.h"
#include "PeerSupport.h"

namespace qxmain {
namespace {

constexpr char kDigestVariable[] = "QX_PSW_MD5";

// The first line of standard input without its line end; false when nothing could be read.
bool ReadDigestLine(std::string& digest) {
  if (!std::getline(std::cin, digest) && digest.empty()) return false;
  while (!digest.empty() && (digest.back() == '\r' || digest.back() == '\n')) digest.pop_back();
  return true;
}

int RunAction(const char* cmd, const std::vector<std::string>& args, bool takes_run_options) {
  unsigned int id = 0;
  if (args.empty()) {
    std::fprintf(stderr, "qxmain %s: a game client id is needed (see --help)\n", cmd);
    return kExitUsage;
  }
  if (!qxpeer::ParseUint(args[0], id)) {
    std::fprintf(stderr, "qxmain %s: %s is not a game client id (a number, see \"qxmain games\")\n", cmd,
                 args[0].c_str());
    return kExitUsage;
  }
  ServiceRequest request = HostCommandRequest(cmd);
  request.json["game_client_id"] = id;
  bool digest_from_stdin = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (takes_run_options && (args[i] == "--psw-md5" || args[i].rfind("--psw-md5=", 0) == 0)) {
      std::fprintf(stderr,
                   "qxmain %s: --psw-md5 is refused: a command line is shown to every user; give the digest in "
                   "the environment variable %s or on standard input with --psw-md5-stdin\n",
                   cmd, kDigestVariable);
      return kExitUsage;
    }
    if (takes_run_options && args[i] == "--psw-md5-stdin") {
      digest_from_stdin = true;
      continue;
    }
    if (!takes_run_options || i + 1 >= args.size() || args[i] != "--args") {
      std::fprintf(stderr, "qxmain %s: bad argument %s (see --help)\n", cmd, args[i].c_str());
      return kExitUsage;
    }
    request.json["args"] = args[++i];
  }
  if (takes_run_options) {
    std::string digest;
    if (digest_from_stdin) {
      if (!ReadDigestLine(digest)) {
        std::fprintf(stderr, "qxmain %s: --psw-md5-stdin: no digest on standard input\n", cmd);
        return kExitUsage;
      }
    } else if (const char* value = std::getenv(kDigestVariable)) {
      digest = value;
    }
    // The service needs the digest to register the run-game token: without one nothing is sent.
    if (digest.empty()) {
      std::fprintf(stderr,
                   "qxmain %s: no password digest: set the environment variable %s, or give it on standard "
                   "input with --psw-md5-stdin\n",
                   cmd, kDigestVariable);
      return kExitUsage;
    }
    request.json["strPswMd5"] = digest;
  }
  return PerformRequest(request);
}

int RunRun(const std::vector<std::string>& args) { return RunAction("run", args, true); }
int RunStop(const std::vector<std::string>& args) { return RunAction("stop", args, false); }
int RunUpdate(const std::vector<std::string>& args) { return RunAction("update", args, false); }
int RunShortcuts(const std::vector<std::string>& args) { return RunAction("shortcuts", args, false); }
int RunFolder(const std::vector<std::string>& args) { return RunAction("folder", args, false); }

void HelpRun(FILE* out) {
  std::fprintf(out,
               "usage: qxmain run ID [--psw-md5-stdin] [--args TEXT]\n\n"
               "Asks the service to run game ID for the signed-in user (see \"qxmain signin\"): it\n"
               "registers a run-game token with the account and the password digest, watches the game's\n"
               "processes and starts it with the token (and TEXT as further arguments). Prints the answer.\n\n"
               "The digest comes from the environment variable QX_PSW_MD5, or with --psw-md5-stdin from\n"
               "the first line of standard input. It is never taken from the command line, which every\n"
               "user of the computer can read: --psw-md5 is refused (exit code 2).\n");
}
void HelpStop(FILE* out) { std::fprintf(out, "usage: qxmain stop ID\n\nAsks the service to end game ID's processes.\n"); }
void HelpUpdate(FILE* out) {
  std::fprintf(out, "usage: qxmain update ID\n\nAsks the service to check game ID's update now.\n");
}
void HelpShortcuts(FILE* out) {
  std::fprintf(out, "usage: qxmain shortcuts ID\n\nAsks the service to make game ID's shortcuts anew.\n");
}
void HelpFolder(FILE* out) {
  std::fprintf(out, "usage: qxmain folder ID\n\nAsks the service to show game ID's folder in the file manager.\n");
}

}  // namespace
}  // namespace qxmain

QXMAIN_COMMAND(run, "run a game for the signed-in user", qxmain::RunRun, qxmain::HelpRun);
QXMAIN_COMMAND(stop, "end a game's processes", qxmain::RunStop, qxmain::HelpStop);
QXMAIN_COMMAND(update, "check a game's update now", qxmain::RunUpdate, qxmain::HelpUpdate);
QXMAIN_COMMAND(shortcuts, "make a game's shortcuts anew", qxmain::RunShortcuts, qxmain::HelpShortcuts);
QXMAIN_COMMAND(folder, "show a game's folder", qxmain::RunFolder, qxmain::HelpFolder);
