/*
 * Reads and writes Windows shortcut files and offers them through a small COM object. Parse walks
 * the header, id list, link info and strings in file order, since the place of each section
 * follows from the sizes of those before it; Build writes a layout that Parse reads back. Load and
 * Save add file access, with a separate step that turns the stored Windows target into a native
 * path. The COM object keeps one LinkData in memory: setters change only that, and files are
 * touched only by its Load and Save.
 */
#include "winport/ShellLink.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "FileErrors.h"
#include "winport/FileBytes.h"
#include "winport/Environment.h"
#include "winport/Path.h"
#include "winport/TextCodec.h"

namespace winport {
namespace shelllink {
namespace {

// The largest shortcut read; real ones are a few KiB.
constexpr size_t kMaxLinkBytes = 16u << 20;
constexpr uint32_t kHeaderSize = 0x4C;
const uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// {20D04FE0-3AEA-1069-A2D8-08002B30309D}, "This PC", as stored in a root shell item.
const uint8_t kMyComputer[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};

// Flags at offset 0x14 of the header. Most announce a section that takes no bytes at all when its
// bit is clear; kIsUnicode and kForceNoLinkInfo instead change how sections are read.
enum : uint32_t {
  kHasIdList = 0x01,
  kHasLinkInfo = 0x02,
  kHasName = 0x04,
  kHasRelativePath = 0x08,
  kHasWorkingDir = 0x10,
  kHasArguments = 0x20,
  kHasIconLocation = 0x40,
  kIsUnicode = 0x80,
  kForceNoLinkInfo = 0x100,
};

// Bounds-checked little-endian view.
class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}
  size_t size() const { return d_.size(); }
  // Subtracting instead of adding off and n avoids overflow with large values taken from a file:
  // for 10 bytes, off 8 and n 4 compare 4 with 2 and fail.
  bool Has(size_t off, size_t n) const { return off <= d_.size() && n <= d_.size() - off; }
  uint16_t U16(size_t off) const {
    // Reads out of range give 0, which the link info code takes as an absent offset.
    if (!Has(off, 2)) return 0;
    return static_cast<uint16_t>(B(off) | (B(off + 1) << 8));
  }
  uint32_t U32(size_t off) const {
    if (!Has(off, 4)) return 0;
    return static_cast<uint32_t>(B(off)) | (static_cast<uint32_t>(B(off + 1)) << 8) |
           (static_cast<uint32_t>(B(off + 2)) << 16) | (static_cast<uint32_t>(B(off + 3)) << 24);
  }
  // A NUL-ended byte string starting at |off| and ending before |end|.
  std::string_view CStr(size_t off, size_t end) const {
    if (end > d_.size()) end = d_.size();
    if (off >= end) return {};
    size_t z = off;
    while (z < end && d_[z] != '\0') ++z;
    return d_.substr(off, z - off);
  }
  // A NUL-ended UTF-16LE string (as bytes) starting at |off| and ending before |end|.
  std::string_view WStr(size_t off, size_t end) const {
    if (end > d_.size()) end = d_.size();
    if (off >= end) return {};
    // Steps by whole units from off, so two zero bytes that belong to neighbouring characters do
    // not end the string.
    size_t z = off;
    while (z + 1 < end && !(d_[z] == '\0' && d_[z + 1] == '\0')) z += 2;
    // Without a terminator, everything up to the end is taken, less an odd last byte: 5 bytes give
    // 4.
    if (z + 1 >= end) z = off + (end - off) / 2 * 2;
    return d_.substr(off, z - off);
  }
  std::string_view Sub(size_t off, size_t n) const { return Has(off, n) ? d_.substr(off, n) : std::string_view(); }

 private:
  // The cast stops bytes from 0x80 up from turning negative where char is signed.
  unsigned B(size_t i) const { return static_cast<unsigned char>(d_[i]); }
  std::string_view d_;
};

std::wstring Ansi(std::string_view s) { return text::CodePageToWide(s, 0); }

std::wstring Join(std::wstring base, const std::wstring& suffix) {
  if (suffix.empty()) return base;
  // Adds a separator only when neither side brings one: "C:\" and "a" give "C:\a".
  if (!base.empty() && base.back() != L'\\' && suffix.front() != L'\\') base.push_back(L'\\');
  return base + suffix;
}

// The long name of a file entry shell item from its 0xBEEF0004 extension block, else its short name.
bool FileEntryName(std::string_view item, std::wstring* name) {
  Reader r(item);
  // size(2) type(1) unknown(1) file size(4) time(4) attributes(2) then the primary name.
  size_t off = 14;
  if (!r.Has(off, 1)) return false;
  std::string_view primary = r.CStr(off, r.size());
  // This bit of the item type says that the primary name is UTF-16 instead of ANSI bytes.
  bool unicode_primary = (static_cast<unsigned char>(item[2]) & 0x04) != 0;
  size_t after;
  if (unicode_primary) {
    std::string_view w = r.WStr(off, r.size());
    *name = text::Utf16LeToWide(w);
    after = off + w.size() + 2;
  } else {
    *name = Ansi(primary);
    after = off + primary.size() + 1;
  }
  // The extension block starts at an even offset: the name "AB.TXT" ends with its NUL at 14 + 6 +
  // 1 = 21, so the search begins at 22.
  if (after % 2) ++after;
  // Look for the extension block; its offset is stored in the item's last two bytes as well,
  // but scanning copes with items whose tail is damaged.
  for (size_t p = after; r.Has(p, 8); p += 2) {
    // A block opens with size (2), version (2) and this signature (4). Other positions are skipped
    // two bytes at a time.
    if (r.U32(p + 4) != 0xBEEF0004u) continue;
    uint16_t ext_size = r.U16(p);
    uint16_t version = r.U16(p + 2);
    size_t end = p + ext_size;
    // A block with an impossible size is ignored and the primary name stays in use.
    if (ext_size < 8 || end > r.size()) break;
    // Newer versions place more fields before the long name, so its offset inside the block
    // depends on the version.
    size_t name_off;
    if (version >= 9) {
      name_off = 46;
    } else if (version >= 8) {
      name_off = 42;
    } else if (version >= 7) {
      name_off = 38;
    } else if (version >= 3) {
      name_off = 20;
    } else {
      break;
    }
    std::string_view w = r.WStr(p + name_off, end);
    // An offset beyond the block reads as empty, which also keeps the primary name.
    if (!w.empty()) *name = text::Utf16LeToWide(w);
    break;
  }
  return !name->empty();
}

// The target that an id list of "My Computer", a drive and file entries names; false for any
// other list (special folders, network places), which the caller then takes from the link info.
bool PathFromIdList(std::string_view list, std::wstring* out) {
  // Items follow each other, each led by a 16-bit size that includes itself, and a zero size ends
  // the list. This PC, drive "C:\" and entries "Users" and "a" give "C:\Users\a".
  Reader r(list);
  size_t off = 0;
  std::wstring path;
  int index = 0;
  while (r.Has(off, 2)) {
    uint16_t size = r.U16(off);
    if (size == 0) break;
    // At least three bytes are needed because the type is read from item[2].
    if (size < 3 || !r.Has(off, size)) return false;
    std::string_view item = list.substr(off, size);
    unsigned type = static_cast<unsigned char>(item[2]);
    if (index == 0) {
      // The 20 bytes cover the 4 before the identifier and its 16.
      if (type != 0x1F || size < 20 || std::memcmp(item.data() + 4, kMyComputer, 16) != 0) return false;
    } else if (index == 1) {
      if ((type & 0x70) != 0x20) return false;
      std::string_view drive = Reader(item).CStr(3, item.size());
      if (drive.size() < 2 || drive[1] != ':') return false;
      path = Ansi(drive);
      if (path.back() != L'\\') path.push_back(L'\\');
    } else {
      if ((type & 0x70) != 0x30) return false;
      std::wstring name;
      if (!FileEntryName(item, &name)) return false;
      if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
      path += name;
    }
    off += size;
    ++index;
  }
  // This PC alone is no target; a drive by itself is.
  if (index < 2) return false;
  *out = path;
  return true;
}

// Offsets in this block count from its start. An empty result means that neither a local path nor
// a network share could be read.
std::wstring PathFromLinkInfo(std::string_view info) {
  Reader r(info);
  uint32_t header = r.U32(4);
  uint32_t flags = r.U32(8);
  if (header < 0x1C || header > info.size()) return {};
  size_t end = info.size();
  std::wstring suffix;
  uint32_t suffix_off = r.U32(0x18);
  // The Unicode offsets exist only in headers of at least 0x24 bytes; in a shorter one this
  // position already belongs to other data.
  uint32_t suffix_w = header >= 0x24 ? r.U32(0x20) : 0;
  if (suffix_w) {
    suffix = text::Utf16LeToWide(r.WStr(suffix_w, end));
  } else if (suffix_off) {
    suffix = Ansi(r.CStr(suffix_off, end));
  }
  // Local base path. The Unicode form is preferred, with the ANSI one as fallback; if both are
  // empty, the network part below is still tried.
  if (flags & 1) {
    uint32_t base_w = header >= 0x24 ? r.U32(0x1C) : 0;
    std::wstring base;
    if (base_w) base = text::Utf16LeToWide(r.WStr(base_w, end));
    if (base.empty()) {
      uint32_t base_a = r.U32(0x10);
      if (base_a) base = Ansi(r.CStr(base_a, end));
    }
    if (!base.empty()) return Join(base, suffix);
  }
  if (flags & 2) {
    // The share's own offsets count from cnrl, hence the second Reader. Share \\SRV\DOCS and
    // suffix a.txt give \\SRV\DOCS\a.txt.
    uint32_t cnrl = r.U32(0x14);
    if (cnrl && r.Has(cnrl, 0x14)) {
      Reader c(info.substr(cnrl));
      uint32_t net = c.U32(8);
      std::wstring share;
      // A share name offset above 0x14 shows that the structure has the further Unicode offset
      // field.
      if (net > 0x14 && c.Has(0x14, 4)) share = text::Utf16LeToWide(c.WStr(c.U32(0x14), c.size()));
      if (share.empty() && net) share = Ansi(c.CStr(net, c.size()));
      if (!share.empty()) return Join(share, suffix);
    }
  }
  return {};
}

// Appends a little-endian value.
void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// Overwrites four bytes already in the string; it does not extend it.
void Set32(std::string* s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutString(std::string* s, const std::wstring& w) {
  std::string u = text::WideToUtf16Le(w);
  // The length field has 16 bits and counts UTF-16 units, so longer text is cut at 65535. "abc" is
  // written as the count 3 and six bytes, without a NUL.
  size_t units = std::min<size_t>(u.size() / 2, 0xFFFF);
  Put16(s, static_cast<uint32_t>(units));
  s->append(u, 0, units * 2);
}

// The Windows form of a target for the file: drive-map paths as "C:\...", other native paths with
// backslashes.
std::wstring WindowsForm(const std::wstring& target) {
  // Only a leading slash marks a native path; Windows paths pass through unchanged.
  if (target.empty() || target[0] != L'/') return target;
  std::wstring w = path::FromNative(text::WideToUtf8(target));
  for (auto& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

}  // namespace

// False also covers a well-formed shortcut without a usable target; the strings that could be read
// are then still in *out.
bool Parse(std::string_view bytes, LinkData* out) {
  *out = LinkData();
  Reader r(bytes);
  if (!r.Has(0, kHeaderSize) || r.U32(0) != kHeaderSize || std::memcmp(bytes.data() + 4, kLinkClsid, 16) != 0) {
    return false;
  }
  uint32_t flags = r.U32(0x14);
  out->target_is_directory = (r.U32(0x18) & 0x10) != 0;
  // The stored 32 bits are reread as signed, so negative icon indexes survive.
  out->icon_index = static_cast<int>(r.U32(0x38));
  size_t off = kHeaderSize;
  std::wstring from_ids;
  bool have_ids = false;
  if (flags & kHasIdList) {
    uint16_t n = r.U16(off);
    // A list that runs past the end is fatal, because the sections behind it cannot be located.
    if (!r.Has(off + 2, n)) return false;
    have_ids = PathFromIdList(bytes.substr(off + 2, n), &from_ids);
    off += 2 + n;
  }
  std::wstring from_info;
  if (flags & kHasLinkInfo) {
    uint32_t n = r.U32(off);
    // The size includes its own four bytes, so anything below 4 is damaged.
    if (n < 4 || !r.Has(off, n)) {
      n = 0;
    } else if (!(flags & kForceNoLinkInfo)) {
      // With kForceNoLinkInfo the block is not used for the target but must still be stepped over.
      from_info = PathFromLinkInfo(bytes.substr(off, n));
    }
    if (n == 0) {
      // From here the string loop stops at its first bounds check, yet a target from the id list
      // still counts.
      off = bytes.size();  // the strings cannot be found behind a broken link info
    } else {
      off += n;
    }
  }
  // The id list wins; link info serves when the list is absent or names something other than a
  // file on a drive.
  out->target = have_ids && !from_ids.empty() ? from_ids : from_info;
  // Both arrays follow the order of the strings in the file and must stay in step with each other
  // and with the PutString calls in Build.
  std::wstring* fields[] = {&out->description, &out->relative_path, &out->working_dir, &out->arguments,
                            &out->icon_location};
  const uint32_t bits[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
  bool unicode = (flags & kIsUnicode) != 0;
  for (int i = 0; i < 5; ++i) {
    if (!(flags & bits[i])) continue;
    if (!r.Has(off, 2)) break;
    size_t count = r.U16(off);
    // The count is in characters, so UTF-16 text takes twice as many bytes.
    size_t bytes_len = unicode ? count * 2 : count;
    // A truncated string ends the loop; the fields read before it are kept.
    if (!r.Has(off + 2, bytes_len)) break;
    std::string_view s = r.Sub(off + 2, bytes_len);
    *fields[i] = unicode ? text::Utf16LeToWide(s) : Ansi(s);
    off += 2 + bytes_len;
  }
  return !out->target.empty();
}

std::string Build(const LinkData& link) {
  std::wstring target = WindowsForm(link.target);
  // No id list is written, so Parse takes the target of such a file from the link info. Empty
  // strings get no flag and no bytes.
  uint32_t flags = kHasLinkInfo | kIsUnicode;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.relative_path.empty()) flags |= kHasRelativePath;
  if (!link.working_dir.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.icon_location.empty()) flags |= kHasIconLocation;
  std::string s;
  Put32(&s, kHeaderSize);
  s.append(reinterpret_cast<const char*>(kLinkClsid), 16);
  Put32(&s, flags);
  Put32(&s, link.target_is_directory ? 0x10 : 0x20);
  s.append(24, '\0');  // creation, access and write times
  Put32(&s, 0);        // target size
  Put32(&s, static_cast<uint32_t>(link.icon_index));
  Put32(&s, 1);  // show normal
  Put16(&s, 0);  // hot key
  // Completes the header: the fields since the start add up to kHeaderSize, 76 bytes.
  s.append(10, '\0');

  // Link info with the volume id, the whole ANSI base path and the Unicode one.
  std::string ansi = text::WideToCodePage(target, 0);
  // Both forms are cut at the first NUL, where a reader would stop, so the offsets computed from
  // their lengths match the text.
  ansi.erase(std::find(ansi.begin(), ansi.end(), '\0'), ansi.end());
  std::string wide = text::WideToUtf16Le(target);
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    if (wide[i] == '\0' && wide[i + 1] == '\0') {
      wide.resize(i);
      break;
    }
  }
  std::string info;
  // Offsets are worked out before anything is appended and must match the order below. For "C:\a"
  // with one byte per ANSI character: base_a 36 + 17 = 53, suffix_a 58, base_w 59 rounded up to
  // 60, suffix_w 60 + 8 + 2 = 70, total 72.
  const uint32_t header = 0x24;
  const uint32_t volume_size = 0x11;
  uint32_t base_a = header + volume_size;
  uint32_t suffix_a = base_a + static_cast<uint32_t>(ansi.size()) + 1;
  uint32_t base_w = suffix_a + 1;
  if (base_w % 2) ++base_w;
  uint32_t suffix_w = base_w + static_cast<uint32_t>(wide.size()) + 2;
  uint32_t total = suffix_w + 2;
  Put32(&info, total);
  Put32(&info, header);
  Put32(&info, 1);  // volume id and local base path
  // The volume id directly follows the header.
  Put32(&info, header);
  Put32(&info, base_a);
  // Zero, as there is no network share.
  Put32(&info, 0);
  Put32(&info, suffix_a);
  Put32(&info, base_w);
  Put32(&info, suffix_w);
  Put32(&info, volume_size);
  Put32(&info, 3);  // fixed drive
  Put32(&info, 0);  // serial
  // Offset of the label inside the volume id, right behind its four 32-bit fields.
  Put32(&info, 0x10);
  info.push_back('\0');  // empty label
  info += ansi;
  info.push_back('\0');
  info.push_back('\0');  // empty common path suffix
  while (info.size() < base_w) info.push_back('\0');
  info += wide;
  info.append(2, '\0');
  info.append(2, '\0');  // empty Unicode suffix
  // Writes the size actually reached, which is what Parse uses to find the strings that follow.
  Set32(&info, 0, static_cast<uint32_t>(info.size()));
  s += info;

  // Same order as the arrays in Parse; the strings carry no tag, only their position tells them
  // apart.
  if (flags & kHasName) PutString(&s, link.description);
  if (flags & kHasRelativePath) PutString(&s, link.relative_path);
  if (flags & kHasWorkingDir) PutString(&s, link.working_dir);
  if (flags & kHasArguments) PutString(&s, link.arguments);
  if (flags & kHasIconLocation) PutString(&s, link.icon_location);
  Put32(&s, 0);  // end of extra data
  return s;
}

// On failure the reason is in the last error. A bad path or failed read leaves *out empty; a file
// that Parse rejects gives ERROR_INVALID_DATA.
bool Load(const std::wstring& file, LinkData* out) {
  std::string native = path::ToNative(file);
  std::string bytes;
  if (native.empty()) {
    *out = LinkData();
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const fileio::ReadResult read = fileio::ReadRegularFile(native, kMaxLinkBytes, &bytes);
  if (!read.ok()) {
    *out = LinkData();
    SetLastError(fs::WinErrorFromRead(read));
    return false;
  }
  if (!Parse(bytes, out)) {
    SetLastError(13);  // ERROR_INVALID_DATA
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool Save(const std::wstring& file, const LinkData& link) {
  std::string native = path::ToNative(file);
  if (native.empty()) return false;
  return fileio::WriteAtomically(native, Build(link));
}

std::string TargetToNative(const std::wstring& target) {
  // One leading backslash is the form WindowsForm gives a native path outside the drive map:
  // \home\x turns back into /home/x. Drive paths and \\server paths go to ToNative as they are.
  if (target.size() >= 2 && target[0] == L'\\' && target[1] != L'\\') {
    std::string n = text::WideToUtf8(target);
    for (auto& c : n) {
      if (c == '\\') c = '/';
    }
    return path::ToNative(n);
  }
  return path::ToNative(target);
}

}  // namespace shelllink
}  // namespace winport

// ---- Minimal COM

const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

HRESULT CopyOut(const std::wstring& text, LPWSTR buf, int size) {
  if (!buf || size <= 0) return E_INVALIDARG;
  // Too long a text is cut and still returns S_OK: "abcdef" with size 4 gives "abc" and the NUL.
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size) - 1);
  std::wmemcpy(buf, text.data(), n);
  buf[n] = L'\0';
  return S_OK;
}

// One object behind two interfaces with a shared reference count. The private destructor leaves
// Release as the way to free it, so it must live on the heap.
class ShellLinkObject final : public IShellLinkW, public IPersistFile {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown goes through IShellLinkW because that base would otherwise be ambiguous, and COM
    // expects the same IUnknown pointer each time.
    if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
      *out = static_cast<IShellLinkW*>(this);
    } else if (iid == IID_IPersistFile) {
      *out = static_cast<IPersistFile*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out owns a reference that the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because the members are gone after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetPath(LPWSTR file, int size, void* /*find_data*/, DWORD /*flags*/) override {
    if (link_.target.empty()) {
      if (file && size > 0) file[0] = L'\0';
      return S_FALSE;
    }
    // Callers receive a path usable on this system; the stored text is returned only when it has
    // no native form.
    std::string native = winport::shelllink::TargetToNative(link_.target);
    return CopyOut(native.empty() ? link_.target : winport::text::Utf8ToWide(native), file, size);
  }
  HRESULT SetPath(LPCWSTR file) override { return Set(&link_.target, file); }
  HRESULT GetArguments(LPWSTR s, int n) override { return CopyOut(link_.arguments, s, n); }
  HRESULT SetArguments(LPCWSTR s) override { return Set(&link_.arguments, s); }
  HRESULT GetWorkingDirectory(LPWSTR s, int n) override { return CopyOut(link_.working_dir, s, n); }
  HRESULT SetWorkingDirectory(LPCWSTR s) override { return Set(&link_.working_dir, s); }
  HRESULT GetDescription(LPWSTR s, int n) override { return CopyOut(link_.description, s, n); }
  HRESULT SetDescription(LPCWSTR s) override { return Set(&link_.description, s); }
  HRESULT GetIconLocation(LPWSTR s, int n, int* index) override {
    if (index) *index = link_.icon_index;
    return CopyOut(link_.icon_location, s, n);
  }
  HRESULT SetIconLocation(LPCWSTR s, int index) override {
    link_.icon_index = index;
    return Set(&link_.icon_location, s);
  }

  HRESULT Load(LPCOLESTR file, DWORD /*mode*/) override {
    if (!file) return E_INVALIDARG;
    // Replaces the whole link, so values set earlier are lost even if loading fails.
    return winport::shelllink::Load(file, &link_) ? S_OK : E_FAIL;
  }
  HRESULT Save(LPCOLESTR file, BOOL /*remember*/) override {
    if (!file) return E_INVALIDARG;
    return winport::shelllink::Save(file, link_) ? S_OK : E_FAIL;
  }

 private:
  ~ShellLinkObject() = default;
  static HRESULT Set(std::wstring* field, LPCWSTR value) {
    // Null is refused and leaves the field as it was; an empty string clears it.
    if (!value) return E_INVALIDARG;
    *field = value;
    return S_OK;
  }
  // Starts at one for the creator, which CoCreateInstance gives up again.
  std::atomic<ULONG> refs_{1};
  winport::shelllink::LinkData link_;
};

}  // namespace

// There is no state to set up, so objects can be created without this call.
HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*context*/, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Aggregation into an outer object is not supported.
  if (outer) return E_INVALIDARG;
  if (clsid != CLSID_ShellLink) return CLASS_E_CLASSNOTAVAILABLE;
  auto* obj = new ShellLinkObject();  // reference counted: freed by its last Release
  HRESULT hr = static_cast<IShellLinkW*>(obj)->QueryInterface(iid, out);
  // Drops the creation reference. After a successful QueryInterface the caller holds the only one;
  // after a failed one this frees the object.
  static_cast<IShellLinkW*>(obj)->Release();
  return hr;
}
