// The keys of a game's section in the game list: one table of key, record member, kind and
// default, in the order in which the reader reads them. The reader (GameListReader.cpp), the
// JSON form of a record (`qxtool gamelist read`) and the key list of docs/gamelist-ini.md
// (`qxtool gamelist keys`) are all driven by it, so a key added here is read, shown and
// documented at once.
//
// Plain constant data: any thread.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "Config/GameListReader.h"

struct GameListKey {
  enum class Kind {
    kText,                // the value as it stands
    kInt,                 // the C runtime's integer conversion
    kUInt,                // the same conversion, kept as an unsigned 32-bit id
    kFlag,                // an integer, nonzero is true
    kInt64,               // a 64-bit integer
    kInt32Widened,        // a 32-bit integer widened with its sign
    kTextList,            // ";"-separated pieces, empty pieces left out
    kTextListWithEmpty,   // ";"-separated pieces, empty pieces kept
    kIntList,             // ";"-separated integers, empty pieces left out
    kIntSet,              // ";"-separated integers, empty and 0 pieces left out, sorted
    kJson,                // JSON text; bad text leaves what the convertor made of it
    kGate,                // text whose default is "0" in the older procedure, "" otherwise
    kInstallUrl,          // "InstallUrl2", or "InstallUrl" when that is empty
    kNewsUrls,            // "NewsUrl2" (default "about:blank"), then the pieces of "NewsUrlList"
    kLowestPc,            // one piece of "value;text[;flag]" (value and text need two pieces)
    kGameStarterName,     // text; always "gx3.exe" for game 1008
    kVersion,             // text that is dropped when it is not a version "a.b.c[.d]"
  };
  using Field = std::variant<unsigned int CGameListItemInfo::*, int CGameListItemInfo::*, bool CGameListItemInfo::*,
                             long long CGameListItemInfo::*, RecordText CGameListItemInfo::*,
                             RecordTextList CGameListItemInfo::*, std::vector<int> CGameListItemInfo::*,
                             RecordIntSet CGameListItemInfo::*, ProtoValue CGameListItemInfo::*>;

  const wchar_t* key;     // the section's key
  const char* member;     // the record's member, also its name in the JSON form
  Kind kind;
  const wchar_t* def;     // the text read when the key is absent
  bool ex_only;           // read by ReadGameListEx only (the older procedure leaves the default)
  Field field;
  int piece;              // kLowestPc: which piece (0 value, 1 text, 2 flag)
};

// Every key of a game's section, in reading order; the first three are "Id", "GameId" and "Name"
// (a section with an empty name reads no further key).
const GameListKey* GameListKeys(size_t* count);

// The rows as the Markdown table of docs/gamelist-ini.md: key, member, kind, default, procedures.
std::string GameListKeysMarkdown();
