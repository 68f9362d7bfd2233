/*
 * Builds both halves of the sample platform: the game folders on the sandbox's drives, and the
 * game list and update lists a server would hand out. The halves are joined by game id, executable
 * name and version, so a change to one of these has to be made on both sides. LayOut writes
 * placeholders first; UseSamplePrograms then replaces some of them with real programs, and Release
 * undoes its write protection.
 */
#include "testsupport/SamplePlatform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "QXCommonLib/CommonUtils.h"
#include "testsupport/TempDir.h"
#include "winport/TextCodec.h"

namespace qxtest {

namespace {

namespace fs = std::filesystem;

// Creates one installed game: one-byte placeholder files plus an update.ini with the installed
// version and its update addresses. Several addresses go in one string, separated by spaces.
bool Game(const std::string& dir, const std::vector<std::string>& files, const std::string& version,
          const std::string& update_urls) {
  for (const std::string& f : files) {
    if (!WriteFile(dir + "/" + f, "x")) return false;
  }
  return WriteFile(dir + "/update.ini", "[Setting]\r\nVersion=" + version + "\r\nUpdateURL=" + update_urls + "\r\n");
}

bool Copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(fs::path(to).parent_path(), ec);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

std::string SamplePlatform::GameListJson(const std::string& exe_prefix) {
  // The id also gives the GameId, 101 becoming 9101. The text in more is pasted in before the
  // closing brace, so it must be empty or begin with a comma. Nothing is escaped here.
  auto record = [&](int id, const char* name, const char* exe, const char* updater, const std::string& more) {
    return "{\"Id\": " + std::to_string(id) + ", \"GameId\": " + std::to_string(9000 + id) + ", \"Name\": \"" + name +
           "\", \"Process\": \"" + exe_prefix + exe + "\", \"OldUpdater\": \"" + updater + "\"" + more + "}";
  };
  std::string river = ", \"ForceGameStarterName\": \"gamestarter\"";
  if (geteuid() == 0) river += ", \"ForceRunAsAdminOSList\": \"10\"";
  return "{\"extData\": {\"games\": [" + record(101, "Star Saga", "star.exe", "ssupdate.exe", "") + ", " +
         record(102, "River Tale", "river.exe", "rtlaunch.exe", river) + ", " +
         record(103, "Iron Peak", "iron.exe", "ipupdate.exe", "") + ", " +
         record(104, "Moon Gate", "moon.exe", "mgupdate.exe", "") + "]}}";
}

std::map<std::string, std::string> SamplePlatform::ServerFiles(const std::string& exe_prefix) {
  return {
      {"/gamelist", GameListJson(exe_prefix)},
      {"/update/101", "2.4.1 main -url:p/2.4.1\n2.5.0 main -url:p/2.5.0\n"},
      {"/update/102", "1.0.7 main -url:p/1.0.7\n"},
      {"/update/103", "3.2.0 main -url:p/3.2.0\n3.3.0 main -url:p/3.3.0\n"},
  };
}

bool SamplePlatform::LayOut(const std::string& root, const std::string& exe_prefix, const std::string& update_base,
                            const std::string& refused_base) {
  const std::string& up = update_base;
  // The refused address comes first, so a reader that goes through them in order has to move on to
  // the second one.
  return Game(root + "/drives/d:/Games/StarSaga", {exe_prefix + "star.exe"}, "2.4.1",
              refused_base + "101 " + up + "101") &&
         WriteFile(root + "/GameSettings.ini", "[101]\r\nInstallPath=D:\\Games\\StarSaga\r\n") &&
         Game(RiverDir(root), {exe_prefix + "river.exe", "rtlaunch.exe"}, "1.0.7", up + "102") &&
         !CommonUtils::CreateShortCut(winport::text::Utf8ToWide(root + "/folders/desktop"), L"River Tale",
                                      L"D:\\Apps\\RiverTale\\rtlaunch.exe")
              .empty() &&
         Game(root + "/drives/c:/games/IronPeak", {exe_prefix + "iron.exe", "ipupdate.exe"}, "3.2.0", up + "103") &&
         Game(root + "/drives/c:/games/MoonGate", {exe_prefix + "moon.exe", "mgupdate.exe"}, "0.0.1", up + "104");
}

bool SamplePlatform::UseSamplePrograms(const std::string& root, const std::string& exe_prefix,
                                       const std::string& bin_dir) {
  return Copy(bin_dir + "/samplegame", root + "/drives/d:/Games/StarSaga/" + exe_prefix + "star.exe") &&
         Copy(bin_dir + "/samplegame", RiverDir(root) + "/" + exe_prefix + "river.exe") &&
         Copy(bin_dir + "/gamestarter", root + "/main/GameStarter/gamestarter") &&
         chmod(RiverDir(root).c_str(), 0555) == 0;
}

void SamplePlatform::Release(const std::string& root) { chmod(RiverDir(root).c_str(), 0755); }

}  // namespace qxtest
