/*
 * Turns Windows-style paths into native ones that match the spelling on disk, and native paths
 * back into drive-letter form. A drive path is first cleaned up as pure text, then placed under
 * the folder of drives and walked one component at a time; other paths only get their slashes
 * turned before the same walk. The walk tries the exact name first and reads the directory only
 * when that fails. While a listing scope is alive on the thread, its listings and found paths are
 * shared by the conversions made there.
 */
#include "winport/Path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cwctype>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "winport/Environment.h"
#include "winport/TextCodec.h"

namespace winport {
namespace path {
namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// |name| for comparison without regard to case (ASCII and simple Unicode case folding).
std::wstring Folded(const std::string& name) {
  std::wstring folded = text::Utf8ToWide(name);
  // Folds one wide character at a time, so the length never changes; which non-ASCII letters fold
  // depends on the process's C locale.
  for (auto& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

// Whether the directory entry |entry| is |name| (|want|: its folded form) without regard to case.
bool SameName(const std::string& entry, const std::string& name, const std::wstring& want) {
  if (entry.size() != name.size() && entry.size() < name.size() / 4) return false;
  if (strcasecmp(entry.c_str(), name.c_str()) == 0) return true;
  return Folded(entry) == want;
}

// A directory's entries by folded name, the first entry of each folded name.
using FoldedNames = std::unordered_map<std::wstring, std::string>;

// emplace keeps the entry already stored, so when "Foo" and "foo" both exist, the one readdir
// returns first wins.
FoldedNames ListFolded(const std::string& dir) {
  FoldedNames names;
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return names;  // an unreadable folder matches nothing
  while (dirent* e = readdir(d)) names.emplace(Folded(e->d_name), e->d_name);
  closedir(d);
  return names;
}

}  // namespace

// What one scope remembers. Listings are not refreshed, so a file created after its directory was
// listed is found by its exact spelling only.
struct ListingScope::Listings {
  std::unordered_map<std::string, FoldedNames> by_dir;
  std::unordered_set<std::string> present;  // paths found with their exact spelling
};

namespace {

// Null when this thread has no scope, and lookups then go to the disk. It does not own the
// listings: the outermost scope does.
thread_local ListingScope::Listings* t_listings = nullptr;

// Finds |name| in |dir| without regard to case.
bool FindCaseInsensitive(const std::string& dir, const std::string& name, std::string* found) {
  const std::wstring want = Folded(name);
  if (t_listings) {
    auto at = t_listings->by_dir.find(dir);
    // A directory that could not be opened is stored as an empty listing too, so it is not tried
    // again within the scope.
    if (at == t_listings->by_dir.end()) at = t_listings->by_dir.emplace(dir, ListFolded(dir)).first;
    auto entry = at->second.find(want);
    if (entry == at->second.end()) return false;
    *found = entry->second;
    return true;
  }
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (SameName(entry, name, want)) {
      *found = entry;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// Whether |p| exists; in a listing scope a path once found is taken as found for the scope's life.
bool Present(const std::string& p) {
  if (!t_listings) return Exists(p);
  if (t_listings->present.count(p)) return true;
  // A miss is not remembered, so a path created later in the scope is still noticed.
  if (!Exists(p)) return false;
  t_listings->present.insert(p);
  return true;
}

// Walks the components from |base|, replacing each with its on-disk spelling. With "users/Me" on
// disk, "Users/ME" under "/d/c:" becomes "/d/c:/users/Me". From the first component with no match
// on, names are kept as given, so a path about to be created still gets a usable result.
std::string Resolve(const std::string& base, const std::string& rest_with_slashes) {
  std::string out = base;
  size_t i = 0;
  bool missing = false;  // once a component is missing, the rest cannot exist either
  while (i <= rest_with_slashes.size()) {
    size_t j = rest_with_slashes.find('/', i);
    if (j == std::string::npos) j = rest_with_slashes.size();
    std::string comp = rest_with_slashes.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string candidate = (out == "/" ? "/" : out + "/") + comp;
    // Dot components are appended without a lookup, leaving their meaning to the system.
    if (comp == "." || comp == ".." || missing || Present(candidate)) {
      out = candidate;
    } else {
      std::string found;
      if (FindCaseInsensitive(out, comp, &found)) {
        out = (out == "/" ? "/" : out + "/") + found;
      } else {
        out = candidate;
        missing = true;
      }
    }
  }
  return out;
}

}  // namespace

// Only the outermost scope on a thread creates listings; a nested one leaves own_ null and shares
// them.
ListingScope::ListingScope() {
  if (!t_listings) {
    own_ = std::make_unique<Listings>();
    t_listings = own_.get();
  }
}

ListingScope::~ListingScope() {
  // Only the owner clears the pointer, so ending a nested scope keeps the outer one's listings in
  // use. A scope must end on the thread that began it, since the pointer is per thread.
  if (own_) t_listings = nullptr;
}

// Works on text alone, without following links: "\a\.\b\..\c" gives "/a/c".
std::string LexicalPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // At the root ".." is dropped, so a drive path cannot climb out of its drive's folder.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(comp));
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? std::string("/") : out;
}

bool SplitDrivePath(const std::string& windows_path, char* drive, std::string* rest) {
  if (windows_path.size() < 2 || windows_path[1] != ':' || !std::isalpha(static_cast<unsigned char>(windows_path[0]))) {
    return false;
  }
  *drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0])));
  *rest = LexicalPath(windows_path.substr(2));
  return true;
}

std::string ToNative(const std::string& p) {
  char letter = 0;
  std::string rest;
  if (SplitDrivePath(p, &letter, &rest)) {
    std::string drives = env::DrivesDir();
    // Without a folder of drives a drive path has no native form, and the result is empty.
    if (drives.empty()) return std::string();
    return Resolve(drives + "/" + letter + ":", rest);
  }
  std::string s = p;
  for (auto& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.empty()) return s;
  if (s[0] == '/') return Resolve("/", s.substr(1));
  // |s| has at least one component here, so the result begins with "./" and substr(2) removes just
  // that.
  return Resolve(".", s) .substr(2);  // relative: resolved from the working directory, kept relative
}

std::string ToNative(const std::wstring& windows_path) {
  return ToNative(text::WideToUtf8(windows_path));
}

std::wstring FromNative(const std::string& native_path) {
  std::string drives = env::DrivesDir();
  // Comparing with the slash included keeps a sibling such as "/drives2" from matching "/drives".
  if (!drives.empty() && native_path.size() > drives.size() + 3 &&
      native_path.compare(0, drives.size() + 1, drives + "/") == 0) {
    std::string rest = native_path.substr(drives.size() + 1);  // "c:/x/y"
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
      std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
      out += ":";
      std::string tail = rest.substr(2);
      if (tail.empty()) tail = "/";
      for (auto& c : tail) {
        if (c == '/') c = '\\';
      }
      return text::Utf8ToWide(out + tail);
    }
  }
  return text::Utf8ToWide(native_path);
}

}  // namespace path
}  // namespace winport
