/*
 * Turns the bytes of a game list into a filled catalogue and, for the commands that work on games,
 * into registry instances. LoadGameList decides how the bytes are taken: as held text, as a server
 * answer that ConvertAnswer converts first, or as a list file read by its path. BuildRegistry runs
 * it on the process-wide catalogue and must do so before it creates the instances, which are
 * linked to the records read. SearchWatch stands apart from this: it records what install searches
 * try during its lifetime.
 */
#include "GameListInput.h"

#include "GameSearchStrategy/GameSearchStrategy.h"

#include <cstdio>
#include <utility>

#include "Config/GameLocalInfoMgr.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Singleton.h"
#include "winport/IniDocument.h"
#include "winport/TextCodec.h"

namespace qxtool {

// After the mark is stripped, the first character that is not a blank decides: CR, LF, space, "{"
// finds position 3 and gives true, while "[" gives false. Empty or blank input finds no position
// and is tested first, so nothing is indexed.
bool LooksLikeJson(const std::string& bytes) {
  const std::string body = CGameCenter::StripByteOrderMark(bytes);
  const size_t at = body.find_first_not_of(" \t\r\n");
  return at != std::string::npos && body[at] == '{';
}

namespace {

// |text| with its control characters written as "\n", "\r", "\t" or "\xNN".
std::string Escaped(const std::string& text) {
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and pass the
  // test for control characters. As it is, UTF-8 text goes through unchanged.
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool ConvertAnswer(const std::string& name, const std::string& body, std::wstring* text,
                   std::vector<CGameCenter::RefusedListMember>* refused) {
  // Collected locally so that the members are reported even when the caller passes no list, and
  // also when the conversion as a whole fails.
  std::vector<CGameCenter::RefusedListMember> left_out;
  const bool converted = CGameCenter::ConvertGameList(CGameCenter::StripByteOrderMark(body), *text, &left_out);
  for (const CGameCenter::RefusedListMember& r : left_out) {
    std::fprintf(stderr, "qxtool: %s: member \"%s\" of [%s] left out: %s\n", name.c_str(), Escaped(r.member).c_str(),
                 Escaped(r.section).c_str(), r.reason.c_str());
  }
  if (refused) *refused = std::move(left_out);
  if (!converted) {
    Fail(kExitInvalid, name + ": not a valid server game list (bad JSON, or a root or \"extData\" that is not an object)");
    return false;
  }
  // A conversion can succeed and still produce nothing. That counts as a failure too, and the
  // answer is parsed again only to choose between the two messages.
  if (text->empty()) {
    ProtoValue root;
    const bool has_ext = ProtoValueJsonConvertor::JsonStr2ProtoValue(CGameCenter::StripByteOrderMark(body), root) &&
                         root.isObject() && root["extData"].isObject();
    Fail(kExitInvalid, name + (has_ext ? ": the \"extData\" object holds no game and no list setting: nothing to "
                                        "convert (a server game list has \"extData\": {\"games\": [...]})"
                                      : ": JSON, but not a server game list: it has no \"extData\" object (a server "
                                        "game list has \"extData\": {\"games\": [...]})"));
    return false;
  }
  return true;
}

int LoadGameList(const InputFile& input, const std::string& name, bool as_text, GameLocalInfoMgr* catalogue,
                 std::vector<unsigned>* ids, std::vector<CGameCenter::RefusedListMember>* refused) {
  if (as_text) {
    // The text is set before ReadGameList runs below, as it is for a converted answer. A plain
    // list file sets none and is read through its path.
    catalogue->SetGameListText(winport::ini::Document::FromBytes(input.bytes()).ToText());
  } else if (LooksLikeJson(input.bytes())) {
    std::wstring text;
    if (!ConvertAnswer(name, input.bytes(), &text, refused)) return kExitInvalid;
    catalogue->SetGameListText(std::move(text));
  }
  catalogue->ReadGameList(winport::text::Utf8ToWide(input.path()), false, ids);
  // A missing reader and a reader without records are treated alike, so a caller that gets kExitOk
  // can use the reader without checking it.
  if (!catalogue->Reader() || catalogue->Reader()->Records().empty()) {
    return Fail(kExitInvalid, name + ": holds no game list (no game section was read)");
  }
  return kExitOk;
}

int BuildRegistry(const std::string& file, std::vector<unsigned>* ids) {
  InputFile input;
  if (!input.Open(file)) return kExitUnreadable;
  const int loaded = LoadGameList(input, file == "-" ? "standard input" : file, false,
                                  &CSingleton<GameLocalInfoMgr>::Instance(), ids);
  if (loaded != kExitOk) return loaded;
  CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
  for (unsigned id : *ids) {
    // An id already in the registry keeps its instance, so a repeated id or a second call does not
    // create another one.
    if (registry.FindGameInfo(id)) continue;
    auto* info = new CGameInfo();
    // The id is set first because InitGameListInfo takes no argument and must learn from the
    // object which game it belongs to.
    info->game_client_id_ = id;
    info->InitGameListInfo();
    // The registry keeps the object when it accepts it. A refused one still belongs to this
    // function and is deleted.
    if (!registry.AddGameInfo(info)) delete info;
  }
  return kExitOk;
}

// The observer captures this object's address, so the object must stay in place, and the
// destructor has to remove the observer before the address becomes invalid.
SearchWatch::SearchWatch() {
  CGameInfo::SetSearchObserver([this](int row, const std::wstring& candidate, CGameInfo::PathCheck check) {
    tried_.push_back({row, candidate, check});
  });
}

SearchWatch::~SearchWatch() { CGameInfo::SetSearchObserver(nullptr); }

// Searches from the newest entry back, passing over places that found nothing and accepted
// candidates. With A rejected, B rejected and then an empty candidate, the result names B.
std::string SearchWatch::LastRejection() const {
  for (auto it = tried_.rbegin(); it != tried_.rend(); ++it) {
    if (!it->candidate.empty() && it->check != CGameInfo::PathCheck::kAccepted) {
      return winport::text::WideToUtf8(it->candidate) + ": " + CheckReason(it->check);
    }
  }
  return std::string();
}

const char* CheckReason(CGameInfo::PathCheck check) { return CGameInfo::PathCheckText(check); }

const char* PlaceName(int row) { return GameSearchStrategy::PlaceName(row); }

}  // namespace qxtool
