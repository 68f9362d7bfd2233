// Mapping between the Windows-form paths the library builds and the native paths of this machine.
//
// Both "\" and "/" separate components. "C:\x\y" maps through the drive map (the folder
// env::DrivesDir(), holding one folder per drive named "c:"); without a drive map a drive-letter
// path maps to nothing and the call that needs it fails as for a missing file. In a drive path
// "." and ".." are read as Windows reads them, before the mapping: ".." of the drive's root is
// the root ("C:\..\..\x" is "C:\x"), so a drive path never leaves its drive's folder. When a
// component does not exist with its exact name, the first entry of that directory that matches it
// without regard to case is taken (game data written on Windows relies on case-insensitive names).
#pragma once

#include <memory>
#include <string>

namespace winport {
namespace path {

// The native path for |windows_path|; empty when it names a drive that is not mapped. Components
// that do not exist yet (a file about to be created) are kept as written. Any thread.
std::string ToNative(const std::wstring& windows_path);
std::string ToNative(const std::string& utf8_windows_path);
// A native path as the library shows it: a path below a mapped drive becomes "C:\...", any other
// keeps its "/" separators.
std::wstring FromNative(const std::string& native_path);

// |path| read without touching the file system: "\" as "/", empty and "." components dropped, ".."
// taking the component before it away and never climbing above the root. "/a//b/../c\d" gives
// "/a/c/d"; the root and "" give "/". The result is absolute, whatever |path| was.
std::string LexicalPath(const std::string& path);
// For a drive path ("C:\x\..\y", "c:/x"): its drive letter in lower case and the rest as
// LexicalPath reads it ("/y"), which never leaves the drive. False for any other path.
bool SplitDrivePath(const std::string& windows_path, char* drive, std::string* rest);

// While one of these lives on a thread, that thread's look-ups without regard to case list each
// directory once: a component missing with its exact name is matched against the listing the
// first such look-up of that directory took. For a short run of many look-ups in the same
// directories (one slice of an install derivation), which then sees the directories as they were
// at their first look-up; a name that exists with its exact spelling is always found, and once
// found, it is taken as found (it is not looked at again) for the scope's life. Scopes may
// nest (the outermost one keeps the listings). Not to be handed to another thread.
class ListingScope {
 public:
  ListingScope();
  ~ListingScope();
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

  struct Listings;

 private:
  std::unique_ptr<Listings> own_;  // null for a nested scope
};

}  // namespace path
}  // namespace winport
