// The game instance's launch-side members that touch only files and processes: preparing an
// installation, the user and script files, counting, stopping and the repair tool, the
// redistributable markers, and shortcuts that the install search finds again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameInfoTestSupport.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameSearchStrategy/GameSearchStrategyTesting.h"
#include "LaunchTestSupport.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HostileNames.h"
#include "winport/Path.h"
#include "winport/ShellLink.h"

namespace {

using gametest::GameDir;
using gametest::N;
using gametest::W;

// Gives each test one game with id 41 whose record can be edited in place. The game points at
// record_, so a change to the record takes effect in the next call without attaching it again.
class GameInfoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = gametest::MakeRecord(41);
    game_.game_client_id_ = 41;
    game_.game_list_info_ = &record_;
    sandbox_.env().Set("QX_MAIN_DIR", sandbox_.Sub("plain/a/main"));
  }
  // Makes the game installed in |dir|.
  GameDir Install(const std::string& rel, const std::string& exe = "game.exe") {
    // Sets by hand the fields that mark a game as installed, so the tests do not depend on the
    // install search. The version matches the one given to the files on disk.
    GameDir d = gametest::MakeValidGame(sandbox_.Sub(rel), "1.2.3", exe);
    game_.game_path_ = d.Path();
    game_.installed_ = true;
    game_.cur_version_ = L"1.2.3";
    return d;
  }

  // Members are destroyed in reverse order: the game goes before the record it points at, and the
  // sandbox goes last, after everything that may still use its folders or environment.
  qxtest::Sandbox sandbox_;
  gametest::LogCapture log_;
  CGameListItemInfo record_;
  CGameInfo game_;
};

// Checks the three places that must agree after a successful doPrepare: the instance, the stored
// settings and the folder on disk. One row drops a trailing separator, the other adds the record's
// name as a subfolder.
TEST_F(GameInfoRunTest, PrepareStoresTheDirectoryWithoutTrailingSeparator) {
  record_.InstallUrl2 = L"http://update.example/list";
  struct Row {
    std::wstring dir;
    bool append;
    std::wstring want;
  } rows[] = {
      {W(sandbox_.Sub("inst")) + L"\\", false, W(sandbox_.Sub("inst"))},
      {W(sandbox_.Sub("inst")), true, W(sandbox_.Sub("inst")) + L"\\Game"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(N(row.dir));
    // Clears the path left by the row before, so the next check cannot pass on an old value.
    game_.game_path_.clear();
    EXPECT_EQ(game_.doPrepare(row.dir, row.append), 0);
    EXPECT_EQ(game_.game_path_, row.want);
    EXPECT_EQ(CSingleton<CGameSettings>::Instance().GetGameInstallPath(41), row.want);
    EXPECT_EQ(game_.cur_version_, L"0.0.1");
    EXPECT_EQ(game_.script_version_, L"0.0.0");
    EXPECT_TRUE(std::filesystem::exists(winport::path::ToNative(row.want) + "/update.ini"));
  }
  // Too long for a path buffer: refused, nothing changed.
  const std::wstring before = game_.game_path_;
  EXPECT_EQ(game_.doPrepare(std::wstring(300, L'x'), false), CGameInfo::kPreparePathTooLong);
  // Here the directory alone is 250 characters plus the sandbox path and a separator, and the name
  // comes on top. The limit applies to the joined path.
  EXPECT_EQ(game_.doPrepare(W(sandbox_.Sub("p")) + L"\\" + std::wstring(250, L'y'), true),
            CGameInfo::kPreparePathTooLong);
  EXPECT_EQ(game_.game_path_, before);
  game_.installed_ = true;
  // 1 is the answer for a game that is already installed, and also for an instance without a
  // record. It is distinct from the codes for a bad path or name.
  EXPECT_EQ(game_.doPrepare(W(sandbox_.Sub("other")), false), 1);
  CGameInfo no_record;
  EXPECT_EQ(no_record.doPrepare(W(sandbox_.Sub("other")), false), 1);
}

// The directory, with the name when it is appended, must fit a buffer of 260 characters with its
// end: 259 characters are taken whole (and handed to the game center, which answers for the
// folder itself), 260 are refused rather than cut or written past the buffer.
TEST_F(GameInfoRunTest, PrepareTakesAt259CharactersAndRefuses260) {
  record_.InstallUrl2 = L"http://update.example/list";
  record_.Name = L"Game";
  // A folder in the sandbox whose path is exactly |size| characters long.
  auto path_of = [&](size_t size) {
    // Grows the path by folders of at most 100 characters, so that no single name gets too long.
    // From 40 characters to 259 the steps are 141, 242 and 259, the last folder being 16 long.
    std::wstring dir = W(sandbox_.Sub("long"));
    while (dir.size() + 1 < size) dir += L"\\" + std::wstring(std::min<size_t>(100, size - dir.size() - 1), L'd');
    return dir;
  };
  // The separator counts too: "\\Game" is 5 characters. A directory of 254 ends at 259 and is
  // taken, one of 255 ends at 260 and is refused.
  const size_t kAppended = std::wstring(L"\\Game").size();
  struct Row {
    size_t size;
    bool append;
    bool refused;
  } rows[] = {
      {259, false, false},
      {260, false, true},
      {259 - kAppended, true, false},
      {260 - kAppended, true, true},
  };
  for (const Row& row : rows) {
    const std::wstring dir = path_of(row.size);
    // The loop stops when a single character is missing, because a separator alone would name no
    // folder. This stops the test in that case, and when the sandbox path is already too long,
    // instead of checking the wrong length.
    ASSERT_EQ(dir.size(), row.size);
    SCOPED_TRACE(std::to_string(row.size) + (row.append ? " with the name" : ""));
    // Both the instance and the settings get a marker value, so a refusal can be shown to have
    // changed neither.
    game_.game_path_ = L"before";
    // doPrepare answers 1 for an installed game, which would hide the length check.
    game_.installed_ = false;
    CSingleton<CGameSettings>::Instance().SaveGameInstallPath(41, L"before");
    const int result = game_.doPrepare(dir, row.append);
    if (row.refused) {
      EXPECT_EQ(result, CGameInfo::kPreparePathTooLong);
      EXPECT_EQ(game_.game_path_, L"before");
      EXPECT_EQ(CSingleton<CGameSettings>::Instance().GetGameInstallPath(41), L"before");
    } else {
      EXPECT_NE(result, CGameInfo::kPreparePathTooLong);
      const std::wstring want = row.append ? dir + L"\\Game" : dir;
      EXPECT_EQ(want.size(), 259u);
      EXPECT_EQ(game_.game_path_, want);
    }
  }
}

// A game list's Name is one folder inside the chosen directory: one that climbs out, names
// another place or holds separators is refused and nothing is created or stored.
TEST_F(GameInfoRunTest, PrepareRefusesANameThatLeavesTheDirectory) {
  record_.InstallUrl2 = L"http://update.example/list";
  const std::wstring inst = W(sandbox_.Sub("inst"));
  // Adds a climbing path, a bare drive and a full path to the shared list of hostile names, so
  // these three are tried whatever that list holds.
  std::vector<std::wstring> names = {L"..\\..\\victim", L"C:", L"C:\\victim"};
  for (const qxtest::HostileName& row : qxtest::HostileNames()) names.push_back(row.name);
  for (const std::wstring& name : names) {
    SCOPED_TRACE(N(name));
    record_.Name = name;
    game_.game_path_.clear();
    // The settings outlive each round, so the marker is written again before each call.
    CSingleton<CGameSettings>::Instance().SaveGameInstallPath(41, L"before");
    EXPECT_EQ(game_.doPrepare(inst, true), CGameInfo::kPrepareBadName);
    EXPECT_TRUE(game_.game_path_.empty());
    EXPECT_EQ(CSingleton<CGameSettings>::Instance().GetGameInstallPath(41), L"before");
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox_.Sub("victim")));
  EXPECT_FALSE(std::filesystem::exists(sandbox_.Sub("inst/patch")));
  // Without the name appended the directory is taken as given.
  record_.Name = L"..";
  EXPECT_EQ(game_.doPrepare(inst, false), 0);
  EXPECT_EQ(game_.game_path_, inst);
}

TEST_F(GameInfoRunTest, UserAndScriptFiles) {
  GameDir d = Install("game");
  // The largest 32-bit id has to be written as an unsigned number; as a signed one it would read
  // -1.
  game_.WriteUserInfo(4294967295u);
  EXPECT_EQ(d.Read("log/userinfo.txt"), "4294967295");
  // A shorter id must replace the whole file. Writing over the start alone would leave
  // "7294967295".
  game_.WriteUserInfo(7);
  EXPECT_EQ(d.Read("log/userinfo.txt"), "7");

  // The script marker is the game version plus one more part: 1 without a script gray grant, 2
  // with one. The last row shows that the low version 0.0.1 gets the same treatment.
  struct Row {
    const char* version;
    bool gray;
    const char* want;
  } rows[] = {{"1.2.3", false, "1.2.3.1"}, {"1.2.3", true, "1.2.3.2"}, {"0.0.1", true, "0.0.1.2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    game_.cur_version_ = W(row.version);
    // Drops the grant of the row before, since a null value means no grant.
    game_.script_gray_info_ = ProtoValue();
    if (row.gray) {
      ProtoValue info(ProtoValue::objectValue);
      info["ui8Gray"] = 1;
      // The end time lies ahead of the server time, because IsSupportScriptGray refuses a grant
      // that has run out.
      info["ui32EndTime"] = CommonUtils::GetServerTime() + 3600;
      game_.script_gray_info_ = info;
    }
    game_.WriteScriptInfo();
    EXPECT_EQ(d.Read("grayscript.ini"), row.want);
    EXPECT_TRUE(log_.Has(L"GameInfoMgr", W(row.want), 0));
  }

  // Not installed: no user file; a folder that cannot be opened: the marker's error line.
  game_.installed_ = false;
  // Removes the file written above, so that finding one afterwards could only mean a new write.
  std::filesystem::remove_all(d.root + "/log");
  game_.WriteUserInfo(1);
  EXPECT_FALSE(d.Exists("log/userinfo.txt"));
  game_.game_path_ = W(sandbox_.Sub("missing/dir"));
  game_.WriteScriptInfo();
  EXPECT_TRUE(log_.HasPart(L"GameInfoMgr", L"WriteScriptInfo() 文件打开失败 fullpath:"));
  // No game directory: nothing is written (the paths would be the root's "log" and "grayscript.ini").
  log_.Clear();
  game_.game_path_.clear();
  // Installed again, so that the empty path is the one reason left for WriteUserInfo to write
  // nothing.
  game_.installed_ = true;
  game_.WriteUserInfo(1);
  EXPECT_FALSE(std::filesystem::exists("/log/userinfo.txt"));
  game_.WriteScriptInfo();
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"WriteScriptInfo() 文件打开失败 fullpath:\\grayscript.ini code:3", 2));
  EXPECT_FALSE(std::filesystem::exists("/grayscript.ini"));
}

TEST_F(GameInfoRunTest, RunningCountStopAndRepairTool) {
  // Processes are counted by name, so the names are made unique to keep other programs on the
  // machine, or a parallel run, out of the counts.
  std::string launcher = launchtest::UniqueName("Launcher");
  std::string real = launchtest::UniqueName("Real");
  std::string repair = launchtest::UniqueName("Repair");
  GameDir d = Install("game", launcher);
  ASSERT_TRUE(launchtest::CopyChild(d.root + "/bin/" + real));
  ASSERT_TRUE(launchtest::CopyChild(d.root + "/" + launcher));
  ASSERT_TRUE(launchtest::CopyChild(d.root + "/tools/" + repair));
  record_.Process = W(launcher);
  record_.RealProcess = W(real);
  record_.BinDir = L"bin";
  record_.NeedCheckRunPath = true;
  record_.RepairProcess = L"tools\\" + W(repair);
  record_.CheckRepairProgress = true;
  launchtest::Children children;
  // The order of the starts matters later: index 0 is the real process, 1 the launcher and 2 the
  // repair tool, which End(2) relies on.
  ASSERT_EQ(children.Start(d.root + "/bin/" + real), 0u);
  ASSERT_EQ(children.Start(d.root + "/" + launcher), 0u);
  // A started process may take a moment to appear in the process list, so the test waits for both
  // before it counts.
  ASSERT_TRUE(launchtest::WaitForCount(W(real), 1));
  ASSERT_TRUE(launchtest::WaitForCount(W(launcher), 1));

  // A launcher that stays (BootRealProcess off) counts by its name as well.
  for (bool boot_real : {false, true}) {
    SCOPED_TRACE(boot_real);
    record_.BootRealProcess = boot_real;
    // Counting may use a shared snapshot of the process list. Dropping it makes the count reflect
    // the processes as they are now.
    winport::proc::InvalidateSharedSnapshot();
    game_.UpdateGameRunningCount();
    EXPECT_EQ(game_.running_count_, boot_real ? 1 : 2);
    EXPECT_TRUE(game_.game_running_);
  }
  EXPECT_TRUE(log_.HasPart(L"GameInfoMgr", L"检测到游戏正在运行 GAME_CLIENT_ID:41 COUNT:1"));

  // The repair tool: present and running, then ended.
  EXPECT_FALSE(game_.IsRepairProcessRunning());
  EXPECT_TRUE(game_.repair_tool_present_);
  ASSERT_EQ(children.Start(d.root + "/tools/" + repair), 0u);
  ASSERT_TRUE(launchtest::WaitForCount(W(repair), 1));
  EXPECT_TRUE(game_.IsRepairProcessRunning());
  // CheckRepairProcess turns the running state into repair_state_: 3 while the tool runs, 0 once a
  // check finds it ended. The initial -1 is not reached again on this path.
  game_.CheckRepairProcess();
  EXPECT_TRUE(game_.repair_running_);
  EXPECT_EQ(game_.repair_state_, 3);
  children.End(2);
  // Without this the ended tool could still be found in the old snapshot.
  winport::proc::InvalidateSharedSnapshot();
  game_.CheckRepairProcess();
  EXPECT_FALSE(game_.repair_running_);
  EXPECT_EQ(game_.repair_state_, 0);
  // The tool is still on disk, but with the check switched off it must count as absent, so the
  // presence flag has to be cleared too.
  record_.CheckRepairProgress = false;
  EXPECT_FALSE(game_.IsRepairProcessRunning());
  EXPECT_FALSE(game_.repair_tool_present_);

  // StopGame(false) ends the real process without recounting; StopGame(true) recounts.
  game_.StopGame(false);
  EXPECT_EQ(launchtest::LiveCount(W(real)), 0);
  // The process is gone, yet the count keeps its old value of 1: callers that pass false have to
  // recount before they trust running_count_.
  EXPECT_EQ(game_.running_count_, 1);
  game_.StopGame(true);
  // The launcher does not count while BootRealProcess is on, so 0 does not mean that it has ended.
  EXPECT_EQ(game_.running_count_, 0);
  EXPECT_FALSE(game_.game_running_);
  EXPECT_TRUE(log_.HasPart(L"GameInfoMgr", L"StopGame gcid:41 dir:"));
}

// An install is needed when at least one listed command file exists and has no file named
// "installed" in its own folder. A file that is missing asks for nothing, since there is nothing
// to run.
TEST_F(GameInfoRunTest, RedistributablesNeedInstallUntilMarked) {
  GameDir d = Install("game");
  record_.RedistDir = L"redist";
  // The list is split at semicolons, empty entries are passed over, and what follows a comma is
  // switches rather than part of the file name. In ";a\\x.exe;b\\y.exe,/s" the first entry is
  // empty, a has its marker, and b\\y.exe exists without one, so the answer is true. ",/s" names
  // no file and gives false.
  struct Row {
    const char* name;
    std::vector<std::string> files;
    std::wstring list;
    bool want;
  } rows[] = {
      {"no folder", {}, L"vc.exe", false},
      {"command file present", {"redist/vc.exe"}, L"vc.exe", true},
      {"switches after a comma", {"redist/vc.exe"}, L"vc.exe,/q /norestart", true},
      {"marker beside it", {"redist/vc.exe", "redist/installed"}, L"vc.exe", false},
      {"marked first, second missing", {"redist/a/x.exe", "redist/a/installed"}, L"a\\x.exe;;b\\y.exe", false},
      {"marked first, second present", {"redist/a/x.exe", "redist/a/installed", "redist/b/y.exe"},
       L";a\\x.exe;b\\y.exe,/s", true},
      {"only a comma", {"redist/keep"}, L",/s", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from an empty folder, because a marker left by an earlier row would turn a later true
    // into false.
    std::filesystem::remove_all(d.root + "/redist");
    for (const std::string& f : row.files) d.File(f);
    record_.RedistCmdFiles = row.list;
    EXPECT_EQ(game_.IsNeedRedistInstall(), row.want);
  }
  game_.installed_ = false;
  EXPECT_FALSE(game_.IsNeedRedistInstall());
}

// lnkinfo's exit status and output for |path|.
int LnkInfo(const std::string& path, std::string* out) {
  const qxtest::ChildResult run = qxtest::RunToEnd("lnkinfo", {path});
  *out = run.out;
  // -1 marks a tool that did not start and keeps it apart from a status the tool returned itself.
  return run.started ? run.exit_code : -1;
}

// Shortcuts made here are the ones the install search reads: the start menu, the desktop and the
// taskbar pin each find the game on their own, and an independent reader accepts every file.
TEST_F(GameInfoRunTest, ShortcutsAreFoundAgainByTheInstallSearch) {
  // At major version 6 the start menu and the taskbar pin are written besides the desktop; at 10
  // the desktop is the only one of the three.
  sandbox_.env().Set("QX_OS_MAJOR_VERSION", "6");
  GameSearchStrategy::ResetForTesting();
  GameDir d = Install("places/River Tale");
  d.File("oldupd.exe");
  record_.Name = L"River Tale";
  CGameInfoMgr& registry = CSingleton<CGameInfoMgr>::Instance();
  registry.DestroyAllGameInfo();
  // The copy still points at record_ of the fixture. The test does not delete it: the registry
  // takes it over, and DestroyAllGameInfo at the end must run before the fixture's record goes
  // away.
  auto* registered = new CGameInfo(game_);
  ASSERT_TRUE(registry.AddGameInfo(registered));
  registered->CreateShortCut();

  const std::string start_menu = sandbox_.Sub("folders/programs/瓦恩网络/River Tale.lnk");
  const std::string desktop = sandbox_.Sub("folders/desktop/River Tale.lnk");
  const std::string pin =
      sandbox_.Sub("folders/appdata/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar/River Tale.lnk");
  // The outside reader is optional. Where it is not installed the links are still checked for
  // existence and through the install search.
  bool have_lnkinfo = access("/usr/bin/lnkinfo", X_OK) == 0;
  for (const std::string& link : {start_menu, desktop, pin}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(std::filesystem::exists(link));
    if (!have_lnkinfo) continue;
    std::string out;
    EXPECT_EQ(LnkInfo(link, &out), 0) << out;
    EXPECT_NE(out.find("oldupd.exe"), std::string::npos) << out;
  }
  // want_row is the number SearchLegalPath reports for the place that gave the answer. The
  // removals add up: with three links the start menu answers as 4, without it the desktop as 5,
  // and with only the pin left the answer is 7.
  struct Row {
    std::string remove_before;
    int want_row;
  } rows[] = {{"", 4}, {start_menu, 5}, {desktop, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want_row);
    if (!row.remove_before.empty()) std::filesystem::remove(row.remove_before);
    // The registered game forgets where it is, so the folder has to come from a link and not from
    // its own fields.
    registered->game_path_.clear();
    registered->installed_ = false;
    int accepted = 0;
    EXPECT_EQ(registered->SearchLegalPath(&accepted), d.Path()) << N(log_.Dump());
    EXPECT_EQ(accepted, row.want_row);
  }
  registry.DestroyAllGameInfo();
  GameSearchStrategy::ResetForTesting();
}

TEST_F(GameInfoRunTest, UpdateShortCutReplacesFormerNames) {
  GameDir d = Install("game");
  d.File("oldupd.exe");
  const std::string programs = sandbox_.Sub("folders/programs/瓦恩网络/");
  const std::string desktop = sandbox_.Sub("folders/desktop/");
  const std::string pins = sandbox_.Sub("folders/appdata/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar/");
  for (const char* os : {"6", "10"}) {
    SCOPED_TRACE(os);
    sandbox_.env().Set("QX_OS_MAJOR_VERSION", os);
    const bool start_menu = std::string(os) == "6";
    std::filesystem::remove_all(sandbox_.Sub("folders"));
    // CreateShortCut uses the record's current name, so changing the name between calls builds up
    // links under three names, as renames over time would.
    for (const char* old : {"Old One", "Old Two", "Game"}) {
      record_.Name = W(old);
      game_.CreateShortCut();
    }
    // The empty entry stands between two real ones: it has to be skipped without ending the pass,
    // or the links of "Old Two" would stay.
    record_.HistoryName = {L"Old One", L"", L"Old Two"};
    record_.Name = L"New Name";
    game_.UpdateShortCut();
    for (const char* old : {"Old One", "Old Two"}) {
      SCOPED_TRACE(old);
      EXPECT_FALSE(std::filesystem::exists(desktop + old + ".lnk"));
      EXPECT_FALSE(std::filesystem::exists(programs + old + ".lnk"));
      EXPECT_FALSE(std::filesystem::exists(pins + old + ".lnk"));
    }
    EXPECT_TRUE(std::filesystem::exists(desktop + "New Name.lnk"));
    // The new name reaches the start menu and the pins at version 6 but not at 10, while the
    // desktop gets it at both.
    EXPECT_EQ(std::filesystem::exists(programs + "New Name.lnk"), start_menu);
    EXPECT_EQ(std::filesystem::exists(pins + "New Name.lnk"), start_menu);
    EXPECT_TRUE(std::filesystem::exists(desktop + "Game.lnk"));  // neither a former nor the current name
    winport::shelllink::LinkData link;
    ASSERT_TRUE(winport::shelllink::Load(W(desktop + "New Name.lnk"), &link));
    // Loading the link and comparing its target shows that the new shortcut leads to the updater
    // in this game's folder, which existence alone would not tell.
    EXPECT_EQ(winport::shelllink::TargetToNative(link.target), d.root + "/oldupd.exe");
    // Empties the history, so the links created in the next round start from a record without
    // former names.
    record_.HistoryName.clear();
  }
  // From Windows 10 on the start menu and the pins are left alone: only the desktop changes.
  std::filesystem::remove_all(sandbox_.Sub("folders"));
  sandbox_.env().Set("QX_OS_MAJOR_VERSION", "6");
  record_.Name = L"Old One";
  // Made at version 6, the old link exists in all three places. After the switch to 10 it is then
  // visible which of them UpdateShortCut touches.
  game_.CreateShortCut();
  sandbox_.env().Set("QX_OS_MAJOR_VERSION", "10");
  record_.HistoryName = {L"Old One"};
  record_.Name = L"New Name";
  game_.UpdateShortCut();
  EXPECT_FALSE(std::filesystem::exists(desktop + "Old One.lnk"));
  EXPECT_TRUE(std::filesystem::exists(desktop + "New Name.lnk"));
  EXPECT_TRUE(std::filesystem::exists(programs + "Old One.lnk"));
  EXPECT_TRUE(std::filesystem::exists(pins + "Old One.lnk"));
  EXPECT_FALSE(std::filesystem::exists(programs + "New Name.lnk"));
}

// The tools, the shortcuts and the repair tool join record names into paths: a name that leaves
// the game folder (here "..\x.exe" names a real program beside it) refuses the request with a
// line naming the key, and no shortcut, program or file outside the folder is touched.
TEST_F(GameInfoRunTest, ToolsShortcutsAndRepairToolRefuseNamesOutsideTheGameFolder) {
  GameDir d = Install("game");
  d.File("oldupd.exe");
  // A program that really exists next to the game folder: a name that climbed out would start it,
  // and it would leave the report file behind. With a missing program the request would fail
  // anyway and prove nothing.
  ASSERT_TRUE(launchtest::CopyChild(sandbox_.Sub("x.exe")));
  std::filesystem::create_directories(d.root + "/System");
  const std::string report = sandbox_.Sub("tool-report");
  sandbox_.env().Set("QX_LAUNCH_CHILD_REPORT", report);
  sandbox_.env().Set("QX_LAUNCH_CHILD_EXIT", "0");
  // The file opener is the same program, so OpenGamePath going ahead would show up in the same
  // report.
  sandbox_.env().Set("QX_FILE_OPENER", sandbox_.Sub("x.exe"));
  sandbox_.env().Set("QX_OS_MAJOR_VERSION", "6");
  const std::string desktop = sandbox_.Sub("folders/desktop");
  const CGameListItemInfo good = record_;
  // One row per record key and request. The set function puts a bad value into the record, and
  // request tells whether something happened all the same: a link on the desktop for the
  // shortcuts, the return value for the tools, and for the repair tool also its presence flag.
  struct Key {
    const wchar_t* key;
    bool relative_path;
    std::function<void(const std::wstring&)> set;
    std::function<bool()> request;  // whether the request went ahead
  } keys[] = {
      {L"OldUpdater", false, [&](const std::wstring& v) { record_.OldUpdater = v; },
       [&] {
         game_.CreateShortCut();
         return std::filesystem::exists(desktop) && !std::filesystem::is_empty(desktop);
       }},
      {L"Name", false, [&](const std::wstring& v) { record_.Name = v; },
       [&] {
         game_.CreateShortCut();
         return std::filesystem::exists(desktop) && !std::filesystem::is_empty(desktop);
       }},
      {L"HistoryName", false, [&](const std::wstring& v) { record_.HistoryName = {L"Old", v}; },
       [&] {
         game_.UpdateShortCut();
         return std::filesystem::exists(desktop) && !std::filesystem::is_empty(desktop);
       }},
      {L"OldUpdater", false, [&](const std::wstring& v) { record_.OldUpdater = v; },
       [&] { return game_.OpenGamePath(); }},
      {L"UploadLogProcedurePath", true, [&](const std::wstring& v) { record_.UploadLogProcedurePath = v; },
       [&] { return game_.OpenGameUploadLogProcedurce(L""); }},
      {L"RepairProcess", true,
       [&](const std::wstring& v) {
         record_.RepairProcess = v;
         record_.CheckRepairProgress = true;
       },
       [&] { return game_.IsRepairProcessRunning() || game_.repair_tool_present_; }},
  };
  for (const Key& key : keys) {
    for (const qxtest::HostileName& row : qxtest::HostileNames()) {
      // An empty value is not a name to refuse: UpdateShortCut, for one, passes over an empty
      // history entry.
      if (row.name.empty() || (key.relative_path && row.relative_path)) continue;
      SCOPED_TRACE(N(key.key) + " = " + row.label);
      // The shortcut requests are judged by what lies on the desktop, and the log by its text, so
      // both are emptied before each round.
      std::filesystem::remove_all(sandbox_.Sub("folders"));
      log_.Clear();
      record_ = good;
      // The record is restored and given a good updater first, and then one key is spoiled. The
      // refusal must name that key, which would be unclear with two bad values.
      record_.OldUpdater = L"oldupd.exe";
      key.set(row.name);
      EXPECT_FALSE(key.request());
      EXPECT_TRUE(log_.HasPart(L"GameInfoMgr", std::wstring(L" refused: ") + key.key + L" is not a plain name"))
          << N(log_.Dump());
    }
  }
  // The report is not removed between rounds, so this one check covers the requests made in the
  // loop.
  EXPECT_FALSE(std::filesystem::exists(report)) << "a program outside the game folder was started";
  // The same requests go ahead with the record's own names.
  record_ = good;
  record_.OldUpdater = L"oldupd.exe";
  game_.CreateShortCut();
  EXPECT_FALSE(std::filesystem::is_empty(desktop));
}

TEST_F(GameInfoRunTest, OpenGamePathAndUploadTool) {
  GameDir d = Install("game");
  d.File("oldupd.exe");
  std::string opener = sandbox_.Sub("bin/opener");
  ASSERT_TRUE(launchtest::CopyChild(opener));
  std::string report = sandbox_.Sub("opener-report");
  sandbox_.env().Set("QX_FILE_OPENER", opener);
  sandbox_.env().Set("QX_LAUNCH_CHILD_REPORT", report);
  sandbox_.env().Set("QX_LAUNCH_CHILD_EXIT", "0");
  EXPECT_TRUE(game_.OpenGamePath());
  // The opener runs as a separate process. The message loop is kept going until its report
  // appears, as reading it earlier would find no file.
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return access(report.c_str(), F_OK) == 0; }));
  EXPECT_NE(qxtest::ReadFile(report).find(d.root), std::string::npos);

  // The log upload tool runs in the game's "System" folder with the parameters given.
  std::string upload_report = sandbox_.Sub("upload-report");
  std::filesystem::create_directories(d.root + "/System");
  ASSERT_TRUE(launchtest::CopyChild(d.root + "/tools/upload"));
  record_.UploadLogProcedurePath = L"tools\\upload";
  // The parameters are one command line with a quoted path. The report lists one argument per
  // line, so "\n-u\n5\n" shows that they arrived as separate arguments.
  EXPECT_TRUE(game_.OpenGameUploadLogProcedurce(L"--report \"" + W(upload_report) + L"\" -u 5"));
  ASSERT_TRUE(
      winport::MessageLoop::ForCurrentThread().RunUntil([&] { return access(upload_report.c_str(), F_OK) == 0; }));
  std::string text = qxtest::ReadFile(upload_report);
  EXPECT_NE(text.find("\n-u\n5\n"), std::string::npos) << text;
  // The tool reports its working directory with links resolved, so the expected path is made
  // canonical before the comparison.
  EXPECT_NE(text.find("cwd=" + std::filesystem::canonical(d.root + "/System").string()), std::string::npos) << text;
  EXPECT_TRUE(log_.HasPart(L"GameInfoMgr", L"OpenGameUploadLogProcedurce path:"));
  record_.UploadLogProcedurePath = L"tools\\missing";
  EXPECT_FALSE(game_.OpenGameUploadLogProcedurce(L""));
  game_.installed_ = false;
  // The folder and the opener are still in place, so the refusal comes from installed_ alone.
  EXPECT_FALSE(game_.OpenGamePath());
  EXPECT_FALSE(game_.OpenGameUploadLogProcedurce(L""));
}

}  // namespace
