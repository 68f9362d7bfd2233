/*
 * Exercises the single search functions behind the game search: launcher settings files, shortcut
 * folders, recent-program records, fixed drives and the grandparent of a path. The tests lay out
 * files in a sandbox, call a function and compare the returned folder, often with the log line
 * too. The registered application names and the recent-program map outlive a test, so the fixture
 * resets them before and after. Names must be registered before the first recent-program lookup,
 * because that lookup reads the registry once and later ones use the map.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "GameInfoTestSupport.h"
#include "GameSearchStrategy/GameSearchStrategy.h"
#include "GameSearchStrategy/GameSearchStrategyTesting.h"
#include "winport/Path.h"
#include "winport/ShellLink.h"

namespace {

using gametest::N;
using gametest::W;
namespace gss = GameSearchStrategy;

// Whether the path a strategy returned names the native folder |native|.
bool SamePlace(const std::wstring& result, const std::string& native) {
  // With an error code, equivalent returns false for a path that does not exist instead of
  // throwing. Comparing the folders themselves accepts either spelling, with a drive letter or
  // native.
  std::error_code ec;
  return !result.empty() && std::filesystem::equivalent(winport::path::ToNative(result), native, ec);
}

class GameSearchStrategyTest : public testing::Test {
 protected:
  void SetUp() override { gss::ResetForTesting(); }
  void TearDown() override { gss::ResetForTesting(); }

  // The target is stored without being checked, so tests can also make shortcuts to files that are
  // missing.
  void Shortcut(const std::string& folder, const std::string& name, const std::string& target) {
    winport::shelllink::LinkData link;
    link.target = W(target);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(winport::shelllink::Save(W(folder + "/" + name), link));
  }
  // One byte is enough content, as the searches here go by names and existence. Returns the native
  // path for use as a shortcut target or registry value.
  std::string File(const std::string& rel) {
    const std::string path = sandbox_.Sub(rel);
    qxtest::WriteFile(path, "x");
    return path;
  }

  qxtest::Sandbox sandbox_;
  gametest::LogCapture log_;
};

// Both files have a section 31 with different paths, which shows that each function reads its own
// file. Section 32 lacks the InstallPath key and section 33 does not exist; both give an empty
// path. The folders named are not created, so the value is returned as written.
TEST_F(GameSearchStrategyTest, LauncherSettingsFiles) {
  qxtest::WriteFile(sandbox_.Sub("folders/common_appdata/VarneLaucher.ini"),
                    "[31]\r\nInstallPath=C:\\Games\\A\r\n[32]\r\nOther=1\r\n");
  qxtest::WriteFile(sandbox_.Sub("folders/common_documents/VarneLauncher/VarneLaucher.ini"),
                    "[31]\r\nInstallPath=D:\\B\r\n");
  EXPECT_EQ(gss::GetAppDataGamePath(31), L"C:\\Games\\A");
  EXPECT_EQ(gss::GetAppDataGamePath(32), L"");
  EXPECT_EQ(gss::GetCommonDocumentGamePath(31), L"D:\\B");
  EXPECT_EQ(gss::GetCommonDocumentGamePath(33), L"");
  EXPECT_TRUE(log_.Has(L"GameSearchStrategy",
                       L"搜索app data目录:" + W(sandbox_.Sub("folders/common_appdata")) +
                           L"\\VarneLaucher.ini (31, C:\\Games\\A)",
                       0))
      << N(log_.Dump());
}

// Each row fills an empty link folder, searches it for a program name and expects either the
// folder of the shortcut's target or nothing.
TEST_F(GameSearchStrategyTest, ShortcutSearchRules) {
  const std::string dir = sandbox_.Sub("links");
  struct Row {
    const char* name;
    std::function<void()> prepare;
    const wchar_t* exe;
    const char* found;  // sandbox folder, or nullptr for nothing
  } rows[] = {
      {"target ends with the name ignoring case",
       [&] { Shortcut(dir, "a.lnk", File("g1/OldUpd.EXE")); }, L"oldupd.exe", "g1"},
      {"upper-case extension is listed but skipped",
       [&] { Shortcut(dir, "a.LNK", File("g1/oldupd.exe")); }, L"oldupd.exe", nullptr},
      {"target missing", [&] { Shortcut(dir, "a.lnk", sandbox_.Sub("gone/oldupd.exe")); }, L"oldupd.exe", nullptr},
      {"other program", [&] { Shortcut(dir, "a.lnk", File("g1/other.exe")); }, L"oldupd.exe", nullptr},
      {"target must be longer than the name",
       [&] {
         // The target is the bare name, ten characters like the name searched for. The working
         // folder is moved to where that file exists, so a missing target cannot be the reason for
         // the empty result.
         std::filesystem::create_directories(sandbox_.Sub("cwd"));
         std::filesystem::current_path(sandbox_.Sub("cwd"));
         File("cwd/oldupd.exe");
         Shortcut(dir, "a.lnk", "oldupd.exe");
       },
       L"oldupd.exe", nullptr},
      {"empty name takes the first existing target",
       [&] {
         // An empty name matches any target, so existence decides: the target of a.lnk is missing
         // and b.lnk gives g2.
         Shortcut(dir, "a.lnk", sandbox_.Sub("gone/x.exe"));
         Shortcut(dir, "b.lnk", File("g2/any.exe"));
       },
       L"", "g2"},
      {"a folder named like a shortcut is skipped",
       [&] {
         // A directory can carry the extension too; the search has to pass over it and still find
         // z.lnk.
         std::filesystem::create_directories(dir + "/folder.lnk");
         Shortcut(dir, "z.lnk", File("g3/oldupd.exe"));
       },
       L"oldupd.exe", "g3"},
  };
  const auto cwd = std::filesystem::current_path();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the links of the row before but not the programs. The "other program" row therefore
    // runs with an oldupd.exe still in g1, and its empty result shows that the target's own name
    // counts, not its neighbours.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    row.prepare();
    const std::wstring result = gss::GetGamePath(W(dir), row.exe);
    if (row.found) {
      EXPECT_TRUE(SamePlace(result, sandbox_.Sub(row.found))) << N(result);
    } else {
      EXPECT_EQ(result, L"");
    }
    // One row changes the working folder, which belongs to the whole process, so it is put back
    // before the next row.
    std::filesystem::current_path(cwd);
  }
  EXPECT_EQ(gss::GetGamePath(W(sandbox_.Sub("no-such-folder")), L"x.exe"), L"");
}

TEST_F(GameSearchStrategyTest, ShortcutFoldersAndTheirLogLines) {
  const std::string target = File("g/oldupd.exe");
  Shortcut(sandbox_.Sub("folders/desktop"), "g.lnk", target);
  EXPECT_TRUE(SamePlace(gss::GetDesktopGamePath(L"oldupd.exe"), sandbox_.Sub("g")));
  // The other three places hold no shortcut; they return nothing but still log a line with an
  // empty result.
  EXPECT_EQ(gss::GetStartMenuGamePath(L"瓦恩网络", L"oldupd.exe"), L"");
  EXPECT_EQ(gss::GetQuickLaunchGamePath(L"oldupd.exe"), L"");
  EXPECT_EQ(gss::GetTaskPinGamePath(L"oldupd.exe"), L"");
  EXPECT_TRUE(log_.Has(L"GameSearchStrategy", L"搜索开始菜单  结果:()", 0));
  EXPECT_TRUE(log_.Has(L"GameSearchStrategy", L"QuickLaunch搜索 结果：()", 0));
  EXPECT_TRUE(log_.Has(L"GameSearchStrategy", L"TaskPin搜索  结果：()", 0));
  // Only the start of the path is compared, because the sandbox's folder differs from run to run.
  EXPECT_TRUE(log_.HasPart(L"GameSearchStrategy", L"桌面快捷方式 结果:(/"));
  // Without a shell folder nothing is searched.
  sandbox_.env().Set("QX_FOLDER_DESKTOP", "");
  std::filesystem::remove_all(sandbox_.Sub("folders/desktop"));
  EXPECT_EQ(gss::GetDesktopGamePath(L"oldupd.exe"), L"");
}

TEST_F(GameSearchStrategyTest, RecentProgramsAreEnumeratedOnce) {
  const std::string kept = File("g/oldupd.exe");
  // Recorded below with a .FriendlyAppName suffix, which must be removed to get the program's
  // path.
  const std::string suffixed = File("h/upd.exe");
  // Has the same file name as the kept program but does not exist, so a lookup must not answer
  // with this folder.
  const std::string missing = sandbox_.Sub("gone/oldupd.exe");
  const std::string unrelated = File("u/tool.exe");
  // The second key is used when the first is missing.
  qxtest::WriteFile(sandbox_.Sub("registry/a.reg"),
                    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Classes\\Local Settings\\Software\\Microsoft\\"
                    "Windows\\Shell\\MUICache]\r\n\"LangID\"=hex:04,08\r\n\"@shell32.dll,-1\"=\"x\"\r\n\"" +
                        kept + "\"=\"Old\"\r\n\"" + suffixed + ".FriendlyAppName\"=\"Upd\"\r\n\"" + missing +
                        "\"=\"Gone\"\r\n\"" + unrelated + "\"=\"Tool\"\r\n");
  // Registered before the first lookup, since the enumeration keeps records whose path contains
  // one of these names. The empty name is not counted; as part of every path it would let the
  // unrelated tool in.
  gss::AddGameApp(L"oldupd.exe");
  gss::AddGameApp(L"upd.exe");
  gss::AddGameApp(L"");
  EXPECT_EQ(gss::GetGameAppCount(), 2);
  // A null name still fills the map.
  EXPECT_EQ(gss::GetRecentProcessGamePath(nullptr, 0), L"");
  EXPECT_TRUE(log_.HasPart(L"GameSearchStrategy", L"enumRecentProcess end dwIndex:"));
  // Written in other case than the recorded path, so the lookup has to ignore case.
  wchar_t old_name[] = L"OLDUPD.exe";
  wchar_t upd_name[] = L"upd.exe";
  wchar_t tool_name[] = L"tool.exe";
  EXPECT_TRUE(SamePlace(gss::GetRecentProcessGamePath(old_name, 0), sandbox_.Sub("g")));
  // The second argument is the number of folders to go up from the program's own: 0 gives g, 1
  // gives the sandbox root.
  EXPECT_TRUE(SamePlace(gss::GetRecentProcessGamePath(old_name, 1), sandbox_.root()));
  // The name oldupd.exe also ends in upd.exe, so this checks that the answer is h and not g.
  EXPECT_TRUE(SamePlace(gss::GetRecentProcessGamePath(upd_name, 0), sandbox_.Sub("h")));
  EXPECT_EQ(gss::GetRecentProcessGamePath(tool_name, 0), L"");  // no application name in its path
  wchar_t empty[] = L"";
  EXPECT_EQ(gss::GetRecentProcessGamePath(empty, 0), L"");

  // Later calls are lookups: a changed registry is not read again.
  log_.Clear();
  std::filesystem::remove(sandbox_.Sub("registry/a.reg"));
  EXPECT_TRUE(SamePlace(gss::GetRecentProcessGamePath(old_name, 0), sandbox_.Sub("g")));
  EXPECT_FALSE(log_.HasPart(L"GameSearchStrategy", L"enumRecentProcess"));
}

TEST_F(GameSearchStrategyTest, WithoutRecentProgramKeysOnlyTheSentinelRemains) {
  gss::AddGameApp(L"oldupd.exe");
  wchar_t name[] = L"a";
  EXPECT_EQ(gss::GetRecentProcessGamePath(name, 0), L"");  // the sentinel records no path
  EXPECT_TRUE(log_.Has(L"GameSearchStrategy", L"enumRecentProcess begin 1", 0));
  // With no key to read, the enumeration logs its beginning but does not reach its closing line.
  EXPECT_FALSE(log_.HasPart(L"GameSearchStrategy", L"enumRecentProcess end"));
  wchar_t old_name[] = L"oldupd.exe";
  EXPECT_EQ(gss::GetRecentProcessGamePath(old_name, 0), L"");
}

TEST_F(GameSearchStrategyTest, DiskSearchLooksOneLevelBelowFixedDrives) {
  std::filesystem::create_directories(sandbox_.Sub("drives/d:"));
  std::filesystem::create_directories(sandbox_.Sub("drives/e:"));
  qxtest::WriteFile(sandbox_.Sub("drives/types"), "e: removable\r\n");
  // Lies at the right depth, so the drive's type alone keeps it from being found.
  File("drives/e:/games/onremovable/oldupd.exe");
  // Two folders below games, one deeper than the search looks.
  File("drives/c:/games/deep/er/oldupd.exe");
  EXPECT_EQ(gss::GetSpecialLocation(L"games", L"oldupd.exe"), L"");  // removable and too deep
  EXPECT_TRUE(log_.Has(L"GameSearchStrategy", L"硬盘搜索结果 x:\\games ()", 0)) << N(log_.Dump());

  File("drives/d:/games/second/oldupd.exe");
  // Drive C still has a games folder without a match at the right depth, so the search must go on
  // to drive D.
  EXPECT_TRUE(SamePlace(gss::GetSpecialLocation(L"games", L"oldupd.exe"), sandbox_.Sub("drives/d:/games/second")));
  File("drives/c:/top/oldupd.exe");
  // An empty location stands for the drive root itself, so top is one level below it.
  EXPECT_TRUE(SamePlace(gss::GetSpecialLocation(L"", L"oldupd.exe"), sandbox_.Sub("drives/c:/top")));
  // An empty name takes the first folder listed.
  EXPECT_NE(gss::GetSpecialLocation(L"games", L""), L"");
  // No drive has this folder, so even an empty name finds nothing.
  EXPECT_EQ(gss::GetSpecialLocation(L"nothing", L""), L"");
}

// Drops the last two parts of a path. The trailing slash of /x/y/z/ does not count as a part, so z
// and y go and /x remains; a path with too few parts gives an empty string.
TEST_F(GameSearchStrategyTest, GrandParentPath) {
  EXPECT_EQ(gss::GetGrandParentPath(L"C:\\a\\b\\c"), L"C:\\a");
  EXPECT_EQ(gss::GetGrandParentPath(L"/x/y/z/"), L"/x");
  EXPECT_EQ(gss::GetGrandParentPath(L"plain"), L"");
}

}  // namespace
