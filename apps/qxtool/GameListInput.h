// Reading a game list the way the commands over games need it, and the plain words for what the
// directory checks and the install search report. Shared by gamelist, check-path, search and scan.
#pragma once

#include <string>
#include <vector>

#include "Command.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfo.h"

class GameLocalInfoMgr;

namespace qxtool {

// Reads |input| into |catalogue| as the library reads the game list: a server answer (JSON) is
// converted first as the game center converts it, and with |as_text| the bytes are taken as the
// held game list text. Returns kExitOk, or kExitInvalid with the reason printed (|name| is what
// the message calls the input) when the input holds no game list. The members of an answer that
// the conversion left out are printed (see ConvertAnswer) and, when |refused| is given, listed.
int LoadGameList(const InputFile& input, const std::string& name, bool as_text, GameLocalInfoMgr* catalogue,
                 std::vector<unsigned>* ids, std::vector<CGameCenter::RefusedListMember>* refused = nullptr);

// Whether the bytes, after a byte-order mark and blanks, open a JSON object (a game list file
// opens with a "[" section line).
bool LooksLikeJson(const std::string& bytes);
// The game list text of a server answer; false with the reason printed when it is none. Each
// member the conversion left out is printed to standard error as
// "qxtool: NAME: member "M" of [SECTION] left out: REASON" (control characters escaped) and, when
// |refused| is given, listed there.
bool ConvertAnswer(const std::string& name, const std::string& body, std::wstring* text,
                   std::vector<CGameCenter::RefusedListMember>* refused = nullptr);

// Opens |file|, reads it into the process's catalogue and makes one registry instance per game,
// linked to its record. kExitOk, or the exit code after the reason was printed.
int BuildRegistry(const std::string& file, std::vector<unsigned>* ids);

// The candidates of the install searches run while it lives, with the outcome of their checks
// (through CGameInfo::SetSearchObserver). One at a time.
class SearchWatch {
 public:
  struct Tried {
    int row;
    std::wstring candidate;  // "" when the place found none
    CGameInfo::PathCheck check;
  };
  SearchWatch();
  ~SearchWatch();
  SearchWatch(const SearchWatch&) = delete;
  SearchWatch& operator=(const SearchWatch&) = delete;

  const std::vector<Tried>& tried() const { return tried_; }
  void Clear() { tried_.clear(); }
  // "CANDIDATE: reason" of the last candidate that was rejected, "" when none was.
  std::string LastRejection() const;

 private:
  std::vector<Tried> tried_;
};

// In plain words, which check rejected a directory ("" for an accepted one).
const char* CheckReason(CGameInfo::PathCheck check);
// The name of an install search place, 1 to 13 ("" for others).
const char* PlaceName(int row);

}  // namespace qxtool
