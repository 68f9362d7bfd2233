#include "SampleGameOptions.h"

#include <cstdio>
#include <functional>

#include "BaseCore/CommandLine.h"

namespace samplegame {
namespace {

using Words = std::vector<std::string>;  // the words of the last time an option was given

struct OptionRow {
  const char* name;
  int values;  // how many values follow the option
  std::function<bool(Options&, const Words&)> apply;
};

bool Number(const std::string& text, unsigned int& out) { return qxcli::ParseNumber(text, &out); }

const std::vector<OptionRow>& Table() {
  static const std::vector<OptionRow> rows = {
      {"token", 1, [](Options& o, const Words& v) { o.token = v[0]; return !o.token.empty(); }},
      {"game-id", 1, [](Options& o, const Words& v) { return Number(v[0], o.game_id); }},
      {"svr-id", 1, [](Options& o, const Words& v) { return Number(v[0], o.svr_id); }},
      {"role-id", 1, [](Options& o, const Words& v) { return Number(v[0], o.role_id); }},
      {"uid", 1, [](Options& o, const Words& v) { return Number(v[0], o.uid); }},
      {"account", 1, [](Options& o, const Words& v) { o.account = v[0]; return true; }},
      {"across", 2,
       [](Options& o, const Words& v) { return o.across = Number(v[0], o.across_svr) && Number(v[1], o.across_role); }},
      {"run-seconds", 1, [](Options& o, const Words& v) { return Number(v[0], o.run_seconds); }},
      {"main-json", 1, [](Options& o, const Words& v) { o.main_json = v[0]; return !o.main_json.empty(); }},
      {"launch-as", 1, [](Options& o, const Words& v) { o.launch_as = v[0]; return !o.launch_as.empty(); }},
      {"agent-number", 1, [](Options& o, const Words& v) { return Number(v[0], o.agent_number) && o.agent_number > 0; }},
      {"to-main", 2,
       [](Options& o, const Words& v) {
         o.to_main_text = v[1];
         return qxcli::ParseNumber(v[0], &o.to_main_no, 0x8000u, 0xffffu);
       }},
  };
  return rows;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  std::vector<qxcli::Option> options;
  for (const OptionRow& r : Table()) options.push_back({r.name, r.values});
  qxcli::Args parsed;
  if (!parsed.Parse(args, options, &error)) return false;
  if (!parsed.Operands().empty()) {
    error = "unexpected argument " + parsed.Operands()[0];
    return false;
  }
  out.help = parsed.Has("help") || parsed.Has("h");
  out.version = parsed.Has("version");
  for (const OptionRow& r : Table()) {
    if (!parsed.Has(r.name)) continue;
    const std::vector<std::string>& all = parsed.Values(r.name);
    const Words last(all.end() - r.values, all.end());
    if (!r.apply(out, last)) {
      error = "bad value for --" + std::string(r.name) + ": " + last[0];
      return false;
    }
  }
  return true;
}

void PrintHelp() {
  std::printf(
      "usage: samplegame [options]\n"
      "\n"
      "A game that the service launched: registers its game agent \"su_rkgame_<pid>_name_\" and\n"
      "talks to the service agent \"su_im_name_\" in the agent center of QX_PLATFORM_ROOT.\n"
      "At start it asks for the login of its run-game token (0x8007). It logs in (0x8001) when the\n"
      "service asks (0x8002) and after the token answer (0x8008), with the answer's account. It\n"
      "logs out (0x8003) and ends after --run-seconds or on SIGTERM or SIGINT.\n"
      "\n"
      "options:\n"
      "  --token TOKEN        the run-game token given at launch\n"
      "  --game-id N          game id of the login (default 0)\n"
      "  --svr-id N           game server id (default 0)\n"
      "  --role-id N          role id (default 0)\n"
      "  --uid N              platform user id (default 0)\n"
      "  --account TEXT       account of a login made before the token answer\n"
      "  --across SVR ROLE    after each login, report a move to another server (0x800b)\n"
      "  --run-seconds N      log out and end after N seconds (default: run until SIGTERM)\n"
      "  --main-json TEXT     at start, before the token question, post TEXT to the service the\n"
      "                       way the main client does (0x9600): a game that poses as the main\n"
      "                       client, which the service must not believe\n"
      "  --agent-number N     register \"su_rkgame_<N>_name_\" instead of using the process id\n"
      "  --to-main N TEXT     after the first login (at start without --token), send message N\n"
      "                       (32768 to 65535) with TEXT for the main client: the service forwards\n"
      "                       it to the main client\n"
      "  --launch-as PATH     play a launcher: copy this program to PATH (a file name alone: beside\n"
      "                       this program), start the copy with the other options, print\n"
      "                       {\"event\":\"launched\"} and end; the game then runs under PATH's name\n"
      "  --help               this text\n"
      "\n"
      "Standard output: one JSON object a line, \"event\" first: registered, main_json_sent, token_sent,\n"
      "need_login, token_answer (account, has_digest, psw_type; never the digest), login, across,\n"
      "to_main_sent, msg (any other message: msg_no, sender, values), logout. Exit code 0, 1 when\n"
      "registration failed, 2 for a bad command line.\n");
}

}  // namespace samplegame
