// "qxtool updatelist parse" and "qxtool updatelist fetch": an update list read as the updater
// reads it, and a game's latest-version request run through InitInfo against its update servers.
//
//   qxtool updatelist parse [--json] FILE [--current V] [--script V] [--type main|mini] [--gray]
//   qxtool updatelist fetch [--json] --gamelist FILE --id N
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameListInput.h"
#include "JsonWriter.h"
#include "Updater/UpdateInfo.h"
#include "Updater/Updater.h"
#include "frame/Events.h"
#include "frame/Singleton.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace {

const char kCommand[] = "updatelist";
// The fetch waits at most this long for the updater's event (the requests have their own limits).
constexpr uint32_t kFetchBoundMs = 120000;

// An invalid version becomes "" here instead of going through LongText, so both output forms show
// a missing version as empty text.
std::string U8(const std::wstring& w) { return winport::text::WideToUtf8(w); }
std::string VersionText(const UpdateVersion& v) { return v.IsValid() ? U8(updatever::LongText(v)) : ""; }

// The exit codes at the end are picked by hand from the shared table. If parse or fetch starts to
// return another code, its row has to be added to the list passed to PrintExitCodes.
void HelpUpdateList(FILE* out) {
  std::fprintf(out,
               "usage: qxtool updatelist parse [--json] FILE [--current V] [--script V] [--type main|mini] [--gray]\n"
               "       qxtool updatelist fetch [--json] --gamelist FILE --id N\n"
               "\n"
               "parse: reads FILE (\"-\" for standard input) as an update list for the installation type\n"
               "(default main) with the current version V and the current script version V (update list\n"
               "form, e.g. 1.0.2 or 1.0.2.5; default: the invalid value, so every record is newer), as a\n"
               "gray user with --gray. Prints ok, the taken and the skipped records, the latest, minimum and\n"
               "gray versions (long text, \"\" when invalid), gray_found, gray_silent and gray_size. A rejected\n"
               "list prints where it went wrong (byte offset, what was expected there and what was found)\n"
               "and exits 3; none of its records is printed as taken or skipped.\n"
               "\n"
               "fetch: builds the registry from the game list FILE, runs the instance initialisation of\n"
               "game N (which finds its install directory and asks its update servers for the list, with\n"
               "the addresses of its update.ini in turn) and prints the event that the updater fired (496,\n"
               "or 497 for a game at version 0.0.1) with its payload, the addresses given to the request,\n"
               "and the address and server address that produced the result. Exits 3 when the result is\n"
               "an error, 4 when the game is not in the list or not installed.\n"
               "\n");
  qxtool::PrintExitCodes(out, {qxtool::kExitOk, qxtool::kExitUnreadable, qxtool::kExitUsage, qxtool::kExitInvalid,
                               qxtool::kExitNotFound});
}

// Writes one line per record, with its members in stored order: a record with the members a = 1
// and b = 2 under the name "taken" gives "taken: a=1 b=2". An empty list prints nothing, not even
// the name.
void PrintRecordsPlain(const char* name, const ProtoValue& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    const ProtoValue& r = records.at(i);
    std::string line = std::string(name) + ":";
    for (size_t m = 0; m < r.size(); ++m) line += " " + r.memberName(m) + "=" + U8(r.at(m).string());
    std::printf("%s\n", line.c_str());
  }
}

// The subcommand word is still the first operand, so "parse FILE" counts as two and the file is
// operand 1. Every option is checked before ReadInput, so a usage error is reported without
// consuming standard input.
int RunParse(const qxtool::Args& args) {
  if (args.Operands().size() != 2) return qxtool::UsageError(kCommand, "parse takes one FILE");
  const std::string file = args.Operands()[1];
  UpdateVersion current, script;
  // Ties each option name to the variable it fills. An option that was not given leaves its
  // variable default-constructed, which is the invalid value that the help describes as older than
  // every record.
  for (auto [name, out] : {std::pair<const char*, UpdateVersion*>{"current", &current}, {"script", &script}}) {
    if (!args.Has(name)) continue;
    *out = updatever::ParseListForm(args.Value(name));
    // ParseListForm reports unreadable text only through an invalid result. Without this test a
    // mistyped version would act like an omitted option and every record would count as newer.
    if (!out->IsValid()) {
      return qxtool::UsageError(kCommand, std::string("--") + name + " needs a version, not \"" + args.Value(name) + "\"");
    }
  }
  const std::string type = args.Has("type") ? args.Value("type") : "main";
  if (type != "main" && type != "mini") return qxtool::UsageError(kCommand, "--type is main or mini");
  std::string bytes;
  if (!qxtool::ReadInput(file, &bytes)) return qxtool::kExitUnreadable;

  CUpdateInfo parsed;
  const bool ok = parsed.ParseUpdateList(type, bytes, current, script, args.Has("gray")) != 0;
  // A rejected list is not used: what was read of it before the fault is not shown either.
  CUpdateInfo none;
  // Only the printed fields switch to the empty object. The error text is still taken from the
  // parsed one, which is why both objects exist side by side.
  CUpdateInfo& info = ok ? parsed : none;
  if (args.Json()) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("ok", ok);
    w.Member("taken", info.taken());
    w.Member("skipped", info.skipped_);
    // The version text is already UTF-8, so the key and the value are written by two calls. Text
    // passed to Member is wide, as the conversion of the error text below shows.
    w.Key("latest"), w.StringUtf8(VersionText(info.GetLatestVersion()));
    w.Key("minimum"), w.StringUtf8(VersionText(info.GetMinVersion()));
    w.Key("gray"), w.StringUtf8(VersionText(info.GetGrayVersion()));
    w.Member("gray_found", info.gray_found_);
    w.Member("gray_silent", info.gray_silent_);
    w.Member("gray_size", static_cast<long long>(info.gray_size_));
    // The "error" member exists only for a rejected list, so a reader of the JSON should test "ok"
    // first.
    if (!ok) w.Member("error", winport::text::Utf8ToWide(parsed.ErrorText()));
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    std::printf("ok: %s\n", ok ? "true" : "false");
    PrintRecordsPlain("taken", info.taken());
    PrintRecordsPlain("skipped", info.skipped_);
    // The size is cast to long long so that it matches %lld whatever integer type the field has.
    std::printf("latest: %s\nminimum: %s\ngray: %s\ngray_found: %s\ngray_silent: %s\ngray_size: %lld\n",
                VersionText(info.GetLatestVersion()).c_str(), VersionText(info.GetMinVersion()).c_str(),
                VersionText(info.GetGrayVersion()).c_str(), info.gray_found_ ? "true" : "false",
                info.gray_silent_ ? "true" : "false", static_cast<long long>(info.gray_size_));
  }
  // Both output forms reach this point after their result was printed, so a rejected list yields a
  // complete report with "ok" false as well as the failure message and exit code 3.
  if (!ok) return qxtool::Fail(qxtool::kExitInvalid, (file == "-" ? "standard input" : file) + ": " + parsed.ErrorText());
  return qxtool::kExitOk;
}

// Holds what the event slots received. Event 0 means that nothing has arrived yet, and the wait in
// RunFetch tests exactly that, so an event registered there must have a nonzero number.
struct Fired {
  int event = 0;
  ProtoValue payload;
};

// Builds the registry, listens for the two result events, starts the game's initialisation and
// then runs the message loop until one event arrives or the time is up. The single operand allowed
// is the word "fetch" itself.
int RunFetch(const qxtool::Args& args) {
  if (args.Operands().size() != 1) return qxtool::UsageError(kCommand, "fetch takes no operands");
  if (args.Value("gamelist").empty()) return qxtool::UsageError(kCommand, "--gamelist FILE is required");
  const std::string& v = args.Value("id");
  unsigned id = 0;
  if (!qxcli::ParseNumber(v, &id, 1u)) return qxtool::UsageError(kCommand, "--id needs a nonzero game client id");
  std::vector<unsigned> ids;
  const int built = qxtool::BuildRegistry(args.Value("gamelist"), &ids);
  if (built != qxtool::kExitOk) return built;
  CGameInfo* game = CSingleton<CGameInfoMgr>::Instance().FindGameInfo(id);
  if (!game) return qxtool::Fail(qxtool::kExitNotFound, "game " + std::to_string(id) + " is not in the game list");

  Fired fired;
  // The slots are registered before InitInfo, so a result fired during that call is not missed:
  // the wait then finds its condition already true.
  for (int event : {EVT_UPDATE_LIST_RESULT, EVT_LATEST_VERSION_RESULT}) {
    qx_event_process_.Register(event, MakeQXSlot([&fired](int e, unsigned int, long, const ProtoValue& payload) {
                                 fired.event = e;
                                 // The payload is kept because it is printed after the slot has
                                 // returned. If more than one event arrives, the last one replaces
                                 // the earlier ones.
                                 fired.payload = payload;
                               }));
  }
  CGameCenter& center = CSingleton<CGameCenter>::Instance();
  game->InitInfo(true, 0);
  // InitInfo's result is not used here. Whether a request was started is judged by the presence of
  // an updater for this game.
  CUpdater* updater = center.FindUpdater(id);
  int code = qxtool::kExitOk;
  if (!updater) {
    // Both cases end with exit code 4, and installed_ only selects the message: the game was found
    // but no list was requested, or no installation was found. No wait is made, since no updater
    // exists that could fire the event.
    code = qxtool::Fail(qxtool::kExitNotFound, game->installed_ ? "game " + std::to_string(id) +
                                                                      " is installed but its update list was not requested"
                                                                : "game " + std::to_string(id) + " is not installed");
  } else if (!winport::MessageLoop::ForCurrentThread().RunUntil([&] { return fired.event != 0; }, kFetchBoundMs)) {
    // Neither slot was called within kFetchBoundMs, which is 120000 ms or two minutes. This shares
    // exit code 3 with a request that was answered by an error.
    code = qxtool::Fail(qxtool::kExitInvalid, "no answer from the update servers");
  } else {
    // The addresses and the log information are collected before StopUpdateGame runs below, so the
    // output does not depend on the updater still existing after it.
    std::vector<std::wstring> addresses(updater->Addresses().begin(), updater->Addresses().end());
    const ProtoValue used = updater->RequestLogInfo();
    if (args.Json()) {
      qxtool::JsonWriter w;
      w.BeginObject();
      w.Member("event", fired.event);
      w.Key("name"), w.StringUtf8(QXGameEventName(fired.event));
      w.Member("payload", fired.payload);
      w.Member("addresses", addresses);
      w.Key("url"), w.StringUtf8(used["url"].bin());
      w.Key("ip"), w.StringUtf8(used["ip"].bin());
      w.EndObject();
      std::printf("%s\n", w.str().c_str());
    } else {
      std::printf("event: %d %s\n", fired.event, QXGameEventName(fired.event));
      for (size_t i = 0; i < fired.payload.size(); ++i) {
        // The plain form leaves out the "session" member, while the JSON form prints the payload
        // whole.
        if (fired.payload.memberName(i) == "session") continue;
        std::printf("%s: %s\n", fired.payload.memberName(i).c_str(), U8(fired.payload.at(i).string()).c_str());
      }
      for (const std::wstring& a : addresses) std::printf("address: %s\n", U8(a).c_str());
      std::printf("url: %s\nip: %s\n", used["url"].bin().c_str(), used["ip"].bin().c_str());
    }
    // An error_type of 0 means success. A failed request has already been printed in full at this
    // point; with type 2 and code 404, for example, the message ends in "2:404" and the exit code
    // becomes 3.
    if (fired.payload["error_type"].integer() != 0) {
      code = qxtool::Fail(qxtool::kExitInvalid, "the update list request failed with " +
                                                    std::to_string(fired.payload["error_type"].integer()) + ":" +
                                                    std::to_string(fired.payload["error_code"].integer()));
    }
  }
  // Every path after the registration of the slots has to come through here, which is why the
  // branches above set the code instead of returning.
  center.StopUpdateGame(id, false);
  // The slots hold a reference to the local variable "fired". If they stayed registered, a later
  // event would write to it after this function had returned.
  for (int event : {EVT_UPDATE_LIST_RESULT, EVT_LATEST_VERSION_RESULT}) qx_event_process_.UnRegister(event);
  return code;
}

// One option table serves both subcommands, and the flag beside each name says whether a value
// follows it. The subcommand word is not removed from the operands, so RunParse and RunFetch
// include it in their counts.
int RunUpdateList(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  if (!args.Parse(words,
                  {{"current", true}, {"script", true}, {"type", true}, {"gray", false}, {"gamelist", true}, {"id", true}},
                  &error)) {
    return qxtool::UsageError(kCommand, error);
  }
  const std::string sub = args.Operands().empty() ? "" : args.Operands()[0];
  if (sub == "parse") return RunParse(args);
  if (sub == "fetch") return RunFetch(args);
  return qxtool::UsageError(kCommand, "the first word is parse or fetch");
}

}  // namespace

// The command word given here and the text of kCommand have to stay the same, because usage errors
// name the command through kCommand.
QX_COMMAND(updatelist, "read an update list, or fetch a game's list from its update servers", RunUpdateList,
               HelpUpdateList);
