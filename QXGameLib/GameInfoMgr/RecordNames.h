// The names of a game's catalogue record that become parts of paths or name programs. The game
// list comes from the server or a file; before a request joins one of its names into a path (the
// game's programs, its tools, its shortcuts, the forced game starter), the name must pass the
// plain-name rule of FileUtils::IsPlainName, or the whole request is refused with a log line.
//
// Host thread only, as the game instances that call it.
#pragma once

#include <string>

#include "Config/GameListReader.h"

namespace recordnames {

enum class Kind {
  kName,          // one plain name: a program, a shortcut, a folder
  kRelativePath,  // plain names joined by separators: a sub-folder or a file inside the game folder
};

// Whether |value| is empty (the key is unused) or of |kind|. Silent.
bool IsPlain(const std::wstring& value, Kind kind);

// As IsPlain; a refused value is logged (level 2, unit "GameInfoMgr") as
// "<action> refused: <key> is not a plain name gameclientid:<id> value:<value>", the value with
// its control characters shown as "?" so that it cannot break the log line. A null |action|
// checks without a line.
bool Check(const CGameListItemInfo& record, const wchar_t* action, const wchar_t* key, const std::wstring& value,
           Kind kind);

// The names that starting, stopping and counting the game's processes use: Process, RealProcess
// and every OtherRunningProcess (names), BinDir and WorkDir (relative paths; WorkDir may start
// with one "\"), and ForceGameStarterName (a name). Logs the first refused one as Check does.
bool CheckProgramNames(const CGameListItemInfo& record, const wchar_t* action);

}  // namespace recordnames
