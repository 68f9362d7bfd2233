// The folder settings outside a sandbox: the documents and desktop folders follow the desktop's
// user-dirs.dirs (a localized desktop names them in its language), and relative folder settings
// survive a change of the working folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/TempDir.h"
#include "winport/Environment.h"

namespace {

using winport::env::UserDirFromText;

// The home folder handed to the reader: any text stands for it, the reader only puts it in front.
#define FAKE_HOME "/users/someone"

TEST(UserDirs, LinesOfTheFileGiveTheFolderOrNothing) {
  const struct {
    const char* text;
    const char* expected;
  } kRows[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", FAKE_HOME "/Dokumente"},
      {"# comment\n  XDG_DOCUMENTS_DIR = \"/data/Docs\"  \n", "/data/Docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", FAKE_HOME "/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", FAKE_HOME "/b"},  // the last line wins
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", FAKE_HOME},  // the folder is switched off: home
      {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", ""},     // another key
      {"XDG_DOCUMENTS_DIRS=\"$HOME/x\"\n", ""},       // a longer name
      {"#XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", ""},
      {"XDG_DOCUMENTS_DIR=\"Documents\"\n", ""},      // neither $HOME nor absolute
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", ""},
      {"XDG_DOCUMENTS_DIR=$HOME/x\n", ""},            // unquoted
      {"XDG_DOCUMENTS_DIR=\"$HOME/x\n", ""},          // unterminated
      {"", ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(UserDirFromText(row.text, "XDG_DOCUMENTS_DIR", FAKE_HOME), row.expected);
  }
}

TEST(UserDirs, DocumentsAndDesktopFollowTheFileWhenTheVariablesAreUnset) {
  qxtest::TempDir dir;
  qxtest::EnvScope env;
  for (const char* var : {"QX_PLATFORM_ROOT", "QX_DOCUMENTS_DIR", "QX_FOLDER_DESKTOP", "XDG_DOCUMENTS_DIR",
                          "XDG_DESKTOP_DIR"}) {
    env.Unset(var);
  }
  env.Set("HOME", dir.Sub("home"));
  env.Set("XDG_CONFIG_HOME", dir.Sub("config"));
  // No file: the English defaults.
  EXPECT_EQ(winport::env::DocumentsDir(), dir.Sub("home/Documents"));
  EXPECT_EQ(winport::env::SpecialFolderDir(0x00), dir.Sub("home/Desktop"));
  ASSERT_TRUE(qxtest::WriteFile(dir.Sub("config/user-dirs.dirs"),
                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\n"));
  EXPECT_EQ(winport::env::DocumentsDir(), dir.Sub("home/Dokumente"));
  EXPECT_EQ(winport::env::SpecialFolderDir(0x00), dir.Sub("home/Schreibtisch"));
  // The variables still win over the file, and the platform's own settings over both.
  env.Set("XDG_DOCUMENTS_DIR", dir.Sub("elsewhere"));
  EXPECT_EQ(winport::env::DocumentsDir(), dir.Sub("elsewhere"));
  env.Set("QX_DOCUMENTS_DIR", dir.Sub("mine"));
  EXPECT_EQ(winport::env::DocumentsDir(), dir.Sub("mine"));
}

TEST(FolderSettings, RelativeOnesBecomeAbsoluteAgainstTheWorkingFolder) {
  qxtest::EnvScope env;
  env.Set("QX_PLATFORM_ROOT", "sandbox/root");
  env.Set("QX_LOG_DIR", "/var/log/qx");
  env.Set("QX_ANSI_CODEPAGE", "GBK");  // not a folder
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  winport::env::MakeFolderSettingsAbsolute();
  EXPECT_EQ(winport::env::PlatformRoot(), std::string(cwd) + "/sandbox/root");
  EXPECT_EQ(winport::env::LogDir(), "/var/log/qx");
  EXPECT_EQ(winport::env::AnsiCodePage(), "GBK");
}

}  // namespace
