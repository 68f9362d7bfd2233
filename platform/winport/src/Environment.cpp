#include "winport/Environment.h"

#include <unistd.h>

#include <cstdlib>

namespace winport {
namespace env {
namespace {

std::string Get(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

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
  std::string docs = Get("XDG_DOCUMENTS_DIR");
  return Resolve("QX_DOCUMENTS_DIR", "documents", docs.empty() ? Home() + "/Documents" : StripSlash(docs));
}

std::string SpecialFolderDir(int csidl) {
  switch (csidl) {
    case 0x00: {
      std::string desk = Get("XDG_DESKTOP_DIR");
      return Resolve("QX_FOLDER_DESKTOP", "folders/desktop", desk.empty() ? Home() + "/Desktop" : StripSlash(desk));
    }
    case 0x02:
      return Resolve("QX_FOLDER_PROGRAMS", "folders/programs", XdgData() + "/applications");
    case 0x1A: {
      std::string cfg = Get("XDG_CONFIG_HOME");
      return Resolve("QX_FOLDER_APPDATA", "folders/appdata", cfg.empty() ? Home() + "/.config" : StripSlash(cfg));
    }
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

std::string DrivesDir() { return Resolve("QX_DRIVES_DIR", "drives", std::string()); }

std::string AgentCenterDir(const std::string& center) {
  std::string base = Resolve("QX_AGENT_DIR", "agents", std::string());
  if (!base.empty()) return base + "/" + center;
  std::string runtime = Get("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return StripSlash(runtime) + "/" + center;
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

}  // namespace env
}  // namespace winport
