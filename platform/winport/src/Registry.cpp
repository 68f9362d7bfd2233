/*
 * Answers registry reads from .reg text files in the directory that env::RegistryDir names.
 * ParseRegFile turns file bytes into a Tree that maps normalized key paths to values, and
 * CurrentTree merges the files into one such tree, cached until their listing or stat data
 * changes. RegOpenKeyExW copies the values of one key into a handle object, so RegEnumValueW and
 * RegQueryValueExW work on that snapshot and take no lock on the cache. Tree lookups compare paths
 * exactly, so a path has to go through NormalizeKey first.
 */
#include "winport/Registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>

#include "winport/FileBytes.h"
#include "HandleTable.h"
#include "winport/Environment.h"
#include "winport/TextCodec.h"
#include "winport/Sync.h"

namespace winport {
namespace reg {
namespace {

std::wstring Upper(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return out;
}

// NUL and U+FEFF count as blank, so Trim also drops a stray terminator or byte order mark at
// either end of a line.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\0' || c == 0xFEFF; }

std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "HKCU\x\" -> "HKEY_CURRENT_USER\X"; empty for an unknown root.
std::wstring NormalizeKey(std::wstring_view path) {
  // Upper-casing here is what makes key lookup case-insensitive, because the tree itself compares
  // exactly.
  std::wstring p = Upper(Trim(path));
  while (!p.empty() && p.back() == L'\\') p.pop_back();
  size_t slash = p.find(L'\\');
  std::wstring root = p.substr(0, slash);
  // The rest keeps its leading backslash, so it can be appended to the full root name as it is; a
  // bare root gives an empty rest.
  std::wstring rest = slash == std::wstring::npos ? std::wstring() : p.substr(slash);
  static const struct {
    const wchar_t* shortName;
    const wchar_t* full;
  } kRoots[] = {{L"HKCR", L"HKEY_CLASSES_ROOT"}, {L"HKCU", L"HKEY_CURRENT_USER"},
                {L"HKLM", L"HKEY_LOCAL_MACHINE"}, {L"HKU", L"HKEY_USERS"},
                {L"HKCC", L"HKEY_CURRENT_CONFIG"}};
  for (const auto& r : kRoots) {
    if (root == r.shortName || root == r.full) return std::wstring(r.full) + rest;
  }
  return {};
}

std::vector<uint8_t> WideData(const std::wstring& w) {
  // The extra zeroed unit is the terminator: with a 4-byte wchar_t, "ab" becomes 12 bytes.
  std::vector<uint8_t> out((w.size() + 1) * sizeof(wchar_t), 0);
  std::memcpy(out.data(), w.data(), w.size() * sizeof(wchar_t));
  return out;
}

// Names match without regard to case. A replaced value keeps its place in the list, which is the
// order RegEnumValueW indexes, and takes the spelling of the newer name.
void SetValue(Key* key, Value v) {
  std::wstring up = Upper(v.name);
  for (auto& have : key->values) {
    if (Upper(have.name) == up) {
      have = std::move(v);
      return;
    }
  }
  key->values.push_back(std::move(v));
}

void DeleteValue(Key* key, const std::wstring& name) {
  std::wstring up = Upper(name);
  auto& vals = key->values;
  vals.erase(std::remove_if(vals.begin(), vals.end(), [&](const Value& v) { return Upper(v.name) == up; }),
             vals.end());
}

// A quoted text at |s[*i]| == '"' with \\ and \" escapes; false when it does not end.
bool ParseQuoted(std::wstring_view s, size_t* i, std::wstring* out) {
  size_t p = *i + 1;
  out->clear();
  while (p < s.size()) {
    wchar_t c = s[p];
    // The character after a backslash is taken literally, whatever it is, so an escaped quote does
    // not end the text. The caller's index moves only on success, to just past the closing quote.
    if (c == L'\\' && p + 1 < s.size()) {
      out->push_back(s[p + 1]);
      p += 2;
      continue;
    }
    if (c == L'"') {
      *i = p + 1;
      return true;
    }
    out->push_back(c);
    ++p;
  }
  return false;
}

// Separators end a byte and repeated ones add nothing, so "1,,02" gives the bytes 01 02. Empty
// input succeeds with no bytes, and a backslash left at the end of a file counts as a separator.
bool ParseHexBytes(std::wstring_view s, std::vector<uint8_t>* out) {
  out->clear();
  int nibbles = 0;
  unsigned cur = 0;
  for (wchar_t c : s) {
    unsigned v;
    if (c >= L'0' && c <= L'9') {
      v = static_cast<unsigned>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
      v = static_cast<unsigned>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'F') {
      v = static_cast<unsigned>(c - L'A' + 10);
    } else if (c == L',' || IsBlank(c) || c == L'\\') {
      if (nibbles) {
        out->push_back(static_cast<uint8_t>(cur));
        nibbles = 0;
        cur = 0;
      }
      continue;
    } else {
      return false;
    }
    if (nibbles == 2) return false;  // more than two digits in one byte
    cur = cur * 16 + v;
    ++nibbles;
  }
  // The last byte has no separator after it to push it out.
  if (nibbles) out->push_back(static_cast<uint8_t>(cur));
  return true;
}

bool ParseData(std::wstring_view data, bool unicode_file, Value* v) {
  data = Trim(data);
  if (data.empty()) return false;
  if (data[0] == L'"') {
    size_t i = 0;
    std::wstring text;
    if (!ParseQuoted(data, &i, &text)) return false;
    v->type = REG_SZ;
    v->data = WideData(text);
    return true;
  }
  // Holds upper case despite its name. Twelve characters are enough for both prefixes tested
  // below, so long hex data is not converted as a whole.
  std::wstring lower = Upper(data.substr(0, std::min<size_t>(data.size(), 12)));
  if (lower.rfind(L"DWORD:", 0) == 0) {
    std::wstring_view hex = Trim(data.substr(6));
    // Eight hex digits fill exactly 32 bits, so the sum below cannot overflow.
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t n = 0;
    for (wchar_t c : hex) {
      if (!std::iswxdigit(static_cast<wint_t>(c))) return false;
      n = n * 16 + static_cast<uint32_t>(c <= L'9' ? c - L'0' : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10));
    }
    v->type = REG_DWORD;
    // Stored low byte first whatever the host order: dword:00000010 becomes 10 00 00 00.
    v->data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24)};
    return true;
  }
  if (lower.rfind(L"HEX", 0) != 0) return false;
  size_t colon = data.find(L':');
  if (colon == std::wstring_view::npos) return false;
  DWORD type = REG_BINARY;
  // The text starts with "hex", so the colon is at index 3 or later and the length cannot wrap.
  // For "hex(7):" the colon is at 6 and the tag is "(7)"; plain "hex:" has an empty tag and stays
  // REG_BINARY.
  std::wstring_view tag = data.substr(3, colon - 3);
  if (!tag.empty()) {
    if (tag.size() < 3 || tag.front() != L'(' || tag.back() != L')') return false;
    std::wstring num(tag.substr(1, tag.size() - 2));
    wchar_t* end = nullptr;
    // The type number is hexadecimal, so "hex(b):" means type 11.
    unsigned long t = std::wcstoul(num.c_str(), &end, 16);
    if (num.empty() || *end != L'\0' || t > 0xFFFF) return false;
    type = static_cast<DWORD>(t);
  }
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(data.substr(colon + 1), &bytes)) return false;
  v->type = type;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Stored as UTF-16LE in version 5 files and in the ANSI code page in REGEDIT4 files; handed
    // out as wchar_t units like every other string.
    std::string raw(bytes.begin(), bytes.end());
    std::wstring w = unicode_file ? text::Utf16LeToWide(raw) : text::CodePageToWide(raw, 0);
    // Callers read the data as a NUL-ended text: a file that left the NUL out still gets one.
    if (w.empty() || w.back() != L'\0') w.push_back(L'\0');
    v->data.assign(w.size() * sizeof(wchar_t), 0);
    if (!w.empty()) std::memcpy(v->data.data(), w.data(), w.size() * sizeof(wchar_t));
  } else {
    v->data = std::move(bytes);
  }
  return true;
}

// The order matters: byte order marks decide first, then valid UTF-8, which includes plain ASCII.
// The code page comes last, as the fallback for bytes that fit neither.
std::wstring Decode(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return text::Utf16LeToWide(bytes.substr(2));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return text::Utf8ToWide(bytes.substr(3));
  if (text::IsValidUtf8(bytes)) return text::Utf8ToWide(bytes);
  return text::CodePageToWide(bytes, 0);
}

}  // namespace

// Applies one file on top of what the tree already holds, so later files override or delete
// entries of earlier ones. Returns false, with the tree untouched, when the first line that is
// neither blank nor a comment is not a known header. After the header, lines that cannot be parsed
// are skipped without failing the file.
bool ParseRegFile(std::string_view bytes, Tree* tree) {
  std::wstring all = Decode(bytes);
  std::wstring_view s(all);
  size_t pos = 0;
  bool header_seen = false;
  bool unicode_file = false;
  Key* current = nullptr;
  std::wstring logical;
  while (pos < s.size()) {
    // Next physical line, then glue continuation lines (a trailing "\" after hex data).
    logical.clear();
    for (;;) {
      size_t end = s.find_first_of(L"\r\n", pos);
      if (end == std::wstring_view::npos) end = s.size();
      std::wstring_view line = s.substr(pos, end - pos);
      pos = end;
      // CR, LF and CRLF each end one line.
      if (pos < s.size() && s[pos] == L'\r') ++pos;
      if (pos < s.size() && s[pos] == L'\n') ++pos;
      std::wstring_view t = logical.empty() ? Trim(line) : Trim(line);
      logical.append(t);
      // Key lines are never joined, and neither is a lone backslash or one at the end of the
      // input. Each piece is trimmed first, so "hex:01,\" followed by an indented "02" becomes
      // "hex:01,02".
      if (!logical.empty() && logical.back() == L'\\' && logical.size() > 1 && logical.front() != L'[' &&
          pos < s.size()) {
        logical.pop_back();
        continue;
      }
      break;
    }
    std::wstring_view line(logical);
    if (line.empty() || line[0] == L';') continue;
    if (!header_seen) {
      if (line == L"REGEDIT4") {
        header_seen = true;
      } else if (line == L"Windows Registry Editor Version 5.00") {
        header_seen = true;
        // Affects only how string types written as hex bytes are decoded; the encoding of the file
        // itself was settled in Decode.
        unicode_file = true;
      } else {
        return false;
      }
      continue;
    }
    if (line[0] == L'[') {
      // Searching from the end lets a key name contain "]".
      size_t close = line.rfind(L']');
      if (close == std::wstring_view::npos || close < 1) {
        current = nullptr;
        continue;
      }
      std::wstring_view name = line.substr(1, close - 1);
      bool remove = !name.empty() && name[0] == L'-';
      std::wstring key = NormalizeKey(remove ? name.substr(1) : name);
      if (key.empty()) {
        // With no current key, the values under an unknown root are dropped instead of landing in
        // the previous key.
        current = nullptr;
        continue;
      }
      if (remove) {
        tree->erase(key);
        // The trailing backslash limits the sweep to real subkeys: removing A also removes A\B but
        // leaves AB. The current key is cleared afterwards, as it may point to an erased entry.
        std::wstring prefix = key + L"\\";
        auto it = tree->lower_bound(prefix);
        while (it != tree->end() && it->first.compare(0, prefix.size(), prefix) == 0) it = tree->erase(it);
        current = nullptr;
      } else {
        // Creates the entry at once, so a section without values still makes a key that can be
        // opened.
        current = &(*tree)[key];
      }
      continue;
    }
    if (!current) continue;
    Value v;
    size_t i = 0;
    if (line[0] == L'@') {
      // The name stays empty for "@", which is how the default value is stored and looked up.
      i = 1;
    } else if (line[0] == L'"') {
      if (!ParseQuoted(line, &i, &v.name)) continue;
    } else {
      continue;
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != L'=') continue;
    std::wstring_view data = Trim(line.substr(i + 1));
    if (data == L"-") {
      DeleteValue(current, v.name);
      continue;
    }
    // Data that does not parse leaves an earlier value of the same name in place.
    if (ParseData(data, unicode_file, &v)) SetValue(current, std::move(v));
  }
  return header_seen;
}

namespace {

// The signature and the tree describe the same state and change together under the mutex. Trees
// are handed out as shared const pointers, so a reader keeps its own after the cache moves on.
struct Cache {
  winport::Mutex mu;
  std::string signature QX_GUARDED_BY(mu);
  std::shared_ptr<const Tree> tree QX_GUARDED_BY(mu);
};

Cache& cache() {
  // Never freed, so a call made during exit still finds a live mutex.
  static Cache* c = new Cache();
  return *c;
}

// The largest registry file read.
constexpr size_t kMaxRegistryFileBytes = 64u << 20;

bool EndsWithReg(const std::string& name) {
  // Requires more than four characters, so a file named just ".reg" is left out.
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".reg") == 0;
}

std::shared_ptr<const Tree> CurrentTree() {
  std::string dir = env::RegistryDir();
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (EndsWithReg(e->d_name)) files.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir gives no fixed order, and later files override earlier ones, so sorting makes the
  // merged result repeatable.
  std::sort(files.begin(), files.end());
  std::string sig = dir + "\n";
  for (const auto& f : files) {
    struct stat st;
    if (stat((dir + "/" + f).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Name, size, modification time and inode together make an edited, added, removed or replaced
    // file change the signature.
    sig += f + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_ino) + "\n";
  }
  Cache& c = cache();
  // Held through parsing, so concurrent callers wait for one rebuild. The signature was taken
  // before the files are read, so a file changed in between shows a different one on the next call
  // and is read again.
  winport::MutexLock lock(c.mu);
  if (c.tree && c.signature == sig) return c.tree;
  auto tree = std::make_shared<Tree>();
  for (const auto& f : files) {
    std::string bytes;
    // A file that is not a regular one, or is too large, is left out, as an unreadable one is.
    if (fileio::ReadRegularFile(dir + "/" + f, kMaxRegistryFileBytes, &bytes).ok()) ParseRegFile(bytes, tree.get());
  }
  c.signature = sig;
  c.tree = tree;
  return tree;
}

// The values are copied at open time, so later changes to the files do not show through an open
// handle.
class KeyObject : public handles::Object {
 public:
  std::wstring path;  // normalized full path
  Key key;
};

// A key also exists when only something below it is listed: a section for A\B makes A exist too.
bool KeyExists(const Tree& tree, const std::wstring& path) {
  if (tree.count(path)) return true;
  std::wstring prefix = path + L"\\";
  auto it = tree.lower_bound(prefix);
  return it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// An empty result means the handle is not a predefined root, which callers use to tell the two
// kinds of handle apart.
std::wstring RootName(HKEY key) {
  switch (reinterpret_cast<uintptr_t>(key)) {
    case 0x80000000u: return L"HKEY_CLASSES_ROOT";
    case 0x80000001u: return L"HKEY_CURRENT_USER";
    case 0x80000002u: return L"HKEY_LOCAL_MACHINE";
    case 0x80000003u: return L"HKEY_USERS";
    case 0x80000005u: return L"HKEY_CURRENT_CONFIG";
    default: return {};
  }
}

std::shared_ptr<KeyObject> Opened(HKEY key) { return handles::GetAs<KeyObject>(reinterpret_cast<HANDLE>(key)); }

// The values of |path|; for the classes root, the merged view. False when no such key exists.
bool Collect(const Tree& tree, const std::wstring& path, Key* out) {
  static const std::wstring kClasses = L"HKEY_CLASSES_ROOT";
  std::vector<std::wstring> sources;
  if (path.compare(0, kClasses.size(), kClasses) == 0) {
    std::wstring rest = path.substr(kClasses.size());
    // Later sources win, because SetValue replaces by name: per-user classes override machine
    // ones, and entries listed directly under the classes root override both.
    sources = {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES" + rest, L"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES" + rest,
               path};
  } else {
    sources = {path};
  }
  bool found = false;
  for (const auto& src : sources) {
    if (!KeyExists(tree, src)) continue;
    found = true;
    auto it = tree.find(src);
    // The key exists only as a parent of others, so it is found but adds no values.
    if (it == tree.end()) continue;
    for (const auto& v : it->second.values) SetValue(out, v);
  }
  return found;
}

// Sizes are in bytes. A null buffer with a size pointer asks for the needed size. With an 8-byte
// buffer for a 12-byte value, the size becomes 12, nothing is copied and ERROR_MORE_DATA is
// returned; the type is filled in even then.
LSTATUS CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (type) *type = v.type;
  if (!data_size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(v.data.size());
  if (data && *data_size < need) {
    *data_size = need;
    return ERROR_MORE_DATA;
  }
  if (data && need) std::memcpy(data, v.data.data(), need);
  *data_size = need;
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace reg
}  // namespace winport

using winport::reg::KeyObject;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD /*options*/, DWORD sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (sam & 0x000D0026u) return ERROR_ACCESS_DENIED;  // write access to a read-only registry
  std::wstring base = winport::reg::RootName(key);
  if (base.empty()) {
    auto parent = winport::reg::Opened(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    base = parent->path;
  }
  std::wstring sub = sub_key ? std::wstring(sub_key) : std::wstring();
  while (!sub.empty() && sub.front() == L'\\') sub.erase(0, 1);
  // An empty subkey opens the base key again under a new handle.
  std::wstring path = winport::reg::NormalizeKey(sub.empty() ? base : base + L"\\" + sub);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  auto tree = winport::reg::CurrentTree();
  auto obj = std::make_shared<KeyObject>();
  obj->path = path;
  // A predefined root opens even when no file mentions it, just without values.
  bool is_root = path.find(L'\\') == std::wstring::npos;
  if (!winport::reg::Collect(*tree, path, &obj->key) && !is_root) return ERROR_FILE_NOT_FOUND;
  *result = reinterpret_cast<HKEY>(winport::handles::Add(obj));
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD /*reserved*/, LPDWORD type,
                      LPBYTE data, LPDWORD data_size) {
  auto obj = winport::reg::Opened(key);
  if (!obj) return ERROR_INVALID_HANDLE;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  const auto& values = obj->key.values;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const auto& v = values[index];
  // On entry the size counts characters with the terminator, on return without it: a five-letter
  // name needs 6 and reports 5. When it is too small, the size is left unchanged.
  if (v.name.size() + 1 > *name_size) return ERROR_MORE_DATA;
  std::wmemcpy(name, v.name.data(), v.name.size());
  name[v.name.size()] = L'\0';
  *name_size = static_cast<DWORD>(v.name.size());
  return winport::reg::CopyData(v, type, data, data_size);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                         LPDWORD data_size) {
  auto obj = winport::reg::Opened(key);
  if (!obj) {
    // A predefined root is a valid handle, but it carries no snapshot to search unless it is
    // opened first.
    if (!winport::reg::RootName(key).empty()) return ERROR_FILE_NOT_FOUND;
    return ERROR_INVALID_HANDLE;
  }
  // A null name and an empty one both ask for the default value.
  std::wstring want = winport::reg::Upper(name ? name : L"");
  for (const auto& v : obj->key.values) {
    if (winport::reg::Upper(v.name) == want) return winport::reg::CopyData(v, type, data, data_size);
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined roots have no entry in the handle table, so closing one succeeds and does nothing.
  if (!winport::reg::RootName(key).empty()) return ERROR_SUCCESS;
  if (!winport::reg::Opened(key)) return ERROR_INVALID_HANDLE;
  winport::handles::Remove(reinterpret_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}
