// How the process functions tell a Windows program that Wine runs, without Wine: a copy of the
// child program named like Wine's loader, started with the first argument Wine would keep (the
// program as it was named), in a fake prefix whose "dosdevices" links map the drives. And which
// files are Windows programs at all.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/WindowsImage.h"
#include "winport/Process.h"
#include "winport/TextCodec.h"

namespace {

using winport::proc::ProcessSnapshot;
using winport::proc::WindowsImage;
using winport::text::Utf8ToWide;

std::string Real(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  free(real);
  return out;
}

class WineProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("lib/wine/wine")));
    ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("lib/wine/wineserver")));
    // A prefix as Wine lays it out: C: a link relative to "dosdevices", Z: the root.
    ASSERT_TRUE(qxtest::MakeDirs(dir_.Sub("prefix/dosdevices")));
    ASSERT_EQ(symlink("../drive_c", dir_.Sub("prefix/dosdevices/c:").c_str()), 0);
    ASSERT_EQ(symlink("/", dir_.Sub("prefix/dosdevices/z:").c_str()), 0);
    // Wine's own default prefix of a user whose HOME is "home".
    ASSERT_TRUE(qxtest::MakeDirs(dir_.Sub("home/.wine/dosdevices")));
    ASSERT_EQ(symlink(dir_.Sub("ddrive").c_str(), dir_.Sub("home/.wine/dosdevices/d:").c_str()), 0);
    for (const char* program :
         {"prefix/drive_c/Games/Star Saga/Star.exe", "ddrive/Apps/App.exe", "native/River/River.exe", "work/Tools/Tool.exe"}) {
      ASSERT_TRUE(qxtest::WriteFile(dir_.Sub(program), qxtest::MinimalWindowsImage()));
    }
  }
  // Starts |program| (a copy in lib/wine) with |argv0| as its first argument, in |cwd|, with the
  // variables |vars| only; its pid (-1 when it did not start). Ended with the test.
  pid_t StartAs(const std::string& program, const std::string& argv0, const std::string& cwd,
                const std::vector<std::string>& vars) {
    qxtest::ChildOptions options;
    options.argv0 = argv0;
    options.cwd = cwd;
    options.env = vars;
    auto child = std::make_unique<qxtest::ChildProcess>();
    if (!child->Start(dir_.Sub("lib/wine/" + program), {}, options)) return -1;
    started_.push_back(std::move(child));
    return started_.back()->pid();
  }
  // The exit status of the started child |pid| once it ended (128 + signal when a signal ended it).
  int Finish(pid_t pid) {
    for (auto& child : started_) {
      if (child->pid() == pid) return child->Finish();
    }
    return -1;
  }
  std::string Prefix() const { return "WINEPREFIX=" + dir_.Sub("prefix"); }
  // |native| as a drive path of Z: ("Z:\tmp\...").
  static std::string OnZ(const std::string& native) {
    std::string out = "Z:" + native;
    for (auto& c : out) {
      if (c == '/') c = '\\';
    }
    return out;
  }
  static bool Alive(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

  qxtest::TempDir dir_;
  std::vector<std::unique_ptr<qxtest::ChildProcess>> started_;
};

// Whatever form Wine kept the program's path in, the process is the program, in its folder.
TEST_F(WineProcessTest, AProgramWineRunsIsNamedAndMatchedAsItself) {
  const struct {
    const char* what;
    std::string argv0;
    std::string cwd;
    std::vector<std::string> vars;
    const wchar_t* image;  // as the snapshot lists it
    std::string dir;       // the folder it is matched in (native)
  } rows[] = {
      {"drive path in the prefix", "C:\\Games\\Star Saga\\Star.exe", "/", {Prefix()}, L"Star.exe",
       dir_.Sub("prefix/drive_c/Games/Star Saga")},
      {"another case, dots", "c:\\GAMES\\.\\x\\..\\star saga\\STAR.EXE", "/", {Prefix()}, L"STAR.EXE",
       dir_.Sub("prefix/drive_c/Games/Star Saga")},
      {"the root drive", OnZ(dir_.Sub("native/River/River.exe")), "/", {Prefix()}, L"River.exe",
       dir_.Sub("native/River")},
      {"native path", dir_.Sub("native//River/./River.exe"), "/", {Prefix()}, L"River.exe", dir_.Sub("native/River")},
      {"relative to the working folder", "Tools\\Tool.exe", dir_.Sub("work"), {Prefix()}, L"Tool.exe",
       dir_.Sub("work/Tools")},
      {"the default prefix of the process's HOME", "D:\\Apps\\App.exe", "/", {"HOME=" + dir_.Sub("home")},
       L"App.exe", dir_.Sub("ddrive/Apps")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const pid_t pid = StartAs("wine", row.argv0, row.cwd, row.vars);
    ASSERT_GT(pid, 0);
    auto snap = ProcessSnapshot::Take();
    const winport::proc::ProcessEntry* entry = nullptr;
    for (const auto& e : snap->entries()) {
      if (e.pid == static_cast<DWORD>(pid)) entry = &e;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->image, row.image);
    EXPECT_EQ(entry->runner, dir_.Sub("lib/wine/wine"));
    EXPECT_EQ(snap->Count(row.image, Utf8ToWide(row.dir)), 1);
    EXPECT_EQ(snap->Count(row.image, Utf8ToWide(dir_.Sub("lib/wine"))), 0);
    EXPECT_EQ(snap->Count(L"wine", Utf8ToWide(dir_.Sub("lib/wine"))), 0) << "still listed as the loader";
    // The module path is the program's, resolved (on-disk case and links) where the file is.
    winport::proc::ProcessEntry described;
    ASSERT_TRUE(winport::proc::DescribeProcess(static_cast<DWORD>(pid), &described));
    EXPECT_EQ(described.exe_dir, Real(row.dir));
    EXPECT_EQ(described.image_key, winport::proc::FoldCase(row.image));
    started_.pop_back();  // ends it: the next row may name the same program
  }
}

// A path that no drive maps, or a process that is not Wine's loader, keeps its own name.
TEST_F(WineProcessTest, WhatCannotBeMappedStaysWhatItIs) {
  const pid_t unmapped = StartAs("wine", "Q:\\Lost\\Lost.exe", "/", {Prefix()});
  const pid_t server = StartAs("wineserver", "C:\\Games\\Server Arg\\ServerArg.exe", "/", {Prefix()});
  ASSERT_GT(unmapped, 0);
  ASSERT_GT(server, 0);
  auto snap = ProcessSnapshot::Take();
  EXPECT_EQ(snap->Count(L"Lost.exe", L""), 0);
  EXPECT_EQ(snap->Count(L"wine", Utf8ToWide(dir_.Sub("lib/wine"))), 1);
  EXPECT_EQ(snap->Count(L"wineserver", Utf8ToWide(dir_.Sub("lib/wine"))), 1);
  // Names no other test uses: the counts look at every process of the machine.
  EXPECT_EQ(snap->Count(L"ServerArg.exe", L""), 0);
}

// Stopping a Windows game ends its processes and leaves the prefix's server and other games.
TEST_F(WineProcessTest, StoppingAGameLeavesTheServerAndOtherGames) {
  const std::string game = "C:\\Games\\Star Saga\\Star.exe";
  const pid_t first = StartAs("wine", game, "/", {Prefix()});
  const pid_t second = StartAs("wine", game, dir_.Sub("work"), {Prefix()});
  const pid_t other = StartAs("wine", "C:\\Games\\Star Saga\\Other.exe", "/", {Prefix()});
  const pid_t server = StartAs("wineserver", dir_.Sub("lib/wine/wineserver"), "/", {Prefix()});
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(server, 0);
  ASSERT_EQ(winport::proc::StopMatching(L"star.exe", Utf8ToWide(dir_.Sub("prefix/drive_c/games/star saga")), 2000), 2);
  EXPECT_EQ(Finish(first), 128 + SIGTERM);
  EXPECT_EQ(Finish(second), 128 + SIGTERM);
  EXPECT_TRUE(Alive(other));
  EXPECT_TRUE(Alive(server));
}

// A prefix's drive links point outside it ("z:" to the root): removing a test's folder opens up
// its own folders only, never what a link points to.
TEST(WinePrefixFolder, RemovingItLeavesWhatItsDriveLinksPointTo) {
  qxtest::TempDir outside;
  ASSERT_TRUE(qxtest::WriteFile(outside.Sub("keep/file"), "x"));
  ASSERT_EQ(chmod(outside.Sub("keep").c_str(), 0755), 0);
  {
    qxtest::TempDir prefix;
    ASSERT_TRUE(qxtest::MakeDirs(prefix.Sub("dosdevices")));
    ASSERT_EQ(symlink(outside.Sub("keep").c_str(), prefix.Sub("dosdevices/d:").c_str()), 0);
  }
  struct stat st;
  ASSERT_EQ(stat(outside.Sub("keep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(qxtest::ReadFile(outside.Sub("keep/file")), "x");
}

TEST(WindowsImage, TheHeadersTellWhatWineRuns) {
  auto with = [](std::string image, size_t at, std::string bytes) { return image.replace(at, bytes.size(), bytes); };
  const std::string x86 = qxtest::MinimalWindowsImage();
  const struct {
    const char* what;
    std::string head;
    WindowsImage want;
  } rows[] = {
      {"empty", "", WindowsImage::kNotWindows},
      {"a native program", "\x7f" "ELF\2\1\1", WindowsImage::kNotWindows},
      {"text", "MX not a program", WindowsImage::kNotWindows},
      {"x86 executable", x86, WindowsImage::kRunnable},
      {"x86-64 executable", qxtest::MinimalWindowsImage(0x8664), WindowsImage::kRunnable},
      {"the mark alone", "MZ", WindowsImage::kRefused},
      {"a DOS program", "MZ\x90" + std::string(0x40, '\0'), WindowsImage::kRefused},
      {"cut inside the PE header", x86.substr(0, 0x50), WindowsImage::kRefused},
      {"PE header past the end", with(x86, 0x3C, std::string("\xF0\xFF\xFF\xFF", 4)), WindowsImage::kRefused},
      {"no PE signature", with(x86, 0x40, "PX"), WindowsImage::kRefused},
      {"a DLL", qxtest::MinimalWindowsImage(0x014C, 0x2102), WindowsImage::kRefused},
      {"an object file", qxtest::MinimalWindowsImage(0x014C, 0x0100), WindowsImage::kRefused},
      {"an ARM64 program", qxtest::MinimalWindowsImage(0xAA64), WindowsImage::kRefused},
      {"x86 with the 64-bit magic", with(x86, 0x58, std::string("\x0B\x02", 2)), WindowsImage::kRefused},
      {"no sections", with(x86, 0x46, std::string("\0\0", 2)), WindowsImage::kRefused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(winport::proc::InspectWindowsImage(row.head), row.want);
  }
}

}  // namespace
