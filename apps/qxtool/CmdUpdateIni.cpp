// "qxtool updateini show DIR" and "qxtool version check TEXT": a game directory's update
// configuration as the game center reads it, and the three-part version rule.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "GameCenter/GameCenter.h"
#include "GameCenter/GameUpdateConfig.h"
#include "frame/Singleton.h"
#include "JsonWriter.h"
#include "winport/TextCodec.h"

namespace {

constexpr int kExitInvalidVersion = 1;

bool TakeJsonFlag(std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      rest.push_back(a);
    }
  }
  args.swap(rest);
  return json;
}

void PrintLine(const char* name, const std::wstring& value) {
  std::printf("%s: %s\n", name, winport::text::WideToUtf8(value).c_str());
}

void HelpUpdateIni(FILE* out) {
  std::fprintf(out,
               "usage: qxtool updateini show [--json] DIR\n"
               "\n"
               "Reads DIR's \"update.ini\" (DIR a Windows-form or native game directory) as the game center\n"
               "does and prints Version (\"\" when missing or invalid), ScriptVersion (\"0.0.0\" when missing or\n"
               "invalid), UpdateURL, HashURL2, DLServerUrl and DLServerCDNUrls (as stored, cut to their\n"
               "buffers). With --json one object with those members.\n"
               "\n"
               "exit codes: 0 success, 2 bad arguments\n");
}

int RunUpdateIni(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  const bool json = TakeJsonFlag(args);
  if (args.size() != 2 || args[0] != "show") {
    HelpUpdateIni(stderr);
    return qxtool::kExitUsage;
  }
  const std::wstring dir = winport::text::Utf8ToWide(args[1]);
  const struct {
    const char* name;
    std::wstring value;
  } fields[] = {
      {"Version", CSingleton<CGameCenter>::Instance().GetCurrentVersion(dir)},
      {"ScriptVersion", CSingleton<CGameCenter>::Instance().GetCurrentScriptVersion(dir)},
      {"UpdateURL", CSingleton<CGameCenter>::Instance().GetUpdateUrl(dir)},
      {"HashURL2", CSingleton<CGameCenter>::Instance().GetHashUrl(dir)},
      {"DLServerUrl", CSingleton<CGameCenter>::Instance().GetResourceUrl(dir)},
      {"DLServerCDNUrls", CSingleton<CGameCenter>::Instance().GetCDNResourceUrl(dir)},
  };
  if (json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    for (const auto& f : fields) w.Member(f.name, f.value);
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else {
    for (const auto& f : fields) PrintLine(f.name, f.value);
  }
  return qxtool::kExitOk;
}

void HelpVersion(FILE* out) {
  std::fprintf(out,
               "usage: qxtool version check [--json] TEXT\n"
               "\n"
               "Whether TEXT is a valid three-part version: optional white space, three decimal numbers\n"
               "from 0 to 65534 separated by single dots (a sign before a number and white space after a\n"
               "dot are allowed), optional white space. With --json {\"valid\": ..., \"numbers\": [...]}.\n"
               "\n"
               "exit codes: 0 valid, 1 invalid, 2 bad arguments\n");
}

int RunVersion(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  const bool json = TakeJsonFlag(args);
  if (args.size() != 2 || args[0] != "check") {
    HelpVersion(stderr);
    return qxtool::kExitUsage;
  }
  int major = 0, minor = 0, patch = 0;
  const bool valid = CGameUpdateConfig::ParseVersionText(winport::text::Utf8ToWide(args[1]), &major, &minor, &patch);
  if (json) {
    qxtool::JsonWriter w;
    w.BeginObject();
    w.Member("valid", valid);
    w.Key("numbers");
    w.BeginArray();
    if (valid) {
      w.Int(major);
      w.Int(minor);
      w.Int(patch);
    }
    w.EndArray();
    w.EndObject();
    std::printf("%s\n", w.str().c_str());
  } else if (valid) {
    std::printf("valid: %d.%d.%d\n", major, minor, patch);
  } else {
    std::printf("invalid\n");
  }
  return valid ? qxtool::kExitOk : kExitInvalidVersion;
}

}  // namespace

QXTOOL_COMMAND(updateini, "show a game directory's update configuration", RunUpdateIni, HelpUpdateIni);
QXTOOL_COMMAND(version, "check a three-part version text", RunVersion, HelpVersion);
