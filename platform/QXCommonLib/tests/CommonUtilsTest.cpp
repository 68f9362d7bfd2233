#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProgram.h"
#include "QXCommonLib/CommonUtils.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestClock.h"
#include "testsupport/WindowsImage.h"
#include "winport/Profile.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"

namespace {

using winport::text::Utf8ToWide;
using winport::text::WideToUtf8;

// Game-like copies of the child program in a temp dir, started through RunProcess and ended at
// the end of the test whatever happened.
//
// Counting by name alone sees every process of the machine, so the names carry this test
// process's id: tests running at the same time never count or stop each other's children.
const std::string& Tag() {
  static const std::string tag = std::to_string(getpid());
  return tag;
}
// Inserts the tag before the last dot, so with process id 4321 "sub/Game.exe" becomes
// "sub/Game4321.exe" and the directory part stays as it is. The name must contain a dot: without
// one, rfind gives npos and the second substr throws.
std::string N(const std::string& name) {  // "Game.exe" -> "Game<pid>.exe"
  size_t dot = name.rfind('.');
  return name.substr(0, dot) + Tag() + name.substr(dot);
}
std::wstring W(const std::string& name) { return Utf8ToWide(N(name)); }

class GameProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* exe : {"Game.exe", "sub/Game.exe", "Other.exe"}) {
      ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub(N(exe))));
    }
  }
  void TearDown() override { qxtest::EndStarted(started_); }
  PROCESS_INFORMATION Run(const std::string& rel, const wchar_t* args = L"") {
    PROCESS_INFORMATION pi{};
    EXPECT_EQ(CommonUtils::RunProcess(Utf8ToWide(dir_.Sub(N(rel))).c_str(), args, &pi, nullptr, false, 0, true), 0u);
    if (pi.hProcess) started_.push_back(pi);
    return pi;
  }
  std::wstring Dir(const std::string& rel = "") const { return Utf8ToWide(rel.empty() ? dir_.path() : dir_.Sub(rel)); }

  qxtest::TempDir dir_;
  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(GameProcessTest, CountsByImageNameIgnoringCaseAndByDirectory) {
  Run("Game.exe");
  Run("Game.exe");
  Run("sub/Game.exe");
  Run("Other.exe");
  // Four children run: two Game.exe in the root, one in sub, and Other.exe. A name alone therefore
  // gives 3, the root directory gives 2 because subdirectories do not count, and sub gives 1. The
  // "Game.x" row is cut just before its dot, leaving the name without an extension, which must not
  // match as a prefix. An empty name matches nothing.
  struct Row {
    std::wstring name;
    std::wstring dir;
    int want;
  } rows[] = {
      {W("Game.exe"), L"", 3},
      {W("GAME.EXE"), L"", 3},
      {W("game.exe"), Dir(), 2},
      {W("Game.exe"), Dir() + L"/", 2},
      {W("Game.exe"), Dir("sub"), 1},
      {W("Game.exe"), Dir("SUB"), 1},  // a directory written in another case
      {W("Game.exe"), Dir("nowhere"), 0},
      {W("Other.exe"), Dir(), 1},
      {W("Other.exe"), Dir("sub"), 0},
      {W("Game.x").substr(0, 4 + Tag().size()), L"", 0},
      {L"", L"", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(WideToUtf8(row.name + L" in " + row.dir));
    EXPECT_EQ(CommonUtils::GameRunningCount(row.name, row.dir), row.want);
  }
}

// Whether a process runs a program of a game's folder: the image name as the counts compare it,
// the executable anywhere below the folder, and a Windows game as the program its runner runs.
TEST_F(GameProcessTest, ProcessOfProgramByNameAndFolderTree) {
  const std::string runner = dir_.Sub("bin/" + N("runner.x"));
  ASSERT_TRUE(qxtest::CopyChildProgram(runner));
  ASSERT_TRUE(qxtest::WriteFile(dir_.Sub("Games/" + N("WinGame.exe")), qxtest::MinimalWindowsImage()));
  ASSERT_TRUE(qxtest::MakeDirs(dir_.Sub("su")));
  qxtest::EnvScope env;
  env.Set("QX_WINDOWS_RUNNER", runner);
  const DWORD game = Run("sub/Game.exe").dwProcessId;
  const DWORD windows_game = Run("Games/WinGame.exe").dwProcessId;
  ASSERT_NE(game, 0u);
  ASSERT_NE(windows_game, 0u);
  struct Row {
    const char* what;
    DWORD pid;
    std::wstring dir;
    std::vector<std::wstring> names;
    bool want;
  } rows[] = {
      {"in the folder itself", game, Dir("sub"), {W("Game.exe")}, true},
      {"in a folder below, name in another case", game, Dir(), {W("Other.exe"), W("GAME.EXE")}, true},
      {"the folder written with a trailing separator", game, Dir() + L"/", {W("Game.exe")}, true},
      {"a name the game does not have", game, Dir(), {W("Other.exe")}, false},
      {"another folder", game, Dir("Games"), {W("Game.exe")}, false},
      {"a folder whose name begins the same", game, Dir("su"), {W("Game.exe")}, false},
      {"a folder that does not exist", game, Dir("nowhere"), {W("Game.exe")}, false},
      {"no folder", game, L"", {W("Game.exe")}, false},
      {"no names", game, Dir(), {}, false},
      {"a Windows game as its own program", windows_game, Dir("Games"), {W("wingame.exe")}, true},
      {"not as its runner", windows_game, Dir(), {W("runner.x")}, false},
      {"no such process", 0, Dir(), {W("Game.exe")}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CommonUtils::IsProcessOfProgram(row.pid, row.dir, row.names), row.want);
  }
}

TEST_F(GameProcessTest, CountsOfOneTickShareOneWalkAndSeeNewStarts) {
  qxtest::ManualClockScope clock;
  Run("Game.exe");
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Game.exe"), L""), 1);
  // A process started behind winport's back is not seen within the tick ...
  qxtest::ChildProcess outside;
  ASSERT_TRUE(outside.Start(dir_.Sub(N("Other.exe")), {}));  // returns after the exec
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Other.exe"), L""), 0);
  // ... but is after the tick.
  clock.Advance(1000);
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Other.exe"), L""), 1);
  // A start through winport is seen at once.
  Run("Game.exe");
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Game.exe"), L""), 2);
}

// Whether |pid| ignores SIGTERM yet (the SigIgn mask of /proc/PID/status).
bool IgnoresTerm(DWORD pid) {
  std::string status = qxtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  // Skips the seven characters of "SigIgn:"; stoull passes over the white space and stops at the
  // line's end. Signal n is bit n - 1 of the mask, so SIGTERM, 15, is bit 14: a mask of 0x4000
  // gives true.
  unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return (mask >> (SIGTERM - 1)) & 1;
}

TEST_F(GameProcessTest, StopEndsOnlyTheMatchingProcesses) {
  Run("Game.exe");
  PROCESS_INFORMATION stubborn = Run("Game.exe", L"--ignore-term");  // needs the SIGKILL after the grace
  bool ignoring = false;
  // The child needs a moment to start ignoring SIGTERM. Were it stopped earlier, SIGTERM would end
  // it and the exit code below would be 143 instead of 137. The loop is bounded, so a child that
  // never gets there fails the assertion instead of hanging the test.
  for (int i = 0; i < 100000 && !ignoring; ++i) {
    ignoring = IgnoresTerm(stubborn.dwProcessId);
    if (!ignoring) sched_yield();
  }
  ASSERT_TRUE(ignoring);
  Run("sub/Game.exe");
  Run("Other.exe");
  // Both root copies are counted as stopped, the stubborn one included, although the name is
  // written in another case. The copy in sub and Other.exe have to survive, which the next three
  // counts check.
  EXPECT_EQ(CommonUtils::StopProcess(W("GAME.exe"), Dir()), 2);
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Game.exe"), Dir()), 0);
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Game.exe"), Dir("sub")), 1);
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Other.exe"), L""), 1);
  DWORD code = 0;
  ASSERT_EQ(WaitForSingleObject(stubborn.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(stubborn.hProcess, &code));
  // A child ended by a signal reports 128 plus the signal's number: 128 + 9 = 137 shows that
  // SIGKILL ended it.
  EXPECT_EQ(code, 128u + SIGKILL);
  // With no directory the name matches everywhere, which now finds just the copy in sub. A second
  // call finds nothing, and an empty name stops nothing instead of matching every process.
  EXPECT_EQ(CommonUtils::StopProcess(W("Game.exe"), L""), 1);
  EXPECT_EQ(CommonUtils::GameRunningCount(W("Game.exe"), L""), 0);
  EXPECT_EQ(CommonUtils::StopProcess(W("Game.exe"), L""), 0);
  EXPECT_EQ(CommonUtils::StopProcess(L"", L""), 0);
}

TEST_F(GameProcessTest, RunProcessTakesAWholeCommandLineWithoutApplication) {
  std::string report = dir_.Sub("r.txt");
  // The program path, the report path and "a b" are quoted, so that a space inside them does not
  // split the argument.
  std::wstring cmd = L"\"" + Utf8ToWide(dir_.Sub(N("Game.exe"))) + L"\" --report \"" + Utf8ToWide(report) + L"\" \"a b\" --exit 0";
  PROCESS_INFORMATION pi{};
  // With a null application the program is taken from the first part of the command line. The
  // working directory is sub, not the program's own folder, so the reported cwd shows that the
  // parameter was used.
  ASSERT_EQ(CommonUtils::RunProcess(nullptr, cmd.c_str(), &pi, Dir("sub").c_str(), true, 0, true), 0u);
  // Registered by hand because Run() was not used; TearDown then ends the child even if the wait
  // below fails.
  started_.push_back(pi);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  std::string text = qxtest::ReadFile(report);
  // The line breaks on both sides prove that "a b" arrived as one argument.
  EXPECT_NE(text.find("\na b\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cwd=" + WideToUtf8(Dir("sub"))), std::string::npos) << text;
  // A failed start returns the Windows error code itself. A missing program and a call with
  // neither application nor command line share one code, while a missing working directory has its
  // own.
  EXPECT_EQ(CommonUtils::RunProcess(Dir("missing.exe").c_str(), L"", nullptr, nullptr, false, 0, true),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CommonUtils::RunProcess(Utf8ToWide(dir_.Sub(N("Game.exe"))).c_str(), L"", nullptr, Dir("nowhere").c_str(), false, 0, true),
            static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_EQ(CommonUtils::RunProcess(nullptr, nullptr, nullptr, nullptr, false, 0, true),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(CommonUtilsShortcuts, CreateDeleteAndPin) {
  qxtest::Sandbox box;
  // The sandbox's drives/c: folder stands for C:, so the link's target exists.
  qxtest::WriteFile(box.Sub("drives/c:/Games/Game.exe"), "x");
  std::wstring start_menu = CommonUtils::GetSpecialFolder(0x02) + L"\\瓦恩网络";
  std::wstring link = CommonUtils::CreateShortCut(start_menu, L"My Game", L"C:\\Games\\Game.exe");
  EXPECT_EQ(link, start_menu + L"\\My Game.lnk");
  winport::shelllink::LinkData data;
  ASSERT_TRUE(winport::shelllink::Load(link, &data));
  EXPECT_EQ(data.target, L"C:\\Games\\Game.exe");
  // CreateShortCut was given no working directory; it is the folder of the target.
  EXPECT_EQ(data.working_dir, L"C:\\Games");

  ASSERT_TRUE(CommonUtils::CreateTaskbarPin(link));
  std::string pinned = box.Sub("folders/appdata/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar/My Game.lnk");
  // The pin has to be a byte-for-byte copy of the link.
  EXPECT_EQ(qxtest::ReadFile(pinned), qxtest::ReadFile(box.Sub("folders/programs/瓦恩网络/My Game.lnk")));
  EXPECT_FALSE(CommonUtils::CreateTaskbarPin(start_menu + L"\\none.lnk"));

  EXPECT_TRUE(CommonUtils::DeleteTaskbarPin(start_menu, L"My Game"));
  EXPECT_EQ(access(pinned.c_str(), F_OK), -1);
  EXPECT_TRUE(CommonUtils::DeleteShortCut(start_menu, L"My Game"));
  EXPECT_FALSE(winport::shelllink::Load(link, &data));
  EXPECT_TRUE(CommonUtils::DeleteShortCut(start_menu, L"My Game"));  // already gone

  // A name is one file name: it cannot place a link outside the folder.
  EXPECT_EQ(CommonUtils::CreateShortCut(start_menu, L"..\\..\\escape", L"C:\\Games\\Game.exe"), L"");
  EXPECT_EQ(CommonUtils::CreateShortCut(start_menu, L"a/b", L"C:\\Games\\Game.exe"), L"");
  // A refused name is a failure, unlike the link above that was already gone, whose deletion
  // counts as success.
  EXPECT_FALSE(CommonUtils::DeleteShortCut(start_menu, L".."));
}

TEST(CommonUtilsSystem, FoldersAndSettings) {
  qxtest::Sandbox box;
  // Ids map to folders below the sandbox; 0x05 is one without a folder here and gives an empty
  // text, not an error.
  struct Row {
    int id;
    std::string want;
  } rows[] = {
      {0x00, box.Sub("folders/desktop")},          {0x02, box.Sub("folders/programs")},
      {0x1A, box.Sub("folders/appdata")},          {0x23, box.Sub("folders/common_appdata")},
      {0x2E, box.Sub("folders/common_documents")}, {0x05, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(WideToUtf8(CommonUtils::GetSpecialFolder(row.id)), row.want);
  }
  EXPECT_EQ(WideToUtf8(CommonUtils::GetQXMainPath()), box.Sub("main"));
  EXPECT_EQ(CommonUtils::GetOSMajorVersion(), 10);
  // Set after a first call on purpose: the second result shows that the variable is read again and
  // not remembered.
  box.env().Set("QX_OS_MAJOR_VERSION", "6");
  EXPECT_EQ(CommonUtils::GetOSMajorVersion(), 6);
  EXPECT_EQ(CommonUtils::IsAdministrator(nullptr), geteuid() == 0);

  unsigned before = CommonUtils::GetServerTime();
  CommonUtils::SetServerTimeOffset(86400);
  unsigned after = CommonUtils::GetServerTime();
  // The offset outlives this test, so it goes back to 0 before the checks. The difference is about
  // 86400 only if the offset was 0 at the start too; the upper bound leaves 600 seconds for a slow
  // run.
  CommonUtils::SetServerTimeOffset(0);
  EXPECT_GE(after - before, 86400u);
  EXPECT_LT(after - before, 86400u + 600u);

  std::wstring mac = CommonUtils::GetMacAddr();
  // Either no address was found, or it is twelve upper-case hex digits without separators.
  EXPECT_TRUE(mac.empty() || mac.size() == 12u);
  for (wchar_t c : mac) EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'));
}

TEST(CommonUtilsSystem, ProfileWritesRemoveKeysAndSections) {
  qxtest::TempDir dir;
  std::wstring file = Utf8ToWide(dir.Sub("GameTmpData.ini"));
  ASSERT_TRUE(CommonUtils::WritePrivateProfileStringW(L"1001", L"InstallPath", L"C:\\Games\\A", file.c_str()));
  ASSERT_TRUE(CommonUtils::WritePrivateProfileStringW(L"1001", L"Version", L"1.2.3", file.c_str()));
  ASSERT_TRUE(CommonUtils::WritePrivateProfileStringW(L"1002", L"InstallPath", L"D:\\B", file.c_str()));
  wchar_t buf[256];
  // The key is found in another case, and the result is the length without the terminator:
  // "C:\Games\A" has 10 characters.
  EXPECT_EQ(GetPrivateProfileStringW(L"1001", L"installpath", L"", buf, 256, file.c_str()), 10u);
  EXPECT_STREQ(buf, L"C:\\Games\\A");
  ASSERT_TRUE(CommonUtils::WritePrivateProfileStringW(L"1001", L"Version", nullptr, file.c_str()));
  // A null value removed the key, so the default "none" comes back with its 4 characters.
  EXPECT_EQ(GetPrivateProfileStringW(L"1001", L"Version", L"none", buf, 256, file.c_str()), 4u);
  ASSERT_TRUE(CommonUtils::WritePrivateProfileStringW(L"1001", nullptr, nullptr, file.c_str()));
  // A null key removed the whole section 1001, while section 1002 keeps its 4-character "D:\B".
  EXPECT_EQ(GetPrivateProfileStringW(L"1001", L"InstallPath", L"", buf, 256, file.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileStringW(L"1002", L"InstallPath", L"", buf, 256, file.c_str()), 4u);
  EXPECT_FALSE(CommonUtils::WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str()));
}

TEST(CommonUtilsSystem, VersionTextsAsOrderedNumbers) {
  // Each part takes 16 bits, the first one on top: "1.2.3" is 0x0001000200030000, with the low 16
  // bits left for an optional fourth part. A part above 65535, a missing or extra part, or a stray
  // character gives 0. "0.0.0" gives 0 as well, so the number alone does not tell a bad text from
  // that version.
  struct Row {
    const char* text;
    uint64_t want;
  } rows[] = {
      {"0.0.1", 1ULL << 16},
      {"1.2.3", (1ULL << 48) | (2ULL << 32) | (3ULL << 16)},
      {"1.2.3.4", (1ULL << 48) | (2ULL << 32) | (3ULL << 16) | 4},
      {"32767.65535.65535.65535", 0x7FFFFFFFFFFFFFFFull},
      {"32768.0.0", 0x8000000000000000ull},
      {"65535.65535.65535.65535", 0xFFFFFFFFFFFFFFFFull},
      {"0.0.0", 0},
      {"", 0},
      {"1.2", 0},
      {"1.2.3.4.5", 0},
      {"1.2.65536", 0},
      {"1..3", 0},
      {"1.2.3.", 0},
      {" 1.2.3", 0},
      {"1.2.3a", 0},
      {"-1.2.3", 0},
      {"v1.2.3", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CommonUtils::verstr2i64(std::string(row.text)), row.want);
    EXPECT_EQ(CommonUtils::verstr2i64(Utf8ToWide(row.text)), row.want);
  }
  // Ascending versions give ascending numbers, across the top bit too.
  const char* ascending[] = {"0.0.1", "0.1.0", "1.0.0", "1.9.9", "1.10.0", "32767.65535.65535.65535",
                             "32768.0.0", "40000.0.0", "65535.65535.65535.65534", "65535.65535.65535.65535"};
  // Compares neighbours. "1.9.9" before "1.10.0" would fail if compared as text, and "32768.0.0"
  // sets bit 63, so it would fall below its predecessor if the numbers were held as signed.
  for (size_t i = 1; i < sizeof ascending / sizeof ascending[0]; ++i) {
    SCOPED_TRACE(ascending[i]);
    EXPECT_LT(CommonUtils::verstr2i64(std::string(ascending[i - 1])), CommonUtils::verstr2i64(std::string(ascending[i])));
  }
}

TEST(CommonUtilsSystem, GameAgentNames) {
  // The whole text has to be "su_rkgame_", at least one digit and "_name_"; an extra character at
  // either end, a sign or a letter among the digits is refused.
  struct Row {
    const char* name;
    bool want;
  } rows[] = {
      {"su_rkgame_1_name_", true},   {"su_rkgame_123456_name_", true}, {"su_rkgame__name_", false},
      {"su_rkgame_12a_name_", false}, {"su_rkgame_12_name", false},    {"xsu_rkgame_1_name_", false},
      {"su_rkgame_1_name_x", false},  {"su_rkgame_-1_name_", false},   {"", false},
      {"QXMain", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CommonUtils::IsGameAgentName(row.name), row.want);
  }
}

}  // namespace
