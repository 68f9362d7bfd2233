// The Windows private-profile (INI) functions.
//
// Files are named by Windows-form paths (winport/Path.h). Reading follows the Windows rules of the
// INI text model (winport/IniDocument.h): names match without regard to case, blanks are trimmed,
// a value in matching quotes loses them, ';' starts a comment line, the first section of a name
// and the first key of a name win.
//
// Parsed files are kept in one process-wide cache keyed by native path. A cached version stays
// in use while the file is unchanged: an inotify watch on the file reports every change, and
// without one (or once a second) the file's size, modification and status-change times and
// inode are compared with the cached version's. A read of an unchanged file costs a lookup. A write re-reads the file under an advisory lock on its folder (no lock file is left),
// changes it, writes a temporary file in the same folder, syncs it and renames it over the
// original: a second process writing other keys at the same moment loses nothing, and a writer
// killed half-way leaves either the old file or the new one. A writer keeps the file's encoding
// (UTF-16LE with byte-order mark, UTF-8 with or without one, the ANSI code page); new files are
// written in the ANSI code page with CRLF line ends.
//
// Files larger than 64 MiB are not read (error 8): reads give the defaults, writes fail.
//
// Every function is safe from any thread and sets the thread's last error (GetLastError).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winport/IniDocument.h"
#include "winport/Types.h"

// Copies the value of |key| in |section| into |buffer| (|size| characters with the NUL) and
// returns the characters copied without the NUL. Missing section, key or file: |def| with its
// trailing blanks trimmed ("" for a null |def|). A value that does not fit is cut to size-1
// characters (returns size-1). A null |section| lists the section names, a null |key| the key
// names of |section|: each name NUL-ended and one more NUL at the end; a list that does not fit
// has its last name cut, ends with two NULs and returns size-2. |size| 0 or a null |buffer|
// returns 0 and writes nothing.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer, DWORD size,
                               LPCWSTR file);

// The value as an unsigned number: optional sign, decimal digits up to the first other character,
// modulo 2^32 ("-1" gives 4294967295); text without digits gives 0; a missing (or empty) value
// gives |def|.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int def, LPCWSTR file);

// The section names, in file order, as the null-section form of GetPrivateProfileStringW writes
// them; a buffer of exactly the needed size counts as too small (returns size-2). A missing file
// writes one NUL and returns 0.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file);

// Sets |key| of |section| to |value|, adding the key at the end of its section and the section at
// the end of the file when they are missing. A null |value| removes the key (true also when it
// did not exist), a null |key| the whole section. Fails (FALSE) with error 2 for a null section,
// 5 for an empty or null file name, 3 when the folder does not exist or the drive is not mapped,
// 87 when a name or value holds a line break (it would change the file's structure), and the
// error of the file system when the file cannot be written; the file is then unchanged.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);

namespace winport {
namespace profile {

// Reads and parses |file| now, by the rules and encodings of the functions above, into |out|
// (a copy of its own, so the cache is neither used nor filled). False with the last error set
// (2 missing, 3 folder missing, 5 not readable or a folder) when the file cannot be read.
bool LoadDocument(const std::wstring& file, ini::Document* out);

// The values of |keys| in |section| of |file| at one look at the file, each as
// GetPrivateProfileStringW gives it into |size| characters (cut to size-1); nullopt for a key that
// is not there (and for every key of a file that cannot be read). Sets the last error as that
// function does.
std::vector<std::optional<std::wstring>> ReadValues(const std::wstring& file, std::wstring_view section,
                                                    const std::vector<std::wstring_view>& keys, size_t size);

// One change of WriteChanges, as the arguments of WritePrivateProfileStringW: no key removes the
// whole section, no value the key.
struct Change {
  std::wstring section;
  std::optional<std::wstring> key;
  std::optional<std::wstring> value;
};
// Makes |changes| in |file| in their order, as that many WritePrivateProfileStringW calls would,
// with one reading of the file under the folder's lock and one atomic replace: a series of
// changes costs one write, and a writer killed half-way leaves the file as it was before the
// first change or after the last. Fails (false, last error set as that function sets it) with the
// file unchanged when a name or value holds a line break or the file cannot be written.
bool WriteChanges(const std::wstring& file, const std::vector<Change>& changes);

// Drops every cached file, so the next read parses from disk.
void ClearCache();
// (The test seams of the writer and the cache are in winport/ProfileTesting.h.)

}  // namespace profile
}  // namespace winport
