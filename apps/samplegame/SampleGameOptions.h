// The command line of samplegame, parsed into one record. A new option is a field here and a
// row of the option table in SampleGameOptions.cpp.
#pragma once

#include <string>
#include <vector>

namespace samplegame {

struct Options {
  std::string token;           // --token: the run-game token to ask about (none: ask nothing)
  unsigned int game_id = 0;    // --game-id
  unsigned int svr_id = 0;     // --svr-id
  unsigned int role_id = 0;    // --role-id
  unsigned int uid = 0;        // --uid
  std::string account;         // --account: used when asked to log in before the token answer
  bool across = false;         // --across SVR ROLE: report a move after each login
  unsigned int across_svr = 0;
  unsigned int across_role = 0;
  unsigned int run_seconds = 0;  // --run-seconds: log out and end after this long (0: until SIGTERM)
  std::string main_json;  // --main-json TEXT: post TEXT in the main client's form (0x9600) at start
  std::string launch_as;  // --launch-as PATH: start a copy of this program as PATH and end at once
  unsigned int agent_number = 0;  // --agent-number N: the agent "su_rkgame_<N>_name_" (0: the pid)
  unsigned int to_main_no = 0;    // --to-main N TEXT: a message N with TEXT for the main client
  std::string to_main_text;
  bool help = false;
  bool version = false;
};

// False with a message in |error| for an unknown option or a bad value.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
void PrintHelp();

}  // namespace samplegame
