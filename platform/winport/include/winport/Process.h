// Process snapshots, process handles and program start, over /proc, pidfds and posix_spawn.
//
// Image names are the file name of /proc/PID/exe, in the case the file has on disk; processes
// whose executable cannot be read (other users' processes, kernel threads, zombies) are left out
// of snapshots, as Windows leaves out processes that OpenProcess refuses. Module paths are native
// paths. Every function may be called from any thread.
//
// A Windows program runs as Wine's loader (an executable named wine, wine64, wine-preloader or
// wine64-preloader) or as the runner of QX_WINDOWS_RUNNER. Such a process is named, counted,
// matched by folder and stopped as the Windows program it runs, whatever form its path was given
// in: native, a drive path mapped through the drive links of the process's Wine prefix
// (WINEPREFIX, else ~/.wine: "dosdevices/c:"), or relative to its working folder. Wine's other
// processes (the prefix's wineserver) keep their own names, so stopping a game leaves them be.
//
// Handles (snapshots, processes, the thread stand-in of a started program) live in one table and
// are released with CloseHandle; a closed or unknown handle gives FALSE and ERROR_INVALID_HANDLE,
// never a crash.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "winport/Types.h"
#include "winport/Sync.h"

#define TH32CS_SNAPPROCESS 0x00000002
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000
#endif
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

typedef struct tagPROCESSENTRY32W {
  DWORD dwSize;  // set to sizeof(PROCESSENTRY32W) by the caller
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];  // the image's file name only
} PROCESSENTRY32W, *LPPROCESSENTRY32W;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;  // close with CloseHandle
  HANDLE hThread;   // a stand-in; close with CloseHandle
  DWORD dwProcessId;
  DWORD dwThreadId;  // the process id
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef void (*FARPROC)();

// A snapshot of the processes; INVALID_HANDLE_VALUE for flags without TH32CS_SNAPPROCESS.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// FALSE with ERROR_NO_MORE_FILES (18) at the end; the entry's dwSize must be at least the size.
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

// Opens a process; NULL with error 5 when its executable cannot be read (another user's process,
// a zombie), 87 when there is no such process.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit, DWORD process_id);
// The full native path of the process's main executable; the characters copied without the NUL.
// A buffer too small gets size-1 characters and a NUL (error 122); 0 on failure.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name, DWORD size);
BOOL CloseHandle(HANDLE handle);
// Sends SIGKILL (the exit code cannot be chosen on Linux).
BOOL TerminateProcess(HANDLE process, UINT exit_code);
// On a process handle: WAIT_OBJECT_0 once it ended, WAIT_TIMEOUT after |ms| of real time.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// STILL_ACTIVE while running; the exit status (or 128 + signal) of a started child once reaped.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// GetCurrentProcessId is declared in winport/Window.h.

// Run-time loading as the ported code does it for "Psapi.dll"/"GetModuleFileNameExW": the known
// stand-in libraries give a pseudo module, GetProcAddress the matching winport function.
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

namespace winport {
namespace proc {

// One process of a snapshot.
struct ProcessEntry {
  DWORD pid = 0;
  std::string exe;         // native path of the executable; of a Windows program, as Wine or the
                           // runner was given it (absolute, "." and ".." read, links not resolved)
  std::string runner;      // Wine's loader or the runner when exe is a Windows program, else empty
  std::string exe_dir;     // its directory, without a trailing slash
  std::wstring image;      // the file name of exe
  std::wstring image_key;  // image folded to lower case, for comparisons
};

class ProcessSnapshot {
 public:
  const std::vector<ProcessEntry>& entries() const { return entries_; }
  // Number of processes whose image equals |image| ignoring case and, when |dir| (Windows form or
  // native) is not empty, whose executable lies directly in that directory. The directory is
  // resolved once per snapshot and text.
  int Count(const std::wstring& image, const std::wstring& dir) const;
  std::vector<const ProcessEntry*> Find(const std::wstring& image, const std::wstring& dir) const;

  // Walks /proc now. A process of Wine's loader or the Windows runner is listed as the Windows
  // program it runs (above).
  static std::shared_ptr<const ProcessSnapshot> Take();

 private:
  // The canonical native form of |dir|; empty when it does not exist.
  std::string ResolvedDir(const std::wstring& dir) const;

  std::vector<ProcessEntry> entries_;
  mutable winport::Mutex dirs_mu_;
  mutable std::map<std::wstring, std::string> dirs_ QX_GUARDED_BY(dirs_mu_);
};

// The entry a snapshot taken now would list for process |pid| (a process of Wine's loader or the
// Windows runner as the Windows program it runs, its path resolved on the file system: links,
// names in another case). The one way winport tells which program a process is: snapshots,
// GetModuleFileNameExW and stopping agree with it. False when its executable cannot be read (no
// such process, another user's, a zombie). Any thread.
bool DescribeProcess(DWORD pid, ProcessEntry* entry);

// A snapshot shared by every caller for a short moment (200 ms on the winport clock), so that the
// many counts of one supervision tick walk /proc once. Starting or stopping a process through
// winport drops it, so a count right after a start sees the new process.
std::shared_ptr<const ProcessSnapshot> SharedSnapshot();
void InvalidateSharedSnapshot();

// Lower-case folding used for image names and directory comparisons.
std::wstring FoldCase(std::wstring_view text);

// What a file's first bytes say about it as a Windows program: no "MZ" mark (kNotWindows); an
// executable PE image (not a DLL) for x86 or x86-64, which Wine runs (kRunnable); anything else
// with the mark (kRefused: no PE header within |head|, another machine, a DLL, an object file).
// |head| is the start of the file, so a PE header beyond it counts as missing.
enum class WindowsImage { kNotWindows, kRunnable, kRefused };
WindowsImage InspectWindowsImage(std::string_view head);

// Starts |program| (a Windows-form or native path) with |args| (argv[1..]) in |directory| (empty:
// the current one) with posix_spawn, never through a shell. Descriptors other than 0, 1 and 2 are
// closed in the child. The child is reaped by winport. A Windows program (a file starting with
// "MZ") is started through the runner setting QX_WINDOWS_RUNNER (Environment.h): argv is the
// runner, the program's native path, then |args|; without a runner it fails with 2, and a file
// with the mark that InspectWindowsImage refuses (its first 64 KiB) fails with 193 before anything
// starts. The environment is this process's, so WINEPREFIX reaches Wine. Returns 0 or the Windows error that
// CreateProcessW gives: 2 file not found, 3 path not found, 5 access denied (also a directory),
// 8 out of memory, 193 not a valid program, 267 bad working directory. |info|, when given, gets
// handles the caller should close; they hold no descriptor, so one left open costs a few bytes.
DWORD Spawn(const std::wstring& program, const std::vector<std::wstring>& args,
            const std::wstring& directory, PROCESS_INFORMATION* info);

// The process that the last successful Spawn of the calling thread started (ShellExecuteW and
// the common library's RunProcess start through Spawn), as a process handle the caller closes with
// CloseHandle: WaitForSingleObject and GetExitCodeProcess tell when it ended and with which
// status. Null when this thread started nothing since the last call. For callers of a start that
// hands back no handle (the shell's "open") that still need to see what they started end.
HANDLE TakeLastSpawnedProcess();

// Whether Spawn could start |program|: 0, or the error Spawn would return for it before starting
// anything (2, 3, 5; for a Windows program, those of the runner). Any thread.
DWORD CheckStartable(const std::wstring& program);

// The program a setting names (the Windows runner, the elevator): a bare name is looked for in
// PATH only, never in the current directory, so that a file planted in the working directory
// cannot stand in for it; any other name as it is. Any thread.
std::string SearchSettingProgram(const std::string& name);

// Ends the processes matching like ProcessSnapshot::Count: SIGTERM, then SIGKILL to those still
// alive after |grace_ms| of real time. Returns how many matched and are gone afterwards.
int StopMatching(const std::wstring& image, const std::wstring& dir, unsigned grace_ms);

}  // namespace proc
}  // namespace winport
