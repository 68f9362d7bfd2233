// Shell links (.lnk files): a reader and a writer of the format subset the platform uses, and the
// minimal COM surface (IShellLinkW, IPersistFile, CoCreateInstance) that ported code calls.
//
// The reader takes the target from the id list when there is one, otherwise from the link info
// (the Unicode local base path when present, else the ANSI one, then the common path suffix).
// Every length and offset is checked against the data: damaged input gives false or a partial
// result, never a read out of bounds. The writer writes no id list (readers then take the link
// info), a link info with the whole ANSI and the Unicode local base path, and the strings in
// Unicode. Any thread; objects are not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "winport/Types.h"

namespace winport {
namespace shelllink {

struct LinkData {
  std::wstring target;  // Windows form as stored ("C:\Games\x.exe") or a native path
  std::wstring description;
  std::wstring relative_path;
  std::wstring working_dir;
  std::wstring arguments;
  std::wstring icon_location;
  int icon_index = 0;
  bool target_is_directory = false;
};

// Parses the bytes of a .lnk file. False when it is not a shell link or the target cannot be
// read; fields that lie past the end are left empty.
bool Parse(std::string_view bytes, LinkData* out);
// The bytes of a .lnk file for |link|. The target is written in Windows form: a native absolute
// path "/a/b" becomes a path below the drive map when it lies there ("C:\a\b"), otherwise it is
// kept with backslashes ("\a\b" is read back as "/a/b").
std::string Build(const LinkData& link);

// Reads or writes a file (|path| Windows form or native). Save writes atomically. Load reads only
// a regular file of at most 16 MiB (a FIFO or device is refused at once, never waited on) and
// sets the last error: 2 or 3 missing, 5 not a file, 223 too large, 13 not a shell link.
bool Load(const std::wstring& path, LinkData* out);
bool Save(const std::wstring& path, const LinkData& link);

// The native form of a target read from a link ("C:\x" through the drive map, "\a\b" as "/a/b").
std::string TargetToNative(const std::wstring& target);

}  // namespace shelllink
}  // namespace winport

// ---- Minimal COM --------------------------------------------------------------------------

typedef LONG HRESULT;
typedef const WCHAR* LPCOLESTR;
#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define CLSCTX_INPROC_SERVER 0x1
#define STGM_READ 0x00000000
#define STGM_WRITE 0x00000001
#define STGM_READWRITE 0x00000002
#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

extern const CLSID CLSID_ShellLink;  // 00021401-0000-0000-C000-000000000046
extern const IID IID_IUnknown;
extern const IID IID_IShellLinkW;
extern const IID IID_IPersistFile;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The members of IShellLinkW that the platform uses. |find_data| of GetPath is not filled.
struct IShellLinkW : IUnknown {
  virtual HRESULT GetPath(LPWSTR file, int size, void* find_data, DWORD flags) = 0;
  virtual HRESULT SetPath(LPCWSTR file) = 0;
  virtual HRESULT GetArguments(LPWSTR args, int size) = 0;
  virtual HRESULT SetArguments(LPCWSTR args) = 0;
  virtual HRESULT GetWorkingDirectory(LPWSTR dir, int size) = 0;
  virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
  virtual HRESULT GetDescription(LPWSTR text, int size) = 0;
  virtual HRESULT SetDescription(LPCWSTR text) = 0;
  virtual HRESULT GetIconLocation(LPWSTR path, int size, int* index) = 0;
  virtual HRESULT SetIconLocation(LPCWSTR path, int index) = 0;

 protected:
  ~IShellLinkW() = default;
};

struct IPersistFile : IUnknown {
  virtual HRESULT Load(LPCOLESTR file, DWORD mode) = 0;
  virtual HRESULT Save(LPCOLESTR file, BOOL remember) = 0;

 protected:
  ~IPersistFile() = default;
};

// COM needs no set-up here; these only keep the calls of ported code balanced.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Only CLSID_ShellLink is known; the object answers IShellLinkW, IPersistFile and IUnknown.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
