// Process, shell, shortcut and system helpers of the common library.
//
// Paths given in are Windows form or native (winport maps both); paths handed back are native
// except where said. Every function may be called from any thread; none throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winport/Process.h"
#include "winport/Types.h"

namespace CommonUtils {

// Starts |app| with the arguments |cmdline| in |dir| (null or empty: the current directory).
// When |app| is null or empty, |cmdline| is a whole command line whose first argument is the
// program. Arguments are split by the Windows rules and never pass through a shell. |hide|,
// |creation_flags| and |inherit| are accepted for the callers' sake and have no effect: no
// descriptor is ever inherited. Returns 0 when started, otherwise the Windows error (2, 3, 5, 8,
// 193, 267). |info|, when given, receives handles that the caller should close with CloseHandle;
// they hold no descriptor (one left open costs a few bytes), and the child is reaped either way.
DWORD RunProcess(const wchar_t* app, const wchar_t* cmdline, PROCESS_INFORMATION* info,
                 const wchar_t* dir, bool hide, unsigned int creation_flags, bool inherit);

// Ends every process whose image name equals |name| ignoring case and, when |dir| is not empty,
// whose executable lies directly in |dir|: SIGTERM, then SIGKILL after a short grace (500 ms).
// Returns the number of processes that matched and are gone afterwards (0 when none matched).
int StopProcess(const std::wstring& name, const std::wstring& dir);

// Number of running processes matching as for StopProcess. Calls within 200 ms share one walk of
// /proc, so a supervision tick that counts many names reads the process table once.
int GameRunningCount(const std::wstring& name, const std::wstring& dir);

// Whether process |pid| runs one of the programs |names| from |dir| or a folder below it. Names
// match the image name ignoring case, as in GameRunningCount, and a process of the Windows runner
// counts as the Windows program it runs. False for an empty or missing |dir|, and for a process
// whose executable cannot be read.
bool IsProcessOfProgram(DWORD pid, const std::wstring& dir, const std::vector<std::wstring>& names);

// Writes "<dir>\<name>.lnk" pointing at |target| (creating |dir| and its parents when missing) and
// returns the path of the link as "<dir>\<name>.lnk"; empty on failure.
std::wstring CreateShortCut(const std::wstring& dir, const std::wstring& name, const std::wstring& target);
// Removes "<dir>\<name>.lnk"; true when it is gone afterwards.
bool DeleteShortCut(const std::wstring& dir, const std::wstring& name);
// Copies the link |shortcut| into <0x1A>\Microsoft\Internet Explorer\Quick Launch\User Pinned\TaskBar
// (made when missing) under the same file name; true on success.
bool CreateTaskbarPin(const std::wstring& shortcut);
// Removes "<name>.lnk" from the pinned-taskbar folder (|dir| is the folder the original shortcut
// was made in; only its name part matters); true when it is gone afterwards.
bool DeleteTaskbarPin(const std::wstring& dir, const std::wstring& name);

// The folder of a shell folder id (0x00, 0x02, 0x1A, 0x23, 0x2E) as a native path; empty for others.
std::wstring GetSpecialFolder(int csidl);

// Seconds since 1970 plus the offset set with SetServerTimeOffset (the host sets it from the
// servers' time), as the 32-bit count that callers compare with the servers' end times.
unsigned int GetServerTime();
void SetServerTimeOffset(int64_t seconds);

// The hardware address of the first non-loopback interface as 12 upper-case hex digits; empty when
// there is none.
std::wstring GetMacAddr();
// The reported Windows major version (setting QX_OS_MAJOR_VERSION, 10 by default).
int GetOSMajorVersion();

// A dotted version "a.b.c[.d]" (each part a decimal 0..65535) as a*2^48 + b*2^32 + c*2^16 + d, so
// that the order of the numbers is the order of the versions. Any text that is not such a version
// (empty, a part missing or above 65535, other characters, more than four parts) gives 0. The
// number is unsigned: a major part of 32768 or more needs the top bit, and held in a signed type
// it would sort below 1.0.0.
uint64_t verstr2i64(const std::wstring& version);
uint64_t verstr2i64(const std::string& version);

// Whether this process runs with administrator rights (effective uid 0). |process| is ignored.
bool IsAdministrator(HANDLE process);
// Nothing to adjust on Linux: true.
bool AdjustProcessTokenPrivilege();
// Whether |agent_name| is a game agent's name: "su_rkgame_<decimal digits>_name_" exactly.
bool IsGameAgentName(const std::string& agent_name);
// The main client's directory (setting QX_MAIN_DIR), native.
std::wstring GetQXMainPath();

// The private-profile write of winport: a null |value| removes the key, a null |key| the section.
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file);

}  // namespace CommonUtils
