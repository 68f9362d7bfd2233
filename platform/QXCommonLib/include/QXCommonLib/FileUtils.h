// FileUtils: file and directory helpers of the common library.
//
// Paths are Windows-form or native (winport/Path.h maps them: both separators, the drive map, the
// case-insensitive fallback per component). The text helpers (GetDirPath, GetFileName,
// FormatDirPath) only look at the text and accept both "\" and "/" as separators. Every member is
// static and safe from any thread; none throws.
#pragma once

#include <string>

class FileUtils {
 public:
  // Whether a file or folder exists at |path|.
  static bool IsPathFileExists(const std::wstring& path);
  // Whether |path| is an existing folder.
  static bool IsDirectory(const std::wstring& path);
  // Whether |path| exists and this process may read it (and, for a folder, enter and list it).
  static bool CanAccessPath(const std::wstring& path);
  // Whether files in the folder |dir| can be created and written: a probe file is created there
  // and removed, and the first |n| existing regular files of the folder (in listing order) must be
  // writable by this process; n <= 0 checks the probe only. False for a missing folder.
  static bool CanWriteDirFiles(const std::wstring& dir, int n);
  // Creates |path| and its missing parents. True when the folder exists afterwards (also when it
  // existed before); false when a file stands in the way or creation failed.
  static bool CreateDir(const std::wstring& path);
  // Creates an empty UTF-16LE text file holding only its byte-order mark (FF FE). An existing file
  // is left as it is (true). False when the folder is missing or the file cannot be made.
  static bool CreateUnicodeFile(const std::wstring& path);
  // The size in bytes; -1 for a missing path or a folder.
  static long long GetFileSize(const std::wstring& path);

  // The folder part: the text before the last separator, trailing separators of |path| ignored
  // ("C:\a\b.exe" and "C:\a\b\" give "C:\a"; "C:\a" gives "C:"; "/a" gives "/"). "" when the path
  // has no separator.
  static std::wstring GetDirPath(const std::wstring& path);
  // The last component (trailing separators ignored); with |remove_extension| the text from its
  // last '.' on is cut ("C:\a\Game.exe" gives "Game.exe", or "Game").
  static std::wstring GetFileName(const std::wstring& path, bool remove_extension);
  // Tidies a folder path built by joining texts: runs of separators become one (a leading "\\" of
  // a network path is kept), "." components are dropped, one trailing separator is removed unless
  // it is a root ("C:\", "/"). Separators keep the character written first in each run.
  static std::wstring FormatDirPath(const std::wstring& path);

  // Whether |name| is one plain name that may become one component of a path or name a program:
  // not empty, not "." or "..", not made of dots and blanks only (Windows drops trailing dots and
  // blanks, so "..." and ". ." would act as ".."), without "\" or "/", without ":" (a drive "X:",
  // or a stream), without control characters (U+0000 to U+001F, U+007F). Every name that comes
  // from outside (game list, server answers, update lists, INI files, agent messages) and becomes
  // part of a path or the name of a program to start passes this check first.
  static bool IsPlainName(const std::wstring& name);
  // Whether |path| is plain names joined by "\" or "/" ("bin\game.exe"): joined to a folder, it
  // stays inside that folder. No empty component (no leading, doubled or trailing separator), so
  // neither a root, a network path nor a drive can appear.
  static bool IsPlainRelativePath(const std::wstring& path);

  // Opens the desktop's file manager on the folder of |path| (the folder itself when |path| is
  // one) through the opener program named by the setting QX_FILE_OPENER ("xdg-open" by default,
  // looked up in PATH), started with posix_spawn and the folder as its only argument, never
  // through a shell. True when the opener was started; false when the path does not exist or the
  // program could not be started.
  static bool ShellExploreFile(const std::wstring& path);
};
