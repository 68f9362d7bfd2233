// GameSearchStrategy: where on this computer a game's directory may be found.
//
// Each function looks in one place (the launcher settings files, shortcuts, the recently run
// programs, running processes, the fixed disks' top-level folders) and returns a directory or "".
// Validating the candidate is the caller's job. Log lines name the unit "GameSearchStrategy".
//
// The game application list and the recent process map are process-wide and unlocked: fill and
// use them on the host's thread. The recent-program enumeration runs once per process life.
#pragma once

#include <string>

namespace GameSearchStrategy {

// InstallPath of the game's section in all-users application data \ "VarneLaucher.ini".
std::wstring GetAppDataGamePath(unsigned game_client_id);
// InstallPath of the game's section in all-users documents \ "VarneLauncher" \ "VarneLaucher.ini".
std::wstring GetCommonDocumentGamePath(unsigned game_client_id);

// Shortcut searches in the start-menu programs \ |folder|, on the desktop, in the quick-launch
// and in the pinned-taskbar folders.
std::wstring GetStartMenuGamePath(const std::wstring& folder, const std::wstring& exe);
std::wstring GetDesktopGamePath(const std::wstring& exe);
std::wstring GetQuickLaunchGamePath(const std::wstring& exe);
std::wstring GetTaskPinGamePath(const std::wstring& exe);
// The directory of the first shortcut in |dir| whose name contains "lnk" (case counts) and whose
// existing target is longer than |exe| and ends with it ignoring case.
std::wstring GetGamePath(const std::wstring& dir, const std::wstring& exe);

// The directory of a running process whose image name is |exe| (ignoring case).
std::wstring GetProcessGamePath(const std::wstring& exe);
// The directory above that one.
std::wstring GetUpdaterProcessGamePath(const std::wstring& exe);
// The directory of the recently run program |exe|, one level further up when |up| is non-zero.
// The first call fills the recent process map (also for a null |exe|).
std::wstring GetRecentProcessGamePath(wchar_t* exe, int up);

// The first top-level folder (below each fixed drive's root \ |folder|, or the root itself when
// |folder| is empty) that holds |exe|. Looks exactly one level deep; fixed drives only.
std::wstring GetSpecialLocation(const std::wstring& folder, const std::wstring& exe);

// The directory two levels above |path|.
std::wstring GetGrandParentPath(const std::wstring& path);

// Appends a non-empty executable name to the game application list.
void AddGameApp(const std::wstring& name);
int GetGameAppCount();

// The install search place |row| (1 to 13) in plain words ("desktop shortcut"); "" for others.
const char* PlaceName(int row);
// How a game's folder was found, in the words every table uses: "saved install path" for 0, else
// "install search, place N (PlaceName)".
std::string FoundByText(int row);


}  // namespace GameSearchStrategy
