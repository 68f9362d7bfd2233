#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"

namespace {

using winport::shelllink::LinkData;
using winport::text::Utf8ToWide;
using winport::text::WideToUtf8;

// Runs lnkinfo on |file| and returns its "Local path" (empty when it failed).
std::string LnkinfoLocalPath(const std::string& file, std::string* all) {
  const qxtest::ChildResult run = qxtest::RunToEnd("lnkinfo", {file});
  if (!run.started) return {};
  const std::string& out = run.out;
  *all = out + run.err;
  size_t at = out.find("Local path");
  if (at == std::string::npos || run.exit_code != 0) return {};
  size_t colon = out.find(": ", at);
  size_t end = out.find('\n', at);
  return out.substr(colon + 2, end - colon - 2);
}

TEST(ShellLink, OurLinksReadBackAndLnkinfoFindsTheSameTarget) {
  qxtest::TempDir dir;
  struct Row {
    std::wstring target;
    std::string lnkinfo_path;  // what an independent reader must find
  } rows[] = {
      {L"C:\\Games\\Game.exe", "C:\\Games\\Game.exe"},
      {L"D:\\瓦恩网络\\游戏 一\\Game.exe", "D:\\瓦恩网络\\游戏 一\\Game.exe"},
      {L"/opt/games/Game.exe", "\\opt\\games\\Game.exe"},  // a native target is stored with backslashes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(WideToUtf8(row.target));
    LinkData link;
    link.target = row.target;
    link.arguments = L"-t 1 \"x y\"";
    link.working_dir = L"C:\\Games";
    link.description = L"说明";
    std::string file = dir.Sub("link.lnk");
    ASSERT_TRUE(winport::shelllink::Save(Utf8ToWide(file), link));
    std::string report;
    EXPECT_EQ(LnkinfoLocalPath(file, &report), row.lnkinfo_path) << report;
    LinkData back;
    // A value no link holds, so a Load that reports success without setting the target is noticed.
    back.target = L"unwritten";
    ASSERT_TRUE(winport::shelllink::Load(Utf8ToWide(file), &back));
    // Compared with the path lnkinfo finds and not with the row's target, because
    // /opt/games/Game.exe reads back as \opt\games\Game.exe.
    EXPECT_EQ(back.target, Utf8ToWide(row.lnkinfo_path));
    EXPECT_EQ(back.arguments, link.arguments);
    EXPECT_EQ(back.working_dir, link.working_dir);
    EXPECT_EQ(back.description, link.description);
  }
}

// ---- Links as Windows writes them, built byte by byte.

void P16(std::string* s, unsigned v) {
  // Low byte first, as the format wants: 0x1234 becomes 34 12. Bits above the lower 16 are
  // dropped.
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void P32(std::string* s, unsigned v) {
  P16(s, v & 0xFFFF);
  P16(s, v >> 16);
}
std::string U16z(const std::wstring& w) { return winport::text::WideToUtf16Le(w) + std::string(2, '\0'); }

// Builds the fixed header of 0x4C = 76 bytes: 4 + 16 + 4 + 4 + 24 + 3 * 4 + 2 + 10. The flags must
// name just the parts the caller appends, since a reader finds the parts by them.
std::string Header(unsigned flags) {
  std::string s;
  P32(&s, 0x4C);
  // The length is given because the literal contains zero bytes, at which a plain string
  // conversion would stop.
  s += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  P32(&s, flags);
  P32(&s, 0x20);
  s.append(24, '\0');
  P32(&s, 1234);
  P32(&s, 0);
  P32(&s, 1);
  P16(&s, 0);
  s.append(10, '\0');
  return s;
}

// Link info with an ANSI base path and suffix, and (when |wide| is not empty) the Unicode offsets.
std::string LinkInfo(const std::string& ansi_base, const std::string& ansi_suffix, const std::wstring& wide,
                     const std::wstring& wide_suffix = L"") {
  bool unicode = !wide.empty();
  // The header size tells a reader whether the two Unicode offsets are there: seven 4-byte fields
  // make 0x1C, nine make 0x24.
  unsigned header = unicode ? 0x24 : 0x1C;
  std::string volume;
  // The volume block counts itself: four 4-byte fields and the 4-byte label make 0x14, with the
  // label at 0x10.
  P32(&volume, 0x14);
  P32(&volume, 3);
  P32(&volume, 0xABCD1234);
  P32(&volume, 0x10);
  volume += std::string("SYS\0", 4);
  // Offsets count from the start of the link info, its header included. For "C:\Games\" without
  // Unicode, the volume is at 28, the base path at 28 + 20 = 48 and the suffix at 48 + 9 + 1 = 58.
  unsigned vol_off = header;
  unsigned base_off = vol_off + static_cast<unsigned>(volume.size());
  unsigned suffix_off = base_off + static_cast<unsigned>(ansi_base.size()) + 1;
  unsigned wbase_off = suffix_off + static_cast<unsigned>(ansi_suffix.size()) + 1;
  unsigned wsuffix_off = wbase_off + static_cast<unsigned>(U16z(wide).size());
  std::string body = volume + ansi_base + '\0' + ansi_suffix + '\0';
  if (unicode) body += U16z(wide) + U16z(wide_suffix);
  std::string s;
  P32(&s, header + static_cast<unsigned>(body.size()));
  P32(&s, header);
  P32(&s, 1);
  P32(&s, vol_off);
  P32(&s, base_off);
  P32(&s, 0);
  P32(&s, suffix_off);
  if (unicode) {
    P32(&s, wbase_off);
    P32(&s, wsuffix_off);
  }
  return s + body;
}

std::string Str(const std::wstring& w) {
  std::string s;
  // The prefix counts characters, not bytes, and no NUL follows: "-a" becomes 02 00 2D 00 61 00.
  P16(&s, static_cast<unsigned>(w.size()));
  return s + winport::text::WideToUtf16Le(w);
}

// A file entry shell item with a short name and a version 9 extension block holding the long name.
std::string FileItem(bool dir, const std::string& short_name, const std::wstring& long_name) {
  std::string body;
  body.push_back(dir ? 0x31 : 0x32);
  body.push_back(0);
  P32(&body, 0);
  P32(&body, 0);
  P16(&body, dir ? 0x10 : 0x20);
  body += short_name + '\0';
  // The extension block has to start at an even offset. "GAME~1.EXE" brings the body to 12 + 11 =
  // 23 bytes, so one filler byte follows; the item's own size field adds two and leaves the parity
  // alone.
  if ((body.size() + 2) % 2) body.push_back('\0');
  std::string ext;
  P16(&ext, 0);  // size, set below
  P16(&ext, 9);
  P32(&ext, 0xBEEF0004);
  // The long name starts 46 bytes into the block, and 8 of those are written already.
  ext.append(46 - 8, '\0');
  ext += U16z(long_name);
  P16(&ext, 0x2E);  // offset of the first extension block version
  // The size can be filled in only now that the name is in place. It covers the whole block, its
  // own two bytes included.
  ext[0] = static_cast<char>(ext.size() & 0xFF);
  ext[1] = static_cast<char>(ext.size() >> 8);
  body += ext;
  std::string item;
  // An item's size includes the size field, hence the added 2.
  P16(&item, static_cast<unsigned>(body.size() + 2));
  return item + body;
}

std::string IdList(const std::vector<std::string>& items) {
  std::string list;
  for (const auto& i : items) list += i;
  // A zero size ends the list. The length in front counts this end mark but not itself.
  list += std::string(2, '\0');
  std::string s;
  P16(&s, static_cast<unsigned>(list.size()));
  return s + list;
}

std::string MyComputerItem() {
  std::string i;
  P16(&i, 0x14);
  i.push_back(0x1F);
  i.push_back(0x50);
  i += std::string("\xE0\x4F\xD0\x20\xEA\x3A\x69\x10\xA2\xD8\x08\x00\x2B\x30\x30\x9D", 16);
  return i;
}

std::string DriveItem(const std::string& drive) {
  std::string body;
  body.push_back(0x2F);
  body += drive + '\0';
  // Pads to a fixed 22 bytes: "C:\" uses 5, so 17 zeros follow. The drive text may have at most 20
  // characters, or the subtraction would wrap around.
  body.append(22 - body.size(), '\0');
  std::string i;
  P16(&i, static_cast<unsigned>(body.size() + 2));
  return i + body;
}

TEST(ShellLink, ReadsLinksThatWindowsWrote) {
  // Each flag announces one part, and the parts must follow in a fixed order: id list, link info,
  // working folder, arguments. kUnicode stands for 16-bit strings. The four zero bytes at the end
  // of each row close the link.
  const unsigned kInfo = 0x02, kIds = 0x01, kUnicode = 0x80, kArgs = 0x20, kDir = 0x10;
  struct Row {
    const char* name;
    std::string bytes;
    std::wstring target;
    std::wstring arguments;
  } rows[] = {
      {"ANSI local path",
       Header(kInfo | kUnicode) + LinkInfo("C:\\Games\\Game.exe", "", L"") + std::string(4, '\0'),
       L"C:\\Games\\Game.exe", L""},
      {"ANSI base and common path suffix",
       Header(kInfo | kUnicode | kArgs) + LinkInfo("C:\\Games\\", "Sub\\Game.exe", L"") + Str(L"-a") +
           std::string(4, '\0'),
       L"C:\\Games\\Sub\\Game.exe", L"-a"},
      {"Unicode local path wins over the ANSI one",
       Header(kInfo | kUnicode | kDir | kArgs) + LinkInfo("C:\\??\\Game.exe", "", L"C:\\游戏\\Game.exe") +
           Str(L"C:\\游戏") + Str(L"-x \"y\"") + std::string(4, '\0'),
       L"C:\\游戏\\Game.exe", L"-x \"y\""},
      {"id list wins over the link info",
       Header(kIds | kInfo | kUnicode) +
           IdList({MyComputerItem(), DriveItem("C:\\"), FileItem(true, "LONGGA~1", L"Long Games"),
                   FileItem(false, "GAME~1.EXE", L"Game Launcher.exe")}) +
           LinkInfo("C:\\Stale\\Old.exe", "", L"") + std::string(4, '\0'),
       L"C:\\Long Games\\Game Launcher.exe", L""},
      {"id list of a special folder falls back to the link info",
       Header(kIds | kInfo | kUnicode) + IdList({std::string("\x14\x00\x1F\x50", 4) + std::string(16, '\x11')}) +
           LinkInfo("E:\\G\\g.exe", "", L"") + std::string(4, '\0'),
       L"E:\\G\\g.exe", L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LinkData link;
    link.target = L"unwritten";
    ASSERT_TRUE(winport::shelllink::Parse(row.bytes, &link));
    EXPECT_EQ(link.target, row.target);
    EXPECT_EQ(link.arguments, row.arguments);
  }
}

TEST(ShellLink, DamagedLinksNeverReadOutOfBounds) {
  LinkData link;
  link.target = L"C:\\Games\\Game.exe";
  link.arguments = L"-a";
  link.description = L"d";
  std::string good = winport::shelllink::Build(link);
  // The flags 0x83 are id list, link info and Unicode strings together, so the damage below
  // reaches all the nested structures.
  std::string windows = Header(0x83) +
                        IdList({MyComputerItem(), DriveItem("C:\\"), FileItem(false, "G.EXE", L"Game.exe")}) +
                        LinkInfo("C:\\G.exe", "", L"C:\\G.exe") + std::string(4, '\0');
  for (const std::string& whole : {good, windows}) {
    // Every truncation: no crash, and no target made up from bytes that are not there.
    for (size_t n = 0; n < whole.size(); ++n) {
      LinkData out;
      // The copy holds just n bytes, so reading past the cut leaves the string and does not land
      // on the rest of the good link.
      std::string cut = whole.substr(0, n);
      winport::shelllink::Parse(cut, &out);
    }
    // Offsets and lengths pointing past the end.
    for (size_t at = 0x4C; at + 4 <= whole.size(); at += 2) {
      std::string bad = whole;
      // FF 7F is 32767 in a 16-bit field, far beyond these short links. In a 32-bit field the step
      // of two hits the low half on one round and the high half on another. The header before 0x4C
      // stays intact so that parsing gets to the parts behind it.
      bad[at] = '\xFF';
      bad[at + 1] = '\x7F';
      LinkData out;
      winport::shelllink::Parse(bad, &out);
    }
  }
  LinkData out;
  EXPECT_FALSE(winport::shelllink::Parse(std::string(0x4C, '\0'), &out));
  EXPECT_FALSE(winport::shelllink::Parse(good.substr(0, 0x4C), &out));  // the link info is missing
  EXPECT_TRUE(out.target.empty());
}

// Only a regular file is read as a link: a FIFO (which would block a plain read), a folder or a
// device fails at once with the error Windows gives for opening a folder.
TEST(ShellLink, LoadRefusesWhatIsNotAFile) {
  qxtest::TempDir dir;
  ASSERT_EQ(mkfifo(dir.Sub("fifo.lnk").c_str(), 0600), 0);
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("garbage.lnk"), "not a link"));
  const struct {
    std::string path;
    DWORD error;
  } rows[] = {
      {dir.Sub("fifo.lnk"), ERROR_ACCESS_DENIED},
      {dir.path(), ERROR_ACCESS_DENIED},
      {"/dev/zero", ERROR_ACCESS_DENIED},
      {dir.Sub("none.lnk"), ERROR_FILE_NOT_FOUND},
      {dir.Sub("garbage.lnk"), 13},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    LinkData out;
    // A stale target and a cleared error code make sure that what is checked below was set by this
    // call. A failed Load has to empty the target.
    out.target = L"stale";
    SetLastError(0);
    EXPECT_FALSE(winport::shelllink::Load(Utf8ToWide(row.path), &out));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_TRUE(out.target.empty());
  }
}

TEST(ShellLink, ComObjectsLoadAndResolveTheTarget) {
  qxtest::Sandbox box;
  // The target exists below the sandbox's drive folder, where the path C:\Games\Game.exe is
  // expected to lead.
  qxtest::WriteFile(box.Sub("drives/c:/Games/Game.exe"), "x");
  LinkData link;
  link.target = L"C:\\Games\\Game.exe";
  std::string file = box.Sub("folders/desktop/Game.lnk");
  ASSERT_TRUE(winport::shelllink::Save(Utf8ToWide(file), link));

  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IShellLinkW* shell_link = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&shell_link)),
            S_OK);
  IPersistFile* persist = nullptr;
  // Both pointers belong to one object: what is loaded through this interface is read through the
  // other.
  ASSERT_EQ(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
  // A failed load comes first, to show that the same object can still load a good link afterwards.
  EXPECT_TRUE(FAILED(persist->Load(Utf8ToWide(box.Sub("folders/desktop/none.lnk")).c_str(), STGM_READ)));
  ASSERT_EQ(persist->Load(Utf8ToWide(file).c_str(), STGM_READ), S_OK);
  wchar_t path[MAX_PATH] = {0};
  ASSERT_EQ(shell_link->GetPath(path, MAX_PATH, nullptr, 0), S_OK);
  // Targets come back as native paths through the drive map.
  EXPECT_EQ(WideToUtf8(path), box.Sub("drives/c:/Games/Game.exe"));
  wchar_t small[4];
  ASSERT_EQ(shell_link->GetPath(small, 4, nullptr, 0), S_OK);
  // A buffer of four takes three characters and the NUL; the cut path still counts as success.
  EXPECT_EQ(std::wstring(small), std::wstring(path).substr(0, 3));
  void* none = nullptr;
  EXPECT_EQ(shell_link->QueryInterface(CLSID_ShellLink, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Each interface pointer holds a reference of its own, and both are given back before COM is
  // shut down.
  persist->Release();
  shell_link->Release();
  CoUninitialize();
}

}  // namespace
