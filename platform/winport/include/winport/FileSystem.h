// File and directory calls of the Windows API: attributes, search, deletion, creation, moves and
// PathAppendW.
//
// Paths are Windows-form and map through winport/Path.h (both separators, the drive map, the
// case-insensitive fallback per component). Names reported back (cFileName) are the native names
// as they stand in the directory. Every call is safe from any thread and sets the last error
// (GetLastError) on failure: 2 file not found, 3 path not found, 5 access denied, 80 file exists,
// 145 directory not empty, 183 already exists, 18 no more files.
#pragma once

#include <cstdio>

#include "winport/Types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

enum : DWORD {
  ERROR_NO_MORE_FILES = 18,
  ERROR_FILE_EXISTS = 80,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_WRITE_FAULT = 29,
  ERROR_DISK_FULL = 112,
  ERROR_INVALID_NAME = 123,
  ERROR_FILENAME_EXCED_RANGE = 206,
};

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Attributes: DIRECTORY for folders, otherwise ARCHIVE (NORMAL is never reported); READONLY when
// the owner may not write; HIDDEN for names starting with '.' (other than "." and ".."). Times
// are 100 ns units since 1601 (creation time is the status change time). Symbolic links are
// followed. INVALID_FILE_ATTRIBUTES and error 2 or 3 for a missing path.
DWORD GetFileAttributesW(LPCWSTR path);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);

// Searches the folder of |pattern| for names matching its last component, where '*' is any run of
// characters and '?' one character, matched without regard to case; "*.*" matches every name.
// "." and ".." are listed first (as Windows lists them for folders other than a drive root), then
// the other entries in the directory's order. Long names are cut to MAX_PATH-1 characters.
// Returns INVALID_HANDLE_VALUE with error 2 (no match, or missing folder: 3) when nothing is found.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// FALSE with error 18 when no further entry matches.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// Removes a file (not a folder: error 5).
BOOL DeleteFileW(LPCWSTR path);
// Creates one folder; its parent must exist (error 3); error 183 when the name exists.
BOOL CreateDirectoryW(LPCWSTR path, void* security_attributes);
// Removes an empty folder (error 145 when not empty).
BOOL RemoveDirectoryW(LPCWSTR path);
// Moves or renames a file or folder. Without MOVEFILE_REPLACE_EXISTING an existing target fails
// with error 183; across file systems only with MOVEFILE_COPY_ALLOWED (files only).
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Copies a file; with |fail_if_exists| an existing target fails with error 80. The copy is written
// to a temporary file and renamed into place.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists);

// Appends |more| to |path| (a buffer of MAX_PATH characters) with one separator between them; a
// leading separator of |more| is dropped unless |more| starts with two. The result is
// canonicalised: "." and ".." components are resolved and ".." does not climb above the root
// ("C:\" or "\\server\share"). '/' counts as a separator and is kept as written. A result longer
// than MAX_PATH-1 characters returns FALSE and empties |path|; a null argument returns FALSE and
// leaves |path| as it was.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
// Canonicalises |src| into |dst| (MAX_PATH characters) by the same rules; FALSE for a result that
// does not fit (|dst| empty) or a null argument.
BOOL PathCanonicalizeW(LPWSTR dst, LPCWSTR src);
// Cuts the last component and its separator ("C:\a\b" gives "C:\a", "C:\a" gives "C:\"). TRUE
// when something was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);

// fopen over a Windows-form path; |mode| as for fopen ("wb+", "rb", ...; a "t" or "ccs=" part is
// ignored). Descriptors are not inherited by started programs. Null with errno set on failure;
// a folder, FIFO or device is refused at once with EACCES.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
