// Each of the thirteen search places proven on its own: a sandbox in which only that place knows
// the game, while every place before it holds a decoy that looks like the game but has no
// installed version, so that CheckGamePath rejects it and the search goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

#include "BaseCore/CodeConversion.h"
#include "Config/GameSettings.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "GameInfoTestSupport.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameSearchStrategy/GameSearchStrategyTesting.h"
#include "QXCommonLib/CommonUtils.h"
#include "winport/Path.h"
#include "winport/Process.h"
#include "winport/ShellLink.h"

namespace {

using gametest::GameDir;
using gametest::N;
using gametest::W;

// Serves as the section name in the launcher settings and as the id in the expected log lines; the
// fixture's second game takes the next number, 32.
constexpr unsigned kGameId = 31;

// Image names of the running processes, unique to this test process, so that tests running at
// the same time on this machine never find each other's children.
std::string GameExe() { return "g" + std::to_string(getpid()) + ".exe"; }
// The first letter differs from GameExe, so a search for the game's process cannot match the
// updater's and rows 8 and 9 stay apart.
std::string UpdaterExe() { return "u" + std::to_string(getpid()) + ".exe"; }
// Format of the line logged when a row's path is accepted, at index row - 1. The doubled spaces of
// rows 5 to 7 are part of the expected text and must stay.
const wchar_t* const kRowLog[] = {
    L"appdata检测到已安装 gameclientid:%d gamepath:%s",
    L"更新器最近使用检测已安装 gameclientid:%d gamepath:%s",
    L"父目录检测已安装 gameclientid:%d gamepath:%s",
    L"开始菜单检测已安装 gameclientid:%d gamepath:%s",
    L"桌面快捷方式检测已安装  gameclientid:%d gamepath:%s",
    L"QuickLaunch方式检测已安装  gameclientid:%d gamepath:%s",
    L"TaskbarPin方式检测已安装  gameclientid:%d gamepath:%s",
    L"游戏进程检测已安装 gameclientid:%d gamepath:%s",
    L"旧更新器进程检测已安装 gameclientid:%d gamepath:%s",
    L"磁盘根目录/瓦恩网络检测已安装 gameclientid:%d gamepath:%s",
    L"磁盘根目录/game检测已安装 gameclientid:%d gamepath:%s",
    L"磁盘根目录/games检测已安装 gameclientid:%d gamepath:%s",
    L"磁盘根目录检测已安装 gameclientid:%d gamepath:%s",
};

// A running copy of a real program under the name of a game's executable; stopped at scope end.
class RunningExe {
 public:
  // Copies the sleep program under the wanted name, so that the process list shows that name and
  // folder, and starts it for 300 seconds: long enough for a search, yet it ends by itself if the
  // destructor does not run.
  RunningExe(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    ok_ = winport::proc::Spawn(W(path), {L"300"}, W(dir), &info_) == 0;
    // Drops the shared process list, so that the next search takes in this child instead of a list
    // made before it started.
    winport::proc::InvalidateSharedSnapshot();
  }
  // Ends the child and waits up to ten seconds for it to be gone. The handles are closed last
  // because the two calls before need them; after a failed start there is nothing to release.
  ~RunningExe() {
    if (!ok_) return;
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  // The object owns a process and two handles; a copy would end and close them a second time.
  RunningExe(const RunningExe&) = delete;
  RunningExe& operator=(const RunningExe&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  PROCESS_INFORMATION info_ = {};
};

// Registers two games and lets Plant put a real game or a decoy where a given row looks. SetUp and
// TearDown are also called by hand between rows, so both must work repeatedly on one fixture
// object.
class GameSearchRowsTest : public testing::Test {
 protected:
  void SetUp() override {
    GameSearchStrategy::ResetForTesting();
    record_ = gametest::MakeRecord(kGameId);
    record_.Process = W(GameExe());
    record_.UpdaterProcess = W(UpdaterExe());
    // A second game whose old updater is the first game's updater name, so that the recent-
    // program records of the updater are kept too.
    other_ = gametest::MakeRecord(kGameId + 1);
    other_.OldUpdater = W(UpdaterExe());
    auto* game = new CGameInfo();
    game->game_client_id_ = kGameId;
    game->game_list_info_ = &record_;
    auto* other = new CGameInfo();
    other->game_client_id_ = kGameId + 1;
    other->game_list_info_ = &other_;
    // Games left in the registry are removed before the new ones are added under the same ids.
    Registry().DestroyAllGameInfo();
    ASSERT_TRUE(Registry().AddGameInfo(game));
    ASSERT_TRUE(Registry().AddGameInfo(other));
    game_ = game;
    // The main client's grandparent is an ordinary folder unless a row says otherwise.
    sandbox_.env().Set("QX_MAIN_DIR", sandbox_.Sub("plain/a/main"));
  }
  void TearDown() override {
    // The children end first, while the sandbox that holds their executables and working folders
    // still exists.
    processes_.clear();
    Registry().DestroyAllGameInfo();
    GameSearchStrategy::ResetForTesting();
  }
  static CGameInfoMgr& Registry() { return CSingleton<CGameInfoMgr>::Instance(); }

  // Games placed here lie outside the searched locations, so a row reaches them only through a
  // settings entry, shortcut, record, process or main folder that points here.
  std::string Place(const std::string& name) const { return sandbox_.Sub("places/" + name); }
  std::string Drive(const std::string& rel) const { return sandbox_.Sub("drives/c:/" + rel); }

  void Shortcut(const std::string& folder, const std::string& name, const std::string& target) {
    winport::shelllink::LinkData link;
    link.target = W(target);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(winport::shelllink::Save(W(folder + "/" + name), link));
  }
  // Writes the whole key to one fixed file, so all programs go into a single call, as the two
  // decoys of row 2 do. LangID stands among them as a value that is no program path.
  void RecentPrograms(const std::vector<std::string>& programs) {
    std::string reg = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n";
    reg += "\"LangID\"=hex:04,08\r\n";
    for (const std::string& p : programs) reg += "\"" + p + "\"=\"Program\"\r\n";
    ASSERT_TRUE(qxtest::WriteFile(sandbox_.Sub("registry/muicache.reg"), reg));
  }
  // Keeps the child in processes_, so that it runs on through the search until TearDown.
  void Run(const std::string& dir, const std::string& name) {
    processes_.push_back(std::make_unique<RunningExe>(dir, name));
    ASSERT_TRUE(processes_.back()->ok());
  }

  // Puts the game (a real one or a decoy) where row |row| looks, and returns the directory that
  // row reports for it.
  std::wstring Plant(int row, bool real) {
    // Makes the folder name unique per row: Plant(5, false) uses places/decoy5, and Plant(12,
    // true) uses games/real12 on drive C.
    const std::string tag = (real ? "real" : "decoy") + std::to_string(row);
    auto make = [&](const std::string& dir) {
      GameDir d = real ? gametest::MakeValidGame(dir, "1.2.3", GameExe()) : gametest::MakeDecoy(dir, GameExe());
      d.File("oldupd.exe");
      return d;
    };
    switch (row) {
      case 1: {
        GameDir d = make(Place(tag));
        qxtest::WriteFile(sandbox_.Sub("folders/common_appdata/VarneLaucher.ini"),
                          "[" + std::to_string(kGameId) + "]\r\nInstallPath=" + d.root + "\r\n");
        return d.Path();
      }
      case 2: {
        GameDir d = make(Place(tag));
        if (real) {
          RecentPrograms({d.root + "/oldupd.exe"});
        } else {
          // Both attempts of the row find decoys.
          GameDir second = make(Place(tag + "b"));
          // Placed one folder below the game, because the row's second attempt reports the parent
          // of the folder that holds the updater.
          second.File("updater/" + UpdaterExe());
          RecentPrograms({d.root + "/oldupd.exe", second.root + "/updater/" + UpdaterExe()});
        }
        return d.Path();
      }
      case 3: {
        GameDir d = make(Place(tag));
        // The game is the grandparent of the main client's folder: places/real3/launcher/main
        // leads to places/real3.
        sandbox_.env().Set("QX_MAIN_DIR", d.root + "/launcher/main");
        return d.Path();
      }
      case 4: case 5: case 6: case 7: {
        // Indexed by row - 4, so row 6 takes the Quick Launch folder; the folder of row 7 lies
        // inside it.
        static const char* const folders[] = {
            "folders/programs/瓦恩网络", "folders/desktop", "folders/appdata/Microsoft/Internet Explorer/Quick Launch",
            "folders/appdata/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar"};
        GameDir d = make(Place(tag));
        Shortcut(sandbox_.Sub(folders[row - 4]), "Game " + tag + ".lnk", d.root + "/oldupd.exe");
        return d.Path();
      }
      case 8: {
        GameDir d = make(Place(tag));
        Run(d.root, GameExe());
        return d.Path();
      }
      case 9: {
        GameDir d = make(Place(tag));
        // The updater runs from a subfolder, while the path expected from the row is the game
        // folder above it.
        Run(d.root + "/updater", UpdaterExe());
        return d.Path();
      }
      default: {
        // Indexed by row - 10. The empty entry of row 13 puts the game directly below the drive
        // root. Row 12 gives games/real12, which is expected back as C:\games\real12.
        static const char* const folders[] = {"瓦恩网络/", "game/", "games/", ""};
        const std::string rel = std::string(folders[row - 10]) + tag;
        make(Drive(rel));
        std::wstring windows = L"C:\\" + W(rel);
        for (auto& c : windows) c = c == L'/' ? L'\\' : c;
        return windows;
      }
    }
  }

  qxtest::Sandbox sandbox_;
  gametest::LogCapture log_;
  // The registered games point to these records, so TearDown must empty the registry before the
  // fixture is destroyed.
  CGameListItemInfo record_, other_;
  // Belongs to the registry and is valid from SetUp until DestroyAllGameInfo.
  CGameInfo* game_ = nullptr;
  std::vector<std::unique_ptr<RunningExe>> processes_;
};

// For each row, plants decoys in the rows before it and the real game in the row itself, then
// checks the row number, the path, the log line and the number of rejections.
TEST_F(GameSearchRowsTest, EachRowFindsTheGameOnItsOwn) {
  for (int row = 1; row <= 13; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    // A fresh sandbox per row.
    TearDown();
    // Ends the old sandbox and builds the new one in the same storage, so the fixture still
    // destroys exactly one at its end. SetUp has to follow, as it sets QX_MAIN_DIR in the new
    // sandbox.
    sandbox_.~Sandbox();
    new (&sandbox_) qxtest::Sandbox();
    SetUp();
    for (int before = 1; before < row; ++before) Plant(before, false);
    const std::wstring expected = Plant(row, true);
    log_.Clear();
    // Neither a row number nor the 0 that stands for nothing found, so an untouched value shows
    // up.
    int accepted_row = -1;
    const std::wstring found = game_->SearchLegalPath(&accepted_row);
    EXPECT_EQ(accepted_row, row) << N(log_.Dump());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(log_.Has(L"GameInfoMgr", CodeConversion::QxStrFormat(kRowLog[row - 1], kGameId, expected), 0))
        << N(log_.Dump());
    // Every decoy was looked at and rejected (row 2 tries two).
    int rejected = 0;
    for (const auto& line : log_.Lines()) {
      if (line.text == L"未获取到游戏版本号信息 gameclientid:" + std::to_wstring(kGameId) + L" 0.0.1") ++rejected;
    }
    // Row 1 expects 0 rejections and row 2 expects 1. From row 3 on, the second decoy of row 2
    // adds one: row 3 expects 2 + 1 = 3, row 13 expects 12 + 1 = 13.
    EXPECT_EQ(rejected, (row - 1) + (row > 2 ? 1 : 0)) << N(log_.Dump());
  }
}

// The old updater's record leads to a decoy, so the row must go on to the updater's record and
// step up from real2/updater to real2.
TEST_F(GameSearchRowsTest, RowTwoFallsBackToTheUpdaterOneLevelUp) {
  GameDir decoy = gametest::MakeDecoy(Place("decoy2"), GameExe());
  GameDir real = gametest::MakeValidGame(Place("real2"), "1.2.3", GameExe());
  real.File("updater/" + UpdaterExe());
  RecentPrograms({decoy.root + "/oldupd.exe", real.root + "/updater/" + UpdaterExe()});
  int accepted_row = 0;
  EXPECT_EQ(game_->SearchLegalPath(&accepted_row), real.Path()) << N(log_.Dump());
  EXPECT_EQ(accepted_row, 2);
}

TEST_F(GameSearchRowsTest, NothingFoundAndTheApplicationListIsFilledOnce) {
  int accepted_row = -1;
  EXPECT_EQ(game_->SearchLegalPath(&accepted_row), L"");
  EXPECT_EQ(accepted_row, 0);
  EXPECT_EQ(GameSearchStrategy::GetGameAppCount(), 2);
  EXPECT_EQ(game_->SearchLegalPath(), L"");
  EXPECT_EQ(GameSearchStrategy::GetGameAppCount(), 2);
  // A game without a list record has no names to search for and gets an empty path.
  CGameInfo unlinked;
  EXPECT_EQ(unlinked.SearchLegalPath(), L"");
}

// The folder is not created first, so adopting a path does not depend on its existence. The
// trailing backslash is cut before the path is kept, saved and logged.
TEST_F(GameSearchRowsTest, ApplyLegalPathAdoptsAndSaves) {
  game_->ApplyLegalPath(L"C:\\Games\\found\\");
  EXPECT_TRUE(game_->installed_);
  EXPECT_EQ(game_->game_path_, L"C:\\Games\\found");
  EXPECT_EQ(CSingleton<CGameSettings>::Instance().GetGameInstallPath(kGameId), L"C:\\Games\\found");
  EXPECT_TRUE(log_.Has(L"GameInfoMgr", L"最终合法目录 gameclientid:31 gamepath:C:\\Games\\found", 0));
}

}  // namespace
