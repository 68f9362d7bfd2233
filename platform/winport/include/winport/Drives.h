// Drives: from the drive map (env::DrivesDir(): one folder per drive named "c:"; the file "types"
// there marks drives that are not fixed, one "d: removable" a line, with the kinds removable,
// fixed, remote, cdrom and ramdisk), else from /proc/mounts, whose mount points then stand for the
// drive roots as native paths ("/", "/media/usb/"): block-device file systems are fixed (removable
// when the kernel says the device is), network file systems remote, optical ones CD-ROM; virtual
// file systems are left out. Any thread.
#pragma once

#include "winport/Types.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// "C:\", NUL, "D:\", NUL, ..., NUL. Returns the characters written without the last NUL; when
// |size| is too small, the size needed (with the last NUL) and nothing is written.
DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer);
// A bit per drive letter of the drive map (bit 0 "A:").
DWORD GetLogicalDrives();
// One of the DRIVE_ values for a root ("C:\", "C:", or a mount point from the list).
UINT GetDriveTypeW(LPCWSTR root);
