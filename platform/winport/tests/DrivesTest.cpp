/*
 * Checks the drive calls against two sources of drives: a sandbox folder whose entries stand for
 * drives and, with both environment variables unset, the mounts of the running system. DriveList
 * is the shared reader: it turns the double-terminated string list into a vector, which the tests
 * compare with drive types and the bit mask.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "winport/Drives.h"
#include "winport/TextCodec.h"

namespace {

std::vector<std::wstring> DriveList() {
  DWORD need = GetLogicalDriveStringsW(0, nullptr);
  std::vector<wchar_t> buf(need + 1, L'#');
  DWORD n = GetLogicalDriveStringsW(need, buf.data());
  EXPECT_EQ(n + 1, need);
  std::vector<std::wstring> out;
  for (const wchar_t* p = buf.data(); *p; p += wcslen(p) + 1) out.emplace_back(p);
  return out;
}

TEST(Drives, DriveMapWithTypes) {
  qxtest::Sandbox box;
  qxtest::MakeDirs(box.Sub("drives/d:"));
  qxtest::MakeDirs(box.Sub("drives/E:"));
  qxtest::MakeDirs(box.Sub("drives/notadrive"));
  qxtest::WriteFile(box.Sub("drives/f:"), "a file is no drive");
  qxtest::WriteFile(box.Sub("drives/types"), "d: removable\n  e:\tremote  \nbogus line\nz: cdrom\n");

  std::vector<std::wstring> want = {L"C:\\", L"D:\\", L"E:\\"};
  EXPECT_EQ(DriveList(), want);
  wchar_t small[12];
  for (auto& c : small) c = L'#';
  EXPECT_EQ(GetLogicalDriveStringsW(12, small), 13u);  // too small: the size needed, nothing written
  EXPECT_EQ(small[0], L'#');
  // Bit 0 is A, so C, D and E set bits 2, 3 and 4: 4 + 8 + 16 = 0x1C.
  EXPECT_EQ(GetLogicalDrives(), 0x1Cu);

  struct Row {
    const wchar_t* root;
    UINT type;
  } rows[] = {
      {L"C:\\", DRIVE_FIXED}, {L"c:", DRIVE_FIXED},        {L"D:\\", DRIVE_REMOVABLE},
      {L"E:\\", DRIVE_REMOTE}, {L"F:\\", DRIVE_NO_ROOT_DIR}, {L"", DRIVE_NO_ROOT_DIR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(winport::text::WideToUtf8(row.root));
    EXPECT_EQ(GetDriveTypeW(row.root), row.type);
  }
  EXPECT_EQ(GetDriveTypeW(nullptr), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST(Drives, EmptyDriveMapHoldsNoDrives) {
  qxtest::Sandbox box;
  qxtest::RemoveTree(box.Sub("drives"));
  EXPECT_TRUE(DriveList().empty());
  EXPECT_EQ(GetDriveTypeW(L"C:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST(Drives, MountsStandInForDrivesWithoutAMap) {
  qxtest::EnvScope env;
  env.Unset("QX_PLATFORM_ROOT");
  env.Unset("QX_DRIVES_DIR");
  for (const auto& root : DriveList()) {
    SCOPED_TRACE(winport::text::WideToUtf8(root));
    EXPECT_EQ(root.back(), L'/');
    EXPECT_NE(root, L"/proc/");  // virtual file systems are no drives
    EXPECT_NE(root, L"/sys/");
    UINT type = GetDriveTypeW(root.c_str());
    // The range leaves out DRIVE_UNKNOWN and DRIVE_NO_ROOT_DIR, so a listed root must have a real
    // type.
    EXPECT_TRUE(type >= DRIVE_REMOVABLE && type <= DRIVE_RAMDISK);
  }
  EXPECT_EQ(GetDriveTypeW(L"/proc"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

}  // namespace
