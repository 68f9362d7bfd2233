#include "testsupport/WinePrefix.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "winport/Process.h"

namespace qxtest {

namespace {

namespace fs = std::filesystem;

// The prefix ./dev test --wine prepares, beside the build's programs.
std::string Template() { return TestBinDir() + "/../wine-prefix"; }

// A copy of |from| at |to| (which exists) of hard links; links stay links, and the registry files,
// which the prefix's server writes, are copied.
bool CopyPrefix(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path target = to / it->path().lexically_relative(from);
    const fs::file_type type = it->symlink_status(ec).type();
    const bool registry = it->path().extension() == ".reg";
    if (type == fs::file_type::symlink) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (type == fs::file_type::directory) {
      fs::create_directory(target, ec);
    } else {
      if (!registry) fs::create_hard_link(it->path(), target, ec);
      if (registry || ec) {  // another file system takes no links: a copy then
        ec.clear();
        fs::copy_file(it->path(), target, ec);
      }
    }
    if (ec) return false;
  }
  return !ec;
}

// Runs "wineserver OPTION" for |prefix| to its end (at most 20 s). Needs no message loop, so that
// it may run at the exit of a program too.
bool RunWineserver(const std::string& prefix, const wchar_t* option) {
  EnvScope env;
  env.Set("WINEPREFIX", prefix);
  PROCESS_INFORMATION pi{};
  if (winport::proc::Spawn(L"wineserver", {option}, L"", &pi) != 0) return false;
  bool done = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
  if (!done) TerminateProcess(pi.hProcess, 1);
  DWORD code = 1;
  done = done && GetExitCodeProcess(pi.hProcess, &code) && code == 0;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return done;
}

}  // namespace

std::string WineProgramsDir() { return TestBinDir() + "/../wine"; }

std::string WineMissing() {
  if (winport::proc::SearchSettingProgram("wine").find('/') == std::string::npos) return "no wine on PATH";
  if (access((WineProgramsDir() + "/qxwin_game.exe").c_str(), R_OK) != 0) return "no Windows test programs";
  if (access((Template() + "/system.reg").c_str(), R_OK) != 0) return "no prepared Wine prefix";
  return std::string();
}

WinePrefix::WinePrefix() {
  if (!WineMissing().empty()) return;
  const std::string runs = Template() + ".runs";
  std::error_code ec;
  fs::create_directories(runs, ec);
  std::string made = runs + "/XXXXXX";
  if (!mkdtemp(made.data())) return;
  if (!CopyPrefix(Template(), made)) {
    RemoveTree(made);
    return;
  }
  path_ = made;
}

WinePrefix::~WinePrefix() {
  if (path_.empty()) return;
  EndAll();
  RemoveTree(path_);
}

bool WinePrefix::EndAll() {
  if (path_.empty()) return true;
  RunWineserver(path_, L"-k");  // fails when no server runs: nothing to end
  return RunWineserver(path_, L"-w");
}

bool WinePrefix::ServerRunning() const {
  const std::string mark = "WINEPREFIX=" + path_ + '\0';
  const auto snap = winport::proc::ProcessSnapshot::Take();
  for (const auto& e : snap->entries()) {
    if (e.image_key.rfind(L"wineserver", 0) != 0) continue;
    std::string environ = ReadFile("/proc/" + std::to_string(e.pid) + "/environ");
    if (environ.find(mark) != std::string::npos) return true;
  }
  return false;
}

void WinePrefix::Use(EnvScope& env) const {
  env.Set("QX_WINDOWS_RUNNER", "wine");
  env.Set("WINEPREFIX", path_);
  env.Set("WINEDEBUG", "-all");
  env.Set("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=;mshtml=");
}

}  // namespace qxtest
