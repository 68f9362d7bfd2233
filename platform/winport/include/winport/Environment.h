// Where the platform's folders are on this machine: one settings source for all of winport.
//
// Each getter reads its environment variable at every call (tests change them), then falls back
// to the QX_PLATFORM_ROOT sandbox layout when that is set, then to the desktop's XDG defaults.
// Paths are native (Linux) paths without a trailing slash. Any thread.
//
//   QX_PLATFORM_ROOT              sandbox root; every folder below lies under it
//   QX_MAIN_DIR                   the main client's directory            ($ROOT/main)
//   QX_DOCUMENTS_DIR              the document folder                   ($ROOT/documents)
//   QX_FOLDER_DESKTOP             CSIDL 0x00                            ($ROOT/folders/desktop)
//   (outside a sandbox these two follow XDG_DOCUMENTS_DIR and XDG_DESKTOP_DIR, else the
//   user-dirs.dirs file of $XDG_CONFIG_HOME, else ~/Documents and ~/Desktop)
//   QX_FOLDER_PROGRAMS            CSIDL 0x02                            ($ROOT/folders/programs)
//   QX_FOLDER_APPDATA             CSIDL 0x1A                            ($ROOT/folders/appdata)
//   QX_FOLDER_COMMON_APPDATA      CSIDL 0x23                            ($ROOT/folders/common_appdata)
//   QX_FOLDER_COMMON_DOCUMENTS    CSIDL 0x2E                            ($ROOT/folders/common_documents)
//   QX_REGISTRY_DIR               folder of *.reg files                 ($ROOT/registry)
//   QX_DRIVES_DIR                 folder of drive folders "c:", "d:"    ($ROOT/drives)
//   QX_AGENT_DIR                  parent of the agent center folders    ($ROOT/agents)
//   QX_LOG_DIR                    log folder                            ($ROOT/logs)
//   QX_OS_MAJOR_VERSION           reported Windows major version        (10)
//   QX_ANSI_CODEPAGE              iconv name of the ANSI code page      (UTF-8)
//   QX_WINDOWS_RUNNER             program that runs Windows executables (unset: none)
//   QX_ELEVATOR                   program that starts the game starter with raised rights (unset)
//   WINEPREFIX                    Wine's prefix, passed through to Wine   ($HOME/.wine)
#pragma once

#include <string>

namespace winport {
namespace env {

std::string PlatformRoot();
std::string MainClientDir();
std::string DocumentsDir();
// The folder of a shell folder id (0x00, 0x02, 0x1A, 0x23, 0x2E); empty for other ids.
std::string SpecialFolderDir(int csidl);
std::string RegistryDir();
// Empty when neither QX_DRIVES_DIR nor QX_PLATFORM_ROOT is set: drives then come from /proc/mounts.
std::string DrivesDir();
// The folder of one agent center: QX_AGENT_DIR/<center>, $ROOT/agents/<center>,
// $XDG_RUNTIME_DIR/<center>, else /tmp/<center>-<uid>.
std::string AgentCenterDir(const std::string& center);
std::string LogDir();
int OSMajorVersion();
std::string AnsiCodePage();
// The program (a name looked up in PATH, or a path) that runs a Windows executable (a file
// starting with "MZ"): it gets the executable's native path, then the arguments. Empty when unset.
std::string WindowsRunner();
// The Wine prefix of the Windows programs started through Wine: WINEPREFIX (every program started
// inherits it), else Wine's own per-user default, $HOME/.wine.
std::string WinePrefix();
// The program that starts the game starter with raised rights ("pkexec"), optionally followed by
// arguments of its own (a Windows-rules command line). Empty when unset: the game starter runs as
// this user.
std::string Elevator();

// The folder of |key| ("XDG_DOCUMENTS_DIR") in the text of a user-dirs.dirs file, the desktop's
// list of localized user folders: a line KEY="$HOME/rel" or KEY="/abs" (a backslash takes the next
// character as it is; "#" starts a comment line). Empty when the key is absent or its line is not
// of that form, so the caller falls back to its default.
std::string UserDirFromText(const std::string& text, const std::string& key, const std::string& home);

// Makes every folder setting (QX_PLATFORM_ROOT, QX_*_DIR, QX_FOLDER_*) that holds a relative path
// absolute against the working folder, for a process about to change its working folder. Not
// thread-safe (it sets environment variables): call it before threads exist.
void MakeFolderSettingsAbsolute();

}  // namespace env
}  // namespace winport
