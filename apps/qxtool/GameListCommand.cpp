// "qxtool gamelist": what a server game list turns into, through the library's own code.
//
//   qxtool gamelist convert [FILE]                 server answer (FILE or standard input) to game list text
//   qxtool gamelist read [--older | --text] FILE   the records of a game list as JSON
//   qxtool gamelist keys                           every key of a game section, as a Markdown table
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Command.h"
#include "GameListInput.h"
#include "Config/GameListKeys.h"
#include "Config/GameListReader.h"
#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "JsonWriter.h"
#include "winport/IniDocument.h"
#include "winport/TextCodec.h"

namespace {

// The input holds no game list.
constexpr int kExitInvalidAnswer = qxtool::kExitInvalid;

void HelpGameList(FILE* out) {
  std::fprintf(out,
               "usage: qxtool gamelist convert [FILE]\n"
               "       qxtool gamelist read [--older | --text] FILE\n"
               "       qxtool gamelist keys\n"
               "\n"
               "convert  reads a server game list answer (raw bytes) from FILE, or standard input when\n"
               "         FILE is missing or \"-\", converts it as the game center does and prints the game\n"
               "         list text (UTF-8) exactly as it is handed to the catalogue; with --json as\n"
               "         {\"text\": \"...\", \"refused\": [...]}.\n"
               "read     reads FILE through the catalogue and prints one JSON object:\n"
               "         {\"ids\": [...], \"games\": [{...}, ...], \"public\": {...}, \"refused\": [...]}\n"
               "         A server game list answer (JSON) is converted first, as the game center does.\n"
               "\n"
               "A member of an answer whose line would change the text's structure (a line break in\n"
               "its name or text, a name that starts a section or holds \"=\") is left out of the\n"
               "text; each is named on standard error and in \"refused\" ({\"section\", \"member\",\n"
               "\"reason\"}), and the other members and games are kept.\n"
               "         --text   FILE is taken as the held game list text (the server's converted list)\n"
               "         --older  FILE is read through the older profile-function procedure\n"
               "keys     prints every key of a game section (key, record member, kind, default, which\n"
               "         procedures read it) as a Markdown table, the one in docs/gamelist-ini.md\n"
               "\n"
               "Input that holds no game list (no game section, or JSON that is not a server game list)\n"
               "is rejected with exit code 3.\n\n");
  // Only these rows are listed because no path of this command returns kExitNotFound or
  // kExitWriteFailed.
  qxtool::PrintExitCodes(out, {0, 1, 2, 3});
}

int Usage(const std::string& message) { return qxtool::UsageError("gamelist", message); }

// "refused": the members of a server answer that the conversion left out.
void WriteRefused(qxtool::JsonWriter& w, const std::vector<CGameCenter::RefusedListMember>& refused) {
  // The caller must have an object open in the writer. The array is written even when nothing was
  // refused, so the key is present in every result that calls this.
  w.Key("refused");
  w.BeginArray();
  for (const CGameCenter::RefusedListMember& r : refused) {
    w.BeginObject();
    w.Key("section");
    w.StringUtf8(r.section);
    w.Key("member");
    w.StringUtf8(r.member);
    w.Key("reason");
    w.StringUtf8(r.reason);
    w.EndObject();
  }
  w.EndArray();
}

// The operands arrive without the subcommand word, so an empty list means that no FILE was given
// and standard input is read. Members left out are reported by ConvertAnswer in both output forms;
// the JSON form lists them in its object as well.
int Convert(const std::vector<std::string>& operands, bool json) {
  if (operands.size() > 1) return Usage("convert takes at most one FILE");
  const std::string file = operands.empty() ? "-" : operands[0];
  std::string body;
  if (!qxtool::ReadInput(file, &body)) return qxtool::kExitUnreadable;
  std::wstring text;
  std::vector<CGameCenter::RefusedListMember> refused;
  if (!qxtool::ConvertAnswer(file == "-" ? "standard input" : file, body, &text, &refused)) return kExitInvalidAnswer;
  if (json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("text", text);
    WriteRefused(w, refused);
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
    return qxtool::kExitOk;
  }
  const std::string utf8 = winport::text::WideToUtf8(text);
  // Written by length and with no newline added, so the output is exactly the converted text and a
  // zero byte in it would not cut it short. The JSON form above does end with a newline.
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  return qxtool::kExitOk;
}

// Every member of the record, in the order of the key table.
void WriteGame(qxtool::JsonWriter& w, const CGameListItemInfo& r) {
  // The key table drives the output: each row gives the JSON name and a pointer to the record
  // member. A key added to the table therefore appears here without a change, as long as
  // JsonWriter::Member accepts the type of its value.
  size_t count = 0;
  const GameListKey* keys = GameListKeys(&count);
  w.BeginObject();
  for (size_t i = 0; i < count; ++i) {
    // The rows point to members of different types, so the pointer is held in a variant. The visit
    // calls the lambda with the actual pointer type, and the branch for that type is chosen at
    // compile time.
    std::visit(
        [&](auto member) {
          using Value = std::decay_t<decltype(r.*member)>;
          if constexpr (std::is_same_v<Value, RecordText> || std::is_same_v<Value, RecordTextList>) {
            // The two record text types are passed on through wide(), while values of other types
            // go to the writer unchanged.
            w.Member(keys[i].member, (r.*member).wide());
          } else {
            w.Member(keys[i].member, r.*member);
          }
        },
        keys[i].field);
  }
  w.EndObject();
}

// Unlike WriteGame, this list is kept by hand, so a field added to CGameListPublicInfo is printed
// only after a line is added here. The JSON names repeat the member names exactly, including the
// trailing underscore of game_version_ip_list_.
void WritePublic(qxtool::JsonWriter& w, const CGameListPublicInfo& p) {
  w.BeginObject();
  w.Member("net_type", p.net_type);
  w.Member("qx_download_enabled", p.qx_download_enabled);
  w.Member("game_pack_ip_list", p.game_pack_ip_list);
  w.Member("game_version_ip_list_", p.game_version_ip_list_);
  w.Member("version_ip_list_by_ip", p.version_ip_list_by_ip);
  w.Member("pack_ip_list_by_ip", p.pack_ip_list_by_ip);
  w.Member("DNSIp", p.DNSIp);
  w.Member("DNSHost", p.DNSHost);
  w.Member("EnableSmallAccountGames", p.EnableSmallAccountGames);
  w.Member("ForceCommendGame", p.ForceCommendGame);
  w.Member("GameShowedOnOtherGames", p.GameShowedOnOtherGames);
  w.Member("CanShowGameList", p.CanShowGameList);
  w.Member("Version", p.Version);
  w.Member("CommonHostToIp", p.CommonHostToIp);
  w.Member("QXServiceConfig", p.QXServiceConfig);
  w.EndObject();
}

// Reads the list by one of two routes and prints both in the same form. With --older the
// profile-function procedure fills a reader of its own; otherwise LoadGameList fills a catalogue
// and its reader is used.
int Read(const qxtool::Args& args, const std::vector<std::string>& operands) {
  const bool older = args.Has("older");
  const bool as_text = args.Has("text");
  if (operands.empty()) return Usage("read needs a FILE");
  if (operands.size() > 1) return Usage("read takes one FILE");
  // The two options cannot be combined: the older procedure is given only a path, while --text
  // works on the bytes as held text in the catalogue.
  if (older && as_text) return Usage("--older and --text exclude each other");
  const std::string& file = operands[0];
  const std::string name = file == "-" ? "standard input" : file;

  // This object has to live until the list has been read. For standard input the path names a
  // temporary file that is removed when the object goes.
  qxtool::InputFile input;
  if (!input.Open(file)) return qxtool::kExitUnreadable;
  const std::wstring path = winport::text::Utf8ToWide(input.path());

  std::vector<unsigned int> ids;
  std::vector<CGameCenter::RefusedListMember> refused;
  // Both possible owners of the reader are declared outside the branches, because the pointer
  // below refers into one of them until the last record is written.
  GameLocalInfoMgr catalogue;
  CGameListReader older_reader;
  const CGameListReader* reader = nullptr;
  if (older) {
    // This route does not convert a server answer and never fills the refused list, so "refused"
    // is printed as an empty array.
    CGameListReader::ReadGameListOlder(path, &ids, &older_reader);
    reader = &older_reader;
  } else {
    const int loaded = qxtool::LoadGameList(input, name, as_text, &catalogue, &ids, &refused);
    if (loaded != qxtool::kExitOk) return loaded;
    // The pointer cannot be null here, since LoadGameList returns kExitOk only after it has found
    // a reader with at least one record.
    reader = catalogue.Reader();
  }
  // LoadGameList has already made this test on its own route. Here it covers the older procedure,
  // which would otherwise print an object without games and report success.
  if (reader->Records().empty()) {
    return qxtool::Fail(kExitInvalidAnswer, name + ": holds no game list (no game section was read)");
  }

  qxtool::JsonWriter w;
  w.BeginObject();
  w.Key("ids");
  w.BeginArray();
  // The ids come from the list filled during reading and the games from the reader's records, so
  // the two arrays are produced independently of each other.
  for (unsigned int id : ids) w.UInt(id);
  w.EndArray();
  w.Key("games");
  w.BeginArray();
  for (const CGameListItemInfo* r : reader->Records()) WriteGame(w, *r);
  w.EndArray();
  w.Key("public");
  WritePublic(w, reader->PublicInfo());
  WriteRefused(w, refused);
  w.EndObject();
  std::fwrite(w.str().data(), 1, w.str().size(), stdout);
  std::fputc('\n', stdout);
  return qxtool::kExitOk;
}

int RunGameList(const std::vector<std::string>& words) {
  qxtool::Args args;
  std::string error;
  // Only the options of "read" are named here, because Args::Parse adds --json by itself.
  if (!args.Parse(words, {{"older", false}, {"text", false}}, &error)) return Usage(error);
  const std::vector<std::string>& operands = args.Operands();
  if (operands.empty()) return Usage("missing subcommand (convert, read or keys)");
  // The subcommand word is dropped, so Convert and Read count only their own operands. The test
  // for an empty list has to come first, because begin() + 1 is not valid on an empty vector.
  const std::vector<std::string> rest(operands.begin() + 1, operands.end());
  if (operands[0] == "convert") {
    // An option of another subcommand is refused instead of being ignored, so the user learns that
    // it had no effect.
    if (args.Has("older") || args.Has("text")) return Usage("--older and --text belong to read");
    return Convert(rest, args.Json());
  }
  if (operands[0] == "read") return Read(args, rest);
  if (operands[0] == "keys") {
    if (args.Has("older") || args.Has("text")) return Usage("--older and --text belong to read");
    if (!rest.empty()) return Usage("keys takes no argument");
    const std::string table = GameListKeysMarkdown();
    std::fwrite(table.data(), 1, table.size(), stdout);
    return qxtool::kExitOk;
  }
  return Usage("unknown subcommand " + operands[0]);
}

}  // namespace

QX_COMMAND(gamelist, "convert a server game list, read a game list as JSON, list its keys", RunGameList, HelpGameList);
