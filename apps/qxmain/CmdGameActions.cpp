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
  for (const std::string& word : args) {
    if (word == "--") break;
    if (takes_run_options && (word == "--psw-md5" || word.rfind("--psw-md5=", 0) == 0)) {
      return UsageError(cmd, std::string("--psw-md5 is refused: a command line is shown to every user; give the digest "
                                         "in the environment variable ") +
                                 kDigestVariable + " or on standard input with --psw-md5-stdin");
    }
  }
  qxcli::Args a;
  std::vector<qxcli::Option> options;
  if (takes_run_options) options = {{"psw-md5-stdin", 0}, {"args", 1}};
  if (!ParseArgs(cmd, args, options, &a)) return kExitUsage;
  if (a.Operands().empty()) return UsageError(cmd, "a game client id is needed");
  unsigned int id = 0;
  if (!qxcli::ParseNumber(a.Operands()[0], &id)) {
    return UsageError(cmd, a.Operands()[0] + " is not a game client id (a number, see \"qxmain games\")");
  }
  if (a.Operands().size() > 1) return UsageError(cmd, "bad argument " + a.Operands()[1]);
  ServiceRequest request = HostCommandRequest(cmd);
  request.json["game_client_id"] = id;
  const bool digest_from_stdin = a.Has("psw-md5-stdin");
  if (a.Has("args")) request.json["args"] = a.Value("args");
  if (takes_run_options) {
    std::string digest;
    if (digest_from_stdin) {
      if (!ReadDigestLine(digest)) {
        return UsageError(cmd, "--psw-md5-stdin: no digest on standard input");
      }
    } else if (const char* value = std::getenv(kDigestVariable)) {
      digest = value;
    }
    // The service needs the digest to register the run-game token: without one nothing is sent.
    if (digest.empty()) {
      return UsageError(cmd, std::string("no password digest: set the environment variable ") + kDigestVariable +
                                 ", or give it on standard input with --psw-md5-stdin");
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

QX_COMMAND(run, "run a game for the signed-in user", qxmain::RunRun, qxmain::HelpRun);
QX_COMMAND(stop, "end a game's processes", qxmain::RunStop, qxmain::HelpStop);
QX_COMMAND(update, "check a game's update now", qxmain::RunUpdate, qxmain::HelpUpdate);
QX_COMMAND(shortcuts, "make a game's shortcuts anew", qxmain::RunShortcuts, qxmain::HelpShortcuts);
QX_COMMAND(folder, "show a game's folder", qxmain::RunFolder, qxmain::HelpFolder);
