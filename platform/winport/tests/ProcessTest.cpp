/*
 * Exercises the Windows process calls on this platform by starting real programs and comparing
 * what the calls report with what the system shows. A test puts a copy of a small child program
 * under a game-like name in its own directory, starts it, and then looks at it through handles,
 * snapshots or the report the child writes about its own arguments, directory and descriptors. A
 * report may be read only after the child has ended or signalled the FIFO, because it is written
 * while the test goes on. Starts made through the fixture are recorded and ended at tear-down,
 * while starts through the shell must end by themselves.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "testsupport/TempDir.h"
#include "testsupport/Unprivileged.h"
#include "testsupport/WindowsImage.h"
#include "winport/Process.h"
#include "winport/Shell.h"
#include "winport/TextCodec.h"

namespace {

using winport::text::Utf8ToWide;

// TearDown runs before the members are destroyed, so the recorded children are ended while the
// directory object still exists.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("Game.exe"))); }
  void TearDown() override { qxtest::EndStarted(started_); }
  // Starts the copy |exe| with |args|; the fixture ends it at tear-down.
  DWORD Start(const std::string& exe, const std::vector<std::wstring>& args, PROCESS_INFORMATION* pi,
              const std::wstring& cwd = L"") {
    // Spawn returns a Windows error code, 0 meaning started. Only then does pi hold handles to
    // record; a failed start leaves nothing for tear-down.
    DWORD err = winport::proc::Spawn(Utf8ToWide(exe), args, cwd, pi);
    if (err == 0) started_.push_back(*pi);
    return err;
  }
  qxtest::TempDir dir_;
  // Copies of the handles given to the tests. Tear-down closes them, so a test must not close the
  // hProcess it got from Start.
  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(ProcessTest, SnapshotListsTheChildUnderItsImageNameWithItsModulePath) {
  PROCESS_INFORMATION pi;
  ASSERT_EQ(Start(dir_.Sub("Game.exe"), {}, &pi), 0u);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W e;
  // The Toolhelp calls need the structure size filled in before the first entry is asked for.
  e.dwSize = sizeof e;
  bool found = false;
  std::set<DWORD> pids;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    // insert gives false for a number already in the set, so a process listed twice in one walk
    // fails here.
    EXPECT_TRUE(pids.insert(e.th32ProcessID).second);
    if (e.th32ProcessID != pi.dwProcessId) continue;
    found = true;
    EXPECT_STREQ(e.szExeFile, L"Game.exe");
    EXPECT_EQ(e.th32ParentProcessID, static_cast<DWORD>(getpid()));
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, e.th32ProcessID);
    ASSERT_NE(h, nullptr);
    wchar_t path[1024] = L"unwritten";
    DWORD n = GetModuleFileNameExW(h, nullptr, path, 1024);
    // The module path is compared with the resolved path, so the test still holds when the
    // temporary directory is reached through a symbolic link.
    char real[4096];
    ASSERT_NE(realpath(dir_.Sub("Game.exe").c_str(), real), nullptr);
    // Building the string from n characters checks the returned length along with the text: n must
    // not count the terminator.
    EXPECT_EQ(std::wstring(path, n), Utf8ToWide(real));
    // A buffer of 5 has room for 4 characters and the terminator. The path is longer, so it is
    // cut, 4 is returned and small[4] is the terminator.
    wchar_t small[5] = L"xxxx";
    EXPECT_EQ(GetModuleFileNameExW(h, nullptr, small, 5), 4u);
    EXPECT_EQ(small[4], L'\0');
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));  // a closed handle is refused, not reused
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_TRUE(found);
  // Read before CloseHandle(snap) can change the last error. The ERROR_INVALID_HANDLE from the
  // double close in the loop is gone by now, replaced when the walk reached its end.
  EXPECT_EQ(GetLastError(), 18u);  // ERROR_NO_MORE_FILES ends the walk
  EXPECT_TRUE(CloseHandle(snap));
}

TEST_F(ProcessTest, OpenProcessRefusesMissingAndUnreadableProcesses) {
  // 0x7FFFFFF0 is still positive as a pid_t but far above the largest process number Linux hands
  // out, so no process can have it.
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0x7FFFFFF0u), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Another user's process (pid 1), asked for without root's rights (the child gives root up
  // when the tests run as root).
  struct stat init_st;
  ASSERT_EQ(stat("/proc/1", &init_st), 0);
  // Where pid 1 belongs to the very user the check would run as, as can happen in a container,
  // being refused is not to be expected and the check is skipped.
  if (init_st.st_uid != qxtest::UnprivilegedUid()) {
    // The lambda tells its outcome by number, 0 for the expected refusal, and the assertion is
    // made here in the test process.
    int step = qxtest::RunUnprivileged([] {
      if (OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 1) != nullptr) return 1;
      return GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED) ? 0 : 2;
    });
    EXPECT_EQ(step, 0) << "1: opened, 2: refused with another error";
  }
  // A zombie has no readable executable: it is skipped like a refused process.
  pid_t z = fork();
  // _exit leaves at once, without running the exit handlers or flushing the output buffers copied
  // from the test process.
  if (z == 0) _exit(0);
  siginfo_t info;
  // Blocks until the child has ended, but WNOWAIT leaves it unreaped, so it stays a zombie for the
  // checks below. A plain waitpid here would remove it, and OpenProcess would meet a missing
  // process instead.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(z), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(z)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  auto snap = winport::proc::ProcessSnapshot::Take();
  for (const auto& e : snap->entries()) EXPECT_NE(e.pid, static_cast<DWORD>(z));
  // Now the zombie is really reaped; until here its number could not be given to another process.
  waitpid(z, nullptr, 0);
}

TEST_F(ProcessTest, SpawnPassesArgumentsAndDirectoryAndNoDescriptors) {
  qxtest::MakeDirs(dir_.Sub("work dir"));
  int leaky = open("/dev/null", O_RDONLY);  // deliberately inheritable
  // The check at the end accepts descriptors 0 to 2, so the leaky one must lie above them or a
  // leak would go unnoticed.
  ASSERT_GE(leaky, 3);
  PROCESS_INFORMATION pi;
  std::string report = dir_.Sub("report.txt");
  // The child ignores arguments it does not know, so "a b" and "\"q\"" only show up in its report.
  // That holds 7 argument lines, program name first: index 3 is "a b", index 4 is "\"q\"", and
  // index 7 is the cwd line that follows them.
  ASSERT_EQ(Start(dir_.Sub("Game.exe"), {L"--report", Utf8ToWide(report), L"a b", L"\"q\"", L"--exit", L"7"}, &pi,
                  Utf8ToWide(dir_.Sub("work dir"))),
            0u);
  // The child writes its report before it exits, so after this wait the file is complete.
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  close(leaky);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  std::vector<std::string> lines = qxtest::SplitLines(qxtest::ReadFile(report));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[3], "a b");
  EXPECT_EQ(lines[4], "\"q\"");
  char real[4096];
  ASSERT_NE(realpath(dir_.Sub("work dir").c_str(), real), nullptr);
  EXPECT_EQ(lines[7], std::string("cwd=") + real);
  std::set<std::string> fds;
  for (const auto& l : lines) {
    // rfind with position 0 matches only at the start of the line, so an argument with "fd="
    // further in is not taken for a descriptor.
    if (l.rfind("fd=", 0) == 0) fds.insert(l.substr(3));
  }
  for (const auto& fd : fds) EXPECT_LE(std::stoi(fd), 2) << "descriptor " << fd << " leaked into the child";
  // The child was reaped: no zombie is left behind.
  EXPECT_NE(access(("/proc/" + std::to_string(pi.dwProcessId)).c_str(), F_OK), 0);
}

TEST_F(ProcessTest, SpawnFailuresGiveTheWindowsErrors) {
  qxtest::WriteFile(dir_.Sub("notes.txt"), "text");
  qxtest::WriteFile(dir_.Sub("bad.exe"), "not a program here");
  chmod(dir_.Sub("bad.exe").c_str(), 0755);
  qxtest::WriteFile(dir_.Sub("win.exe"), qxtest::MinimalWindowsImage());  // and no runner is set
  qxtest::WriteFile(dir_.Sub("dos.exe"), "MZ\x90");                       // no Windows program Wine runs
  qxtest::EnvScope env;
  // Without this, a runner set on the machine could start win.exe and its row would not see the
  // error for a missing runner.
  env.Unset("QX_WINDOWS_RUNNER");
  struct Row {
    std::string program;
    std::string cwd;
    DWORD want;
  } rows[] = {
      {dir_.Sub("missing.exe"), "", ERROR_FILE_NOT_FOUND},
      {dir_.Sub("nodir/missing.exe"), "", ERROR_PATH_NOT_FOUND},
      {dir_.path(), "", ERROR_ACCESS_DENIED},
      {dir_.Sub("notes.txt"), "", ERROR_ACCESS_DENIED},
      {dir_.Sub("bad.exe"), "", ERROR_BAD_EXE_FORMAT},
      {dir_.Sub("win.exe"), "", ERROR_FILE_NOT_FOUND},
      {dir_.Sub("dos.exe"), "", ERROR_BAD_EXE_FORMAT},
      {dir_.Sub("Game.exe"), dir_.Sub("no such dir"), ERROR_DIRECTORY},
      {"Q:\\unmapped\\g.exe", "", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    PROCESS_INFORMATION pi;
    // A non-null value put in beforehand shows that a failed Spawn clears the handle itself, so a
    // caller never closes a leftover value.
    pi.hProcess = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(winport::proc::Spawn(Utf8ToWide(row.program), {}, Utf8ToWide(row.cwd), &pi), row.want);
    EXPECT_EQ(pi.hProcess, nullptr);
  }
}

TEST_F(ProcessTest, ShellExecuteReturnsAboveThirtyTwoOrTheWindowsValues) {
  qxtest::WriteFile(dir_.Sub("notes.txt"), "text");
  // The literal is split because E is a hexadecimal digit: written in one piece, the escape would
  // swallow it as \x7fE.
  qxtest::WriteFile(dir_.Sub("bad.exe"), "\x7f" "ELF");
  chmod(dir_.Sub("bad.exe").c_str(), 0755);
  qxtest::WriteFile(dir_.Sub("win.exe"), qxtest::MinimalWindowsImage());
  qxtest::EnvScope env;
  env.Unset("QX_WINDOWS_RUNNER");
  // The returned value and the last error are separate results. They agree for 2 and 3, but a bad
  // format returns 11 with ERROR_BAD_EXE_FORMAT (193), and a missing association returns 31 with
  // ERROR_NO_ASSOCIATION (1155).
  struct Row {
    std::string file;
    const wchar_t* verb;
    uintptr_t want;
    DWORD error;
  } rows[] = {
      {dir_.Sub("missing.exe"), L"open", 2, ERROR_FILE_NOT_FOUND},
      {dir_.Sub("nodir/missing.exe"), L"open", 3, ERROR_PATH_NOT_FOUND},
      {dir_.Sub("bad.exe"), L"open", 11, ERROR_BAD_EXE_FORMAT},
      {dir_.Sub("win.exe"), L"open", 2, ERROR_FILE_NOT_FOUND},
      {dir_.Sub("notes.txt"), L"open", 31, ERROR_NO_ASSOCIATION},
      {dir_.Sub("Game.exe"), L"print", 31, ERROR_NO_ASSOCIATION},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    // Clears the error of the row before, so a call that sets none cannot pass on a stale value.
    SetLastError(0);
    HINSTANCE r = ShellExecuteW(nullptr, row.verb, Utf8ToWide(row.file).c_str(), L"", nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r), row.want);
    EXPECT_EQ(GetLastError(), row.error);
  }
  // Success: the program got the parameters split by the Windows rules, in the directory given.
  qxtest::MakeDirs(dir_.Sub("start in"));
  std::string report = dir_.Sub("report.txt");
  std::string fifo = dir_.Sub("done.fifo");
  // Must exist before the start: the child opens it without creating it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Inside quotes, \" stands for a plain quote, so the part after 5 arrives as the single argument
  // a "b" c. --exit 0 lets the child end by itself, since the fixture has no record of it.
  std::wstring params = L"--report \"" + Utf8ToWide(report) + L"\" -t 5 \"a \\\"b\\\" c\" --signal \"" +
                        Utf8ToWide(fifo) + L"\" --exit 0";
  HINSTANCE ok = ShellExecuteW(nullptr, L"open", Utf8ToWide(dir_.Sub("Game.exe")).c_str(), params.c_str(),
                               Utf8ToWide(dir_.Sub("start in")).c_str(), SW_HIDE);
  ASSERT_GT(reinterpret_cast<uintptr_t>(ok), 32u);
  // The shell call returns no process handle to wait on, so the FIFO takes its place: opening it
  // for reading blocks until the child opens the other end.
  int fd = open(fifo.c_str(), O_RDONLY);  // returns once the child reported
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<std::string> lines = qxtest::SplitLines(qxtest::ReadFile(report));
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[3], "-t");
  EXPECT_EQ(lines[4], "5");
  EXPECT_EQ(lines[5], "a \"b\" c");
  char real[4096];
  ASSERT_NE(realpath(dir_.Sub("start in").c_str(), real), nullptr);
  EXPECT_EQ(lines[10], std::string("cwd=") + real);
}

// A start through the shell hands back no handle; the thread that started it can still take one
// and see it end with its status, once: a failed start takes nothing.
TEST_F(ProcessTest, TheLastSpawnedProcessIsTakenOnceWithItsExitStatus) {
  // Takes away whatever an earlier start on this thread left, so the handle taken below can only
  // come from this test.
  CloseHandle(winport::proc::TakeLastSpawnedProcess());
  const std::wstring game = Utf8ToWide(dir_.Sub("Game.exe"));
  // 127 is also the status a shell gives for a command it cannot find. Here the start must count
  // as a success and 127 come through as the program's own status.
  ASSERT_GT(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, L"open", game.c_str(), L"--exit 127", nullptr, SW_HIDE)),
            32u);
  HANDLE process = winport::proc::TakeLastSpawnedProcess();
  ASSERT_NE(process, nullptr);
  // Taking hands the handle over, so a second take gets null and the caller closes the one it has.
  EXPECT_EQ(winport::proc::TakeLastSpawnedProcess(), nullptr);
  ASSERT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 127u);
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_LE(reinterpret_cast<uintptr_t>(
                ShellExecuteW(nullptr, L"open", Utf8ToWide(dir_.Sub("missing.exe")).c_str(), L"", nullptr, SW_HIDE)),
            32u);
  EXPECT_EQ(winport::proc::TakeLastSpawnedProcess(), nullptr);
}

// A Windows program runs through the runner setting: the runner gets the program's native path,
// then the arguments, in the directory asked for; the program itself need not be executable.
TEST_F(ProcessTest, WindowsProgramsRunThroughTheRunner) {
  // The runner is another copy of the child program, so the report shows exactly what the runner
  // was given.
  ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("runner")));
  qxtest::WriteFile(dir_.Sub("Games/Win Game.exe"), qxtest::MinimalWindowsImage());
  qxtest::MakeDirs(dir_.Sub("work"));
  qxtest::EnvScope env;
  env.Set("QX_WINDOWS_RUNNER", dir_.Sub("runner"));
  std::string report = dir_.Sub("report.txt");
  PROCESS_INFORMATION pi;
  ASSERT_EQ(Start(dir_.Sub("Games/Win Game.exe"), {L"--report", Utf8ToWide(report), L"a b", L"--exit", L"0"}, &pi,
                  Utf8ToWide(dir_.Sub("work"))),
            0u);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  std::vector<std::string> lines = qxtest::SplitLines(qxtest::ReadFile(report));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], dir_.Sub("runner"));
  // The program path is put in front of the caller's arguments, which move up by one: "--report"
  // is at index 2 and "a b" at index 4. The child skips the path as an unknown argument.
  EXPECT_EQ(lines[1], dir_.Sub("Games/Win Game.exe"));
  EXPECT_EQ(lines[2], "--report");
  EXPECT_EQ(lines[4], "a b");
  char real[4096];
  ASSERT_NE(realpath(dir_.Sub("work").c_str(), real), nullptr);
  EXPECT_EQ(lines[7], std::string("cwd=") + real);
  // A runner that is not there fails like a missing program.
  env.Set("QX_WINDOWS_RUNNER", dir_.Sub("no-runner"));
  EXPECT_EQ(winport::proc::Spawn(Utf8ToWide(dir_.Sub("Games/Win Game.exe")), {}, L"", nullptr), ERROR_FILE_NOT_FOUND);
}

// A bare program name in a setting is looked up in PATH only: a file of that name planted in the
// working directory never stands in for the runner or the elevator.
TEST_F(ProcessTest, SettingProgramsAreFoundInPathOnly) {
  ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("bin/qxrunner")));
  qxtest::WriteFile(dir_.Sub("cwd/qxrunner"), "#!/bin/sh\n");
  // The planted file is made executable so that its place, not its mode, is what rules it out.
  chmod(dir_.Sub("cwd/qxrunner").c_str(), 0755);
  qxtest::EnvScope env;
  env.Set("PATH", dir_.Sub("bin"));
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The working directory belongs to the whole process. Both lookups are therefore stored and the
  // old directory restored before the results are checked, so a failed check does not leave later
  // tests in this one.
  ASSERT_EQ(chdir(dir_.Sub("cwd").c_str()), 0);
  const std::string found = winport::proc::SearchSettingProgram("qxrunner");
  const std::string missing = winport::proc::SearchSettingProgram("qx-not-anywhere");
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_EQ(found, dir_.Sub("bin/qxrunner"));
  // A name not found in PATH comes back unchanged.
  EXPECT_EQ(missing, "qx-not-anywhere");
  // A name with a slash is already a path and is returned as it is, without a search.
  EXPECT_EQ(winport::proc::SearchSettingProgram("./qxrunner"), "./qxrunner");
}

// A Windows program running through the runner counts under its own name and folder, not the
// runner's: supervision sees the game, and stopping the game ends it.
TEST_F(ProcessTest, WindowsProgramsCountUnderTheirOwnName) {
  ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("bin/runner")));
  qxtest::WriteFile(dir_.Sub("Games/Win Game.exe"), qxtest::MinimalWindowsImage());
  qxtest::EnvScope env;
  env.Set("QX_WINDOWS_RUNNER", dir_.Sub("bin/runner"));
  PROCESS_INFORMATION pi;
  // The child ignores -x and has no --exit, so it keeps running until it is stopped below.
  ASSERT_EQ(Start(dir_.Sub("Games/Win Game.exe"), {L"-x"}, &pi), 0u);
  auto snap = winport::proc::ProcessSnapshot::Take();
  // The name is given in lower case although the file is "Win Game.exe": names match without
  // regard to case.
  EXPECT_EQ(snap->Count(L"win game.exe", Utf8ToWide(dir_.Sub("Games"))), 1);
  EXPECT_EQ(snap->Count(L"runner", Utf8ToWide(dir_.Sub("bin"))), 0);
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pi.dwProcessId);
  ASSERT_NE(h, nullptr);
  wchar_t path[1024];
  ASSERT_GT(GetModuleFileNameExW(h, nullptr, path, 1024), 0u);
  CloseHandle(h);
  char real[4096];
  ASSERT_NE(realpath(dir_.Sub("Games/Win Game.exe").c_str(), real), nullptr);
  EXPECT_EQ(winport::text::WideToUtf8(path), real);
  EXPECT_EQ(winport::proc::StopMatching(L"Win Game.exe", Utf8ToWide(dir_.Sub("Games")), 500), 1);
  // pi.hProcess is the runner process itself, so its end shows that stopping by the game's name
  // and folder reached it.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
}

// Two children end with different codes, 3 through Spawn and 9 outside it. If the reaper collected
// children it did not start, the test's own waitpid would find nothing and the 9 would be lost.
TEST_F(ProcessTest, ReaperLeavesOtherChildrenToTheirOwnWaitpid) {
  PROCESS_INFORMATION pi;
  ASSERT_EQ(Start(dir_.Sub("Game.exe"), {L"--exit", L"3"}, &pi), 0u);
  // A child of the test's own, which it waits for itself (ChildProcess::Finish calls waitpid).
  qxtest::ChildProcess mine;
  ASSERT_TRUE(mine.Start(qxtest::ChildProgramPath(), {"--exit", "9"}));
  EXPECT_EQ(mine.Finish(), 9);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
}

// The descriptor opendir uses is counted too: with only 0, 1 and 2 open the result is 4. Comparing
// two results cancels it out. A failed opendir gives 0.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST_F(ProcessTest, HandlesOfEndedChildrenHoldNoDescriptor) {
  PROCESS_INFORMATION warm;
  // A first start before counting puts descriptors the reaper keeps for good into the "before"
  // figure, so they do not look like a cost of the five handles.
  ASSERT_EQ(Start(dir_.Sub("Game.exe"), {L"--exit", L"0"}, &warm), 0u);  // the reaper is running
  ASSERT_EQ(WaitForSingleObject(warm.hProcess, 30000), WAIT_OBJECT_0);
  int before = OpenDescriptors();
  std::vector<PROCESS_INFORMATION> kept(5);
  for (auto& pi : kept) ASSERT_EQ(Start(dir_.Sub("Game.exe"), {L"--exit", L"0"}, &pi), 0u);
  for (auto& pi : kept) ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  // The handles are still open (the fixture closes them) and cost no descriptor.
  EXPECT_EQ(OpenDescriptors(), before);
  wchar_t path[64];
  EXPECT_EQ(GetModuleFileNameExW(kept[0].hProcess, nullptr, path, 64), 0u);  // ended: no module
  // An ended child's process number may already belong to another process, so the handle must
  // refuse instead of sending a signal to it.
  EXPECT_FALSE(TerminateProcess(kept[0].hProcess, 1));
}

TEST_F(ProcessTest, TerminateAndWaitOnARunningChild) {
  PROCESS_INFORMATION pi;
  ASSERT_EQ(Start(dir_.Sub("Game.exe"), {}, &pi), 0u);
  // A timeout of 0 only polls, and a running child gives WAIT_TIMEOUT at once.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A second handle to the same process, opened by number. Ending the child through it must signal
  // both handles, not just the one used.
  HANDLE other = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pi.dwProcessId);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(TerminateProcess(other, 1));
  EXPECT_EQ(WaitForSingleObject(other, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // The code comes from the signal that ended the child, 128 + 9 = 137, and not from the 1 passed
  // to TerminateProcess.
  EXPECT_EQ(code, 128u + SIGKILL);
  CloseHandle(other);
}

TEST_F(ProcessTest, SharedSnapshotCountsByNameAndDirectory) {
  // Counting by name alone sees the whole machine: a name of this test process's own.
  std::string tag = std::to_string(getpid());
  ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("Game" + tag + ".exe")));
  ASSERT_TRUE(qxtest::CopyChildProgram(dir_.Sub("sub/GAME" + tag + ".EXE")));
  PROCESS_INFORMATION a, b;
  ASSERT_EQ(Start(dir_.Sub("Game" + tag + ".exe"), {}, &a), 0u);
  ASSERT_EQ(Start(dir_.Sub("sub/GAME" + tag + ".EXE"), {}, &b), 0u);
  // Taken after both starts, since a snapshot shows only the processes running when it was made.
  auto snap = winport::proc::SharedSnapshot();
  // An empty directory means any directory. With process number 4242, "game4242.exe" matches both
  // Game4242.exe and GAME4242.EXE, so the count is 2.
  EXPECT_EQ(snap->Count(Utf8ToWide("game" + tag + ".exe"), L""), 2);
  const std::wstring game = Utf8ToWide("Game" + tag + ".exe");
  // Only the directory itself counts, not those below it, so the copy in sub is left out. A
  // trailing slash makes no difference.
  EXPECT_EQ(snap->Count(game, Utf8ToWide(dir_.path())), 1);
  EXPECT_EQ(snap->Count(game, Utf8ToWide(dir_.path() + "/")), 1);
  EXPECT_EQ(snap->Count(game, Utf8ToWide(dir_.Sub("SUB"))), 1);  // case-insensitive directory
  EXPECT_EQ(snap->Count(game, Utf8ToWide(dir_.Sub("nowhere"))), 0);
  // The whole file name has to match; leaving off ".exe" finds nothing.
  EXPECT_EQ(snap->Count(Utf8ToWide("Game" + tag), L""), 0);
  // Compares the snapshots by identity: two calls close together share one instead of each reading
  // the process list again.
  EXPECT_EQ(winport::proc::SharedSnapshot(), winport::proc::SharedSnapshot());
}

TEST(ProcessLoading, PsapiGivesTheModuleFunction) {
  HMODULE m = LoadLibraryW(L"Psapi.dll");
  ASSERT_NE(m, nullptr);
  auto fn = reinterpret_cast<DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD)>(GetProcAddress(m, "GetModuleFileNameExW"));
  // Looking the function up by name must give the same address as calling it directly. The cast
  // has to repeat its exact signature, since GetProcAddress returns an untyped address.
  EXPECT_EQ(fn, &GetModuleFileNameExW);
  EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(LoadLibraryW(L"nosuch.dll"), nullptr);
}

}  // namespace
