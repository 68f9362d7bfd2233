/*
 * Answers the Windows drive queries from one of two sources: the drive map folder when DrivesDir
 * names one, else the mounts listed in /proc/mounts. The list is built anew for each query, so a
 * changed map or mount shows at the next call. Roots look like "C:\" in the first case and are
 * native mount points ending in "/" in the second, and GetDriveTypeW brings its argument into the
 * same two forms before it compares.
 */
#include "winport/Drives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "winport/FileBytes.h"
#include "winport/Environment.h"
#include "winport/TextCodec.h"

namespace {

struct Drive {
  std::wstring root;  // "C:\" or a native mount point ending in "/"
  UINT type;
};

UINT KindFromWord(const std::string& w) {
  if (w == "removable") return DRIVE_REMOVABLE;
  if (w == "fixed") return DRIVE_FIXED;
  if (w == "remote" || w == "network") return DRIVE_REMOTE;
  if (w == "cdrom") return DRIVE_CDROM;
  if (w == "ramdisk") return DRIVE_RAMDISK;
  return DRIVE_UNKNOWN;
}

// The drive map: one folder (or link to one) per drive named "c:".
std::vector<Drive> MappedDrives(const std::string& dir) {
  std::vector<Drive> out;
  // The set puts the letters in order and merges "c:" with "C:" when both exist.
  std::set<char> letters;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const char* n = e->d_name;
      if (std::strlen(n) != 2 || n[1] != ':' || !std::isalpha(static_cast<unsigned char>(n[0]))) continue;
      struct stat st;
      // stat follows links, so a link to a folder counts as a drive and a dangling link is
      // skipped.
      if (stat((dir + "/" + n).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      letters.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(n[0]))));
    }
    closedir(d);
  }
  std::string types;
  // The result is not checked: without a readable types file the text stays empty and the drives
  // keep the DRIVE_FIXED set below.
  winport::fileio::ReadAll(dir + "/types", &types, 1u << 20);
  for (char l : letters) {
    UINT type = DRIVE_FIXED;
    size_t pos = 0;
    while (pos < types.size()) {
      size_t end = types.find('\n', pos);
      // A last line without a newline still counts.
      if (end == std::string::npos) end = types.size();
      std::string line = types.substr(pos, end - pos);
      pos = end + 1;
      std::string words[2];
      size_t w = 0, i = 0;
      while (i < line.size() && w < 2) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t st = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > st) words[w++] = line.substr(st, i - st);
      }
      if (w < 2) continue;
      std::string drive = words[0];
      for (auto& c : drive) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string kind = words[1];
      for (auto& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Only the first two characters are compared, so "D:" and "d:\" both name drive D. The scan
      // goes on after a match, so the last line for a drive wins.
      if (drive.size() >= 2 && drive[1] == ':' && drive[0] == std::tolower(static_cast<unsigned char>(l))) {
        type = KindFromWord(kind);
      }
    }
    out.push_back({std::wstring(1, static_cast<wchar_t>(l)) + L":\\", type});
  }
  return out;
}

std::string Unescape(const std::string& s) {  // /proc/mounts writes " " as "\040"
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
      // Skips the three digits; the loop's own increment then moves past the last of them.
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool RemovableDevice(const std::string& source) {
  if (source.compare(0, 5, "/dev/") != 0) return false;
  std::string name = source.substr(5);
  // Names in subfolders of /dev, such as /dev/mapper/x, have no entry of that form in
  // /sys/class/block and count as not removable.
  if (name.find('/') != std::string::npos) return false;
  // A partition's flag sits on its disk: /sys/class/block/sdb1/../removable.
  for (const std::string& p : {"/sys/class/block/" + name + "/removable", "/sys/class/block/" + name + "/../removable"}) {
    std::string v;
    if (winport::fileio::ReadAll(p, &v, 16) && !v.empty()) return v[0] == '1';
  }
  return false;
}

// The order of the tests decides: the file system name comes before the source, so iso9660 on a
// /dev/ device is a CD-ROM and not a fixed disk. The kFixedVirtual names matter only for sources
// outside /dev/; btrfs on a /dev/ partition is judged by its device and mount point.
UINT MountType(const std::string& source, const std::string& fs, const std::string& point) {
  static const char* kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "fuse.sshfs",
                                  "davfs", "fuse.davfs", "glusterfs", "ceph", "fuse.rclone"};
  static const char* kOptical[] = {"iso9660", "udf"};
  static const char* kFixedVirtual[] = {"overlay", "zfs", "btrfs", "fuse.mergerfs"};
  for (auto* r : kRemote) {
    if (fs == r) return DRIVE_REMOTE;
  }
  for (auto* o : kOptical) {
    if (fs == o) return DRIVE_CDROM;
  }
  if (source.compare(0, 5, "/dev/") == 0) {
    if (RemovableDevice(source) || point.compare(0, 7, "/media/") == 0 || point.compare(0, 11, "/run/media/") == 0) {
      return DRIVE_REMOVABLE;
    }
    return DRIVE_FIXED;
  }
  for (auto* f : kFixedVirtual) {
    if (fs == f) return DRIVE_FIXED;
  }
  return DRIVE_UNKNOWN;  // proc, sysfs, tmpfs, cgroup ...: not a drive
}

std::vector<Drive> MountedDrives() {
  std::vector<Drive> out;
  std::string mounts;
  winport::fileio::ReadAll("/proc/mounts", &mounts, 4u << 20);
  std::set<std::string> seen;
  size_t pos = 0;
  while (pos < mounts.size()) {
    size_t end = mounts.find('\n', pos);
    if (end == std::string::npos) end = mounts.size();
    std::string line = mounts.substr(pos, end - pos);
    pos = end + 1;
    char src[4096], point[4096], fs[256];
    // Each width is one less than its buffer, leaving room for the terminator. Splitting at blanks
    // works because blanks inside a field are escaped, which is why Unescape runs only afterwards.
    if (std::sscanf(line.c_str(), "%4095s %4095s %255s", src, point, fs) != 3) continue;
    std::string mp = Unescape(point);
    UINT type = MountType(Unescape(src), fs, mp);
    if (type == DRIVE_UNKNOWN) continue;
    // Gives the root the form GetDriveTypeW compares with: "/mnt/usb" becomes "/mnt/usb/", while
    // "/" stays as it is.
    if (mp.empty() || mp.back() != '/') mp.push_back('/');
    if (!seen.insert(mp).second) {
      for (auto& d : out) {
        if (d.root == winport::text::Utf8ToWide(mp)) d.type = type;  // the later mount hides the earlier
      }
      continue;
    }
    out.push_back({winport::text::Utf8ToWide(mp), type});
  }
  return out;
}

std::vector<Drive> Drives() {
  std::string dir = winport::env::DrivesDir();
  return dir.empty() ? MountedDrives() : MappedDrives(dir);
}

}  // namespace

DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) {
  std::wstring all;
  for (const auto& d : Drives()) {
    all += d.root;
    all.push_back(L'\0');
  }
  // Each root has its own terminator and one more ends the list: "C:\" and "D:\" take 4 + 4 + 1 =
  // 9 characters. A short or null buffer returns 9; success returns 8, without the final
  // terminator.
  DWORD need = static_cast<DWORD>(all.size() + 1);
  if (!buffer || size < need) return need;
  std::wmemcpy(buffer, all.data(), all.size());
  buffer[all.size()] = L'\0';
  return static_cast<DWORD>(all.size());
}

DWORD GetLogicalDrives() {
  std::string dir = winport::env::DrivesDir();
  // Native mounts have no letters, so without a drive map the mask is empty.
  if (dir.empty()) return 0;
  DWORD mask = 0;
  // Bit 0 stands for A, so "D:\" sets 1 << 3 = 8. MappedDrives yields upper-case letters, which
  // keeps the shift within 0 to 25.
  for (const auto& d : MappedDrives(dir)) mask |= 1u << (d.root[0] - L'A');
  return mask;
}

UINT GetDriveTypeW(LPCWSTR root) {
  if (!root || !*root) return DRIVE_NO_ROOT_DIR;
  std::wstring want = root;
  bool letter = want.size() >= 2 && want[1] == L':' && std::iswalpha(static_cast<wint_t>(want[0]));
  if (letter) {
    // Whatever follows the colon is dropped, so "d:\music" asks about "D:\". A native path must
    // instead name the mount point itself; a folder below it ends in DRIVE_NO_ROOT_DIR.
    want = std::wstring(1, static_cast<wchar_t>(std::towupper(static_cast<wint_t>(want[0])))) + L":\\";
  } else if (want.back() != L'/') {
    want.push_back(L'/');
  }
  for (const auto& d : Drives()) {
    if (d.root == want) return d.type;
  }
  return DRIVE_NO_ROOT_DIR;
}
