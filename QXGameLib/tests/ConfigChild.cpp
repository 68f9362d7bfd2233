// Helper program of the configuration tests, run as a real child process. It uses the library
// the way the host does, in the sandbox given by the inherited environment, prints what it finds
// as "name=value" lines (UTF-8) and ends normally, so the library's globals are destroyed as at
// unload.
//
//   config_child paths DOC|- [DOC2]   the path manager's answers (after SetDocumentPath(DOC))
//   config_child write GAMEDIR WAY    writes the stores; WAY 1 or 0: the settings parser must be open
//   config_child read GAMEDIR         prints everything "write" stored
//   config_child unopenable DBPATH    a store on a database that cannot be opened (drops root)
//   config_child idle                 loads the library and ends without calling it
#include <unistd.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "BaseCore/CodeConversion.h"
#include "Config/ConfigDB.h"
#include "Config/GameSettings.h"
#include "Config/RKPathMgr.h"
#include "frame/Singleton.h"
#include "winport/Environment.h"
#include "winport/Profile.h"

namespace {

// The parent splits the output at line ends and each line at its first '='. A value may therefore
// contain '=' but no line break, and a name may contain neither.
void Print(const std::string& name, const std::wstring& value) {
  std::printf("%s=%s\n", name.c_str(), CodeConversion::t2utf8(value).c_str());
}
// Flags are passed as 1 or 0 and land here.
void Print(const std::string& name, long long value) { std::printf("%s=%lld\n", name.c_str(), value); }

std::wstring Wide(const std::string& utf8) { return CodeConversion::utf82w(utf8); }

// The parent keeps one value per name, so a second round needs another prefix or it would
// overwrite the first.
void PrintPaths(const std::string& prefix) {
  CRKPathMgr& paths = CSingleton<CRKPathMgr>::Instance();
  Print(prefix + "user_doc", paths.GetUserDocumentPath());
  Print(prefix + "common_download", paths.GetCommonDownloadPath());
  Print(prefix + "common_download_config", paths.GetCommonDownloadConfigPath());
  Print(prefix + "config_user_dir", paths.GetConfigUserDirPath());
  Print(prefix + "global_db", paths.GetGlobalConfigDBPath());
  Print(prefix + "ywupdate", paths.GetYwupdateIniPath());
  Print(prefix + "tgid", paths.GetGameTgIdPath());
}

int Paths(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  // With "-" the path is left unset, which shows the answers given before any SetDocumentPath
  // call.
  if (args[0] != "-") CSingleton<CRKPathMgr>::Instance().SetDocumentPath(Wide(args[0]));
  PrintPaths("");
  if (args.size() > 1) {
    // Same singleton, second path: the "2." lines show which answers follow a later change.
    CSingleton<CRKPathMgr>::Instance().SetDocumentPath(Wide(args[1]));
    PrintPaths("2.");
  }
  return 0;
}

// The values "write" stores and "read" prints. Game client ids of both halves of the 32-bit range.
const unsigned int kGameA = 1001;
// Above 2147483647, so an id that passed through a signed 32-bit int would come out as
// -1294967296.
const unsigned int kGameB = 3000000000u;
// Its quotes would end a string literal if it were pasted into SQL. It serves as key and as value,
// so both must travel as plain data.
const wchar_t kHostile[] = L"a'b\"c'); DROP TABLE ConfigData;--";

// The document path must be set before the database path is asked for. The path is printed before
// Load, so the parent sees it even when Load fails.
bool OpenGlobalStore() {
  CRKPathMgr& paths = CSingleton<CRKPathMgr>::Instance();
  paths.SetDocumentPath(Wide(winport::env::DocumentsDir()));
  Print("db_path", paths.GetGlobalConfigDBPath());
  bool ok = g_GlobalConfigDB.Load(paths.GetGlobalConfigDBPath());
  Print("load", ok ? 1 : 0);
  return ok;
}

// Exit codes tell the parent where it stopped: 2 too few arguments, 3 the store did not load, 4
// the parser state differs from WAY, 5 at least one checked call returned false. Nothing closes
// the store here; the queued writes are flushed when the global is destroyed after main.
int Write(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  const std::wstring game_dir = Wide(args[0]);
  if (!OpenGlobalStore()) return 3;
  ConfigDB& db = g_GlobalConfigDB;
  int failures = 0;
  // A failed call is printed and counted but does not stop the run. All these lines share the name
  // "failed", so the parent's map keeps the last one, while its raw output has them all.
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::printf("failed=%s\n", what);
      ++failures;
    }
  };
  check(db.SetValue(L"General", L"Name", L"玩家一"), "Name");
  check(db.SetValue(L"General", L"Count", 42), "Count");
  // 2^40 + 5 cut to 32 bits would read back as 5.
  check(db.SetValue(L"General", L"Big", (1LL << 40) + 5), "Big");
  check(db.SetValue(L"General", L"Flag", true), "Flag");
  check(db.SetValue(L"General", L"Unsigned", 4000000000u), "Unsigned");
  check(db.SetValue(L"General", L"Changed", L"first"), "Changed first");
  // The second write becomes an UPDATE of the row the first one inserts, so Read gets "second"
  // only if the queue kept its order.
  check(db.SetValue(L"General", L"Changed", L"second"), "Changed second");
  check(db.SetValue(L"General", L"Removed", L"x"), "Removed");
  check(db.DelValue(L"General", L"Removed"), "DelValue");
  check(db.SetValue(L"Quote's", kHostile, kHostile), "hostile");
  // The separator follows each element, the last one too, so the stored text is "a;b;c;".
  db.SetMultiValue(L"Lists", L"Recent", {L"a", L"b", L"c"}, L";");

  CGameSettings& settings = CSingleton<CGameSettings>::Instance();
  Print("parser_open", settings.ParserOpen() ? 1 : 0);
  // Leaves before any game setting or temporary data is written; the values above are already
  // queued by then.
  if ((settings.ParserOpen() ? "1" : "0") != args[1]) return 4;
  check(settings.SaveGameInstallPath(kGameA, L"C:\\Games\\Alpha"), "install A");
  check(settings.SaveGameLastRunTime(kGameA, 1700000000), "time A");
  check(settings.SaveGameInstallPath(kGameB, L"/opt/games/beta"), "install B");
  check(settings.SaveGameLastRunTime(kGameB, 1234), "time B");

  SetTmpDataResourceDone(game_dir);
  SetTmpDataUpdatePaused(game_dir, true);
  SetTmpDataResourcePaused(game_dir, true);
  // Too big for 32 bits: cut, it would read back as 705032704.
  SetTmpDataResSize1(game_dir, 5000000000LL);
  SetTmpDataResSize2(game_dir, 77);
  DeleteTmpDataAutoUpdate(game_dir);
  return failures == 0 ? 0 : 5;
}

// Needs the environment and GAMEDIR that "write" had. The defaults "?", -1 and false differ from
// the stored values, so a lost value shows up in the output.
int Read(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const std::wstring game_dir = Wide(args[0]);
  if (!OpenGlobalStore()) return 3;
  ConfigDB& db = g_GlobalConfigDB;
  Print("Name", db.GetStringValue(L"General", L"Name", L"?"));
  Print("Count", db.GetIntValue(L"General", L"Count", -1));
  Print("Big", db.GetInt64Value(L"General", L"Big", -1));
  Print("Flag", db.GetBoolValue(L"General", L"Flag", false) ? 1 : 0);
  // Read as text because GetIntValue cuts to a signed 32-bit number and would give -294967296.
  Print("Unsigned", db.GetStringValue(L"General", L"Unsigned", L"?"));
  Print("Changed", db.GetStringValue(L"General", L"Changed", L"?"));
  Print("Removed", db.HasConfig(L"General", L"Removed") ? 1 : 0);
  // Compared here, so the parent gets a simple 1 or 0 for an exact round trip.
  Print("hostile", db.GetStringValue(L"Quote's", kHostile, L"?") == kHostile ? 1 : 0);
  Print("RecentText", db.GetStringValue(L"Lists", L"Recent", L"?"));
  std::list<std::wstring> recent;
  db.GetMultiValue(L"Lists", L"Recent", recent, L";");
  Print("RecentCount", static_cast<long long>(recent.size()));

  CGameSettings& settings = CSingleton<CGameSettings>::Instance();
  Print("parser_open", settings.ParserOpen() ? 1 : 0);
  Print("install.A", settings.GetGameInstallPath(kGameA));
  Print("time.A", settings.GetGameLastRunTime(kGameA));
  Print("install.B", settings.GetGameInstallPath(kGameB));
  Print("time.B", settings.GetGameLastRunTime(kGameB));
  // The 99 put in beforehand shows in the output whether the call clears the list or appends to
  // it.
  std::list<unsigned int> ids{99};
  settings.GetGameClientIdList(ids);
  std::wstring joined;
  for (unsigned int id : ids) joined += CodeConversion::u2t(id) + L",";
  Print("ids", joined);

  Print("tmp.ResourceDone", GetTmpDataResourceDone(game_dir) ? 1 : 0);
  Print("tmp.ResourcePaused", GetTmpDataResourcePaused(game_dir) ? 1 : 0);
  Print("tmp.ResSize1", GetTmpDataResSize1(game_dir));
  Print("tmp.ResSize2", GetTmpDataResSize2(game_dir));
  // No getter reads these two keys: read them as the downloader would.
  wchar_t buf[256] = {0};
  const std::wstring file = TmpDataFilePath(game_dir);
  // The default "absent" tells a missing key from one stored with an empty value.
  GetPrivateProfileStringW(L"Save", L"UpdatePaused", L"absent", buf, 256, file.c_str());
  Print("tmp.UpdatePaused", buf);
  GetPrivateProfileStringW(L"Save", L"AutoUpdate", L"absent", buf, 256, file.c_str());
  Print("tmp.AutoUpdate", buf);
  GetPrivateProfileStringW(L"Save", L"Version", L"absent", buf, 256, file.c_str());
  Print("tmp.Version", buf);
  return 0;
}

int Unopenable(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  // Root passes file permission checks and could open a database that is meant to be refused. The
  // group is changed first, because after setuid the process no longer has the right to do it. If
  // either call fails, the program ends with 6 and does not go on as root.
  if (geteuid() == 0) {
    // Without root's rights, as the service runs for a user.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 6;
  }
  ConfigDB db;
  // Set before Load, since defaults live in memory and need no database.
  db.SetDefValue(L"S", L"WithDefault", L"stored default");
  Print("load", db.Load(Wide(args[0])) ? 1 : 0);
  Print("string", db.GetStringValue(L"S", L"K", L"fallback"));
  Print("int", db.GetIntValue(L"S", L"K", 7));
  Print("bool", db.GetBoolValue(L"S", L"K", true) ? 1 : 0);
  Print("default", db.GetStringValue(L"S", L"WithDefault", L"x"));
  Print("set", db.SetValue(L"S", L"K", L"v") ? 1 : 0);
  // Shows whether the SetValue just before left a trace in the cache.
  Print("after_set", db.GetStringValue(L"S", L"K", L"fallback"));
  Print("has", db.HasConfig(L"S", L"K") ? 1 : 0);
  Print("del", db.DelValue(L"S", L"K") ? 1 : 0);
  Print("start", db.Start() ? 1 : 0);
  Print("close", db.Close() ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  // The mode is cut off, so args[0] is the first word after it; with no further words the list is
  // empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  // A mode that matches none of the names keeps this 2, the same code as for missing arguments.
  int rc = 2;
  if (mode == "paths") rc = Paths(args);
  if (mode == "write") rc = Write(args);
  if (mode == "read") rc = Read(args);
  if (mode == "unopenable") rc = Unopenable(args);
  if (mode == "idle") rc = 0;
  // On a pipe stdout is fully buffered. Flushing here gets the lines out before the globals are
  // destroyed, so trouble at that stage cannot swallow them.
  std::fflush(stdout);
  return rc;
}
