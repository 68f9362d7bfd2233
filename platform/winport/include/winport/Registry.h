// A read-only registry over the .reg export files of env::RegistryDir() (every *.reg file, in name
// order, merged: a later file overrides values of an earlier one; "[-key]" and "name"=- delete).
// Both the REGEDIT4 and the version 5 formats are read, in UTF-16LE (FF FE) or UTF-8 (with or
// without a byte-order mark) or the ANSI code page. The files are parsed again when one changes.
//
// HKEY_CLASSES_ROOT shows HKEY_LOCAL_MACHINE\Software\Classes, overridden by
// HKEY_CURRENT_USER\Software\Classes and by keys written under HKEY_CLASSES_ROOT itself. Key
// names match without regard to case. An opened key is a copy: later file changes do not reach it.
// String data is returned as wchar_t units (the width of WCHAR here), NUL-ended. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "winport/Types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000005u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// ERROR_FILE_NOT_FOUND for a missing key; ERROR_ACCESS_DENIED when write access is asked.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, DWORD sam, HKEY* result);
// |name_size| is the capacity in characters with the NUL; on return the length without it.
// ERROR_MORE_DATA when the name (or the data) does not fit, ERROR_NO_MORE_ITEMS past the end.
// Values are listed in the order they were first defined.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD data_size);
// |name| null or empty is the default value ("@").
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD data_size);
LSTATUS RegCloseKey(HKEY key);

namespace winport {
namespace reg {

struct Value {
  std::wstring name;  // empty for the default value
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;  // REG_SZ etc.: wchar_t units with the NUL; DWORD: 4 bytes LE
};

struct Key {
  std::vector<Value> values;  // in order of first definition
};

// Full key path in upper case ("HKEY_CURRENT_USER\SOFTWARE\X") to key.
using Tree = std::map<std::wstring, Key>;

// Parses one .reg file's bytes into |tree| (merging). Returns false when the header is not a
// registry export; malformed lines are skipped.
bool ParseRegFile(std::string_view bytes, Tree* tree);

}  // namespace reg
}  // namespace winport
