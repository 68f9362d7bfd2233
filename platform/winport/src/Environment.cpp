#include "winport/Environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace winport {
namespace env {
namespace {

// An unset variable and an empty one give the same empty string, which the callers treat as not
// set.
std::string Get(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// "/data//" becomes "/data", but a lone "/" is kept, since an empty string would read as not set.
std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string Home() {
  std::string home = Get("HOME");
  return home.empty() ? std::string("/tmp") : StripSlash(home);
}

std::string XdgData() {
  std::string d = Get("XDG_DATA_HOME");
  return d.empty() ? Home() + "/.local/share" : StripSlash(d);
}

std::string XdgConfig() {
  std::string d = Get("XDG_CONFIG_HOME");
  return d.empty() ? Home() + "/.config" : StripSlash(d);
}

// A user folder of the desktop: the variable, else its line in user-dirs.dirs, else |fallback|
// below the home folder.
std::string XdgUserDir(const char* var, const char* fallback) {
  std::string v = Get(var);
  if (!v.empty()) return StripSlash(v);
  std::ifstream file(XdgConfig() + "/user-dirs.dirs");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    std::string dir = UserDirFromText(text.str(), var, Home());
    if (!dir.empty()) return StripSlash(dir);
  }
  return Home() + "/" + fallback;
}

// The variable, else the sandbox folder, else the fallback.
std::string Resolve(const char* var, const char* sandbox_rel, const std::string& fallback) {
  std::string v = Get(var);
  if (!v.empty()) return StripSlash(v);
  std::string root = PlatformRoot();
  if (!root.empty()) return root + "/" + sandbox_rel;
  return fallback;
}

}  // namespace

std::string PlatformRoot() { return StripSlash(Get("QX_PLATFORM_ROOT")); }

std::string MainClientDir() {
  return Resolve("QX_MAIN_DIR", "main", XdgData() + "/qxplatform/main");
}

std::string DocumentsDir() {
  // The fallback is only worked out outside a sandbox, where it is used.
  std::string v = Get("QX_DOCUMENTS_DIR");
  if (!v.empty() || !PlatformRoot().empty()) return Resolve("QX_DOCUMENTS_DIR", "documents", std::string());
  return XdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
}

std::string SpecialFolderDir(int csidl) {
  switch (csidl) {
    case 0x00:
      if (!Get("QX_FOLDER_DESKTOP").empty() || !PlatformRoot().empty()) {
        return Resolve("QX_FOLDER_DESKTOP", "folders/desktop", std::string());
      }
      return XdgUserDir("XDG_DESKTOP_DIR", "Desktop");
    case 0x02:
      return Resolve("QX_FOLDER_PROGRAMS", "folders/programs", XdgData() + "/applications");
    case 0x1A:
      return Resolve("QX_FOLDER_APPDATA", "folders/appdata", XdgConfig());
    case 0x23:
      return Resolve("QX_FOLDER_COMMON_APPDATA", "folders/common_appdata", "/var/lib/qxplatform");
    case 0x2E:
      return Resolve("QX_FOLDER_COMMON_DOCUMENTS", "folders/common_documents", "/srv/qxplatform/documents");
    default:
      return std::string();
  }
}

std::string RegistryDir() {
  return Resolve("QX_REGISTRY_DIR", "registry", XdgData() + "/qxplatform/registry");
}

// The fallback is empty on purpose: an empty result makes the drive calls list the native mounts
// instead of a drive map.
std::string DrivesDir() { return Resolve("QX_DRIVES_DIR", "drives", std::string()); }

std::string AgentCenterDir(const std::string& center) {
  std::string base = Resolve("QX_AGENT_DIR", "agents", std::string());
  if (!base.empty()) return base + "/" + center;
  std::string runtime = Get("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return StripSlash(runtime) + "/" + center;
  // /tmp is shared by all users, so the user id keeps their folders apart: center "x" for user
  // 1000 gives "/tmp/x-1000".
  return "/tmp/" + center + "-" + std::to_string(getuid());
}

std::string LogDir() {
  std::string state = Get("XDG_STATE_HOME");
  return Resolve("QX_LOG_DIR", "logs", (state.empty() ? Home() + "/.local/state" : StripSlash(state)) + "/qxplatform/logs");
}

int OSMajorVersion() {
  std::string v = Get("QX_OS_MAJOR_VERSION");
  if (v.empty()) return 10;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // strtol stops at the first character that is no digit, so "6.1" gives 6. Text without a leading
  // number, values below 1 and values above 1000 fall back to 10.
  return (end == v.c_str() || n <= 0 || n > 1000) ? 10 : static_cast<int>(n);
}

std::string AnsiCodePage() {
  std::string v = Get("QX_ANSI_CODEPAGE");
  return v.empty() ? std::string("UTF-8") : v;
}

std::string WindowsRunner() { return Get("QX_WINDOWS_RUNNER"); }

std::string WinePrefix() {
  std::string prefix = Get("WINEPREFIX");
  return prefix.empty() ? Home() + "/.wine" : StripSlash(prefix);
}

std::string Elevator() { return Get("QX_ELEVATOR"); }

std::string UserDirFromText(const std::string& text, const std::string& key, const std::string& home) {
  std::istringstream lines(text);
  std::string line;
  std::string found;
  // The last line of the key counts, as for the shell that sources the file.
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    if (line.compare(at, key.size(), key) != 0) continue;
    at = line.find_first_not_of(" \t", at + key.size());
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"') continue;
    ++at;
    std::string dir;
    if (line.compare(at, 5, "$HOME") == 0 && (at + 5 == line.size() || line[at + 5] == '/' || line[at + 5] == '"')) {
      dir = home;
      at += 5;
    } else if (at >= line.size() || line[at] != '/') {
      continue;  // only "$HOME/..." and absolute paths are meant
    }
    bool closed = false;
    for (; at < line.size(); ++at) {
      if (line[at] == '"') {
        closed = true;
        break;
      }
      if (line[at] == '\\' && at + 1 < line.size()) ++at;
      dir += line[at];
    }
    if (!closed || dir.empty() || dir.find('\0') != std::string::npos) continue;
    found = dir;
  }
  return found;
}

void MakeFolderSettingsAbsolute() {
  static const char* const kFolderSettings[] = {
      "QX_PLATFORM_ROOT",        "QX_MAIN_DIR",       "QX_DOCUMENTS_DIR",           "QX_FOLDER_DESKTOP",
      "QX_FOLDER_PROGRAMS",      "QX_FOLDER_APPDATA", "QX_FOLDER_COMMON_APPDATA",   "QX_FOLDER_COMMON_DOCUMENTS",
      "QX_REGISTRY_DIR",         "QX_DRIVES_DIR",     "QX_AGENT_DIR",               "QX_LOG_DIR"};
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return;
  for (const char* name : kFolderSettings) {
    const std::string v = Get(name);
    if (v.empty() || v[0] == '/') continue;
    setenv(name, (std::string(cwd) + "/" + v).c_str(), 1);
  }
}

}  // namespace env
}  // namespace winport
