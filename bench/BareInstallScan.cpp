// The bare way of finding which games of a server list are installed, the baseline of the service
// start benchmarks: one GET of the list (a curl easy handle), one jsoncpp parse, then every source
// walked once (the remembered and the launcher's install paths, the shortcut folders, the running
// processes, the disks' folders) into hash maps by lower-case name, and each game's names looked up
// there in the search's order; a candidate counts when it holds the game's process and an
// "update.ini" with a version. Prints "done <games> <installed>". The shortcuts are read with
// winport's reader of the format (there is no other on this system); the rest is plain POSIX.
// Reads the settings of a sandbox: QX_PLATFORM_ROOT and QX_GAME_INFO_URL.
#include <curl/curl.h>
#include <dirent.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "BareIni.h"
#include "winport/ShellLink.h"
#include "winport/TextCodec.h"

namespace {

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::vector<std::string> List(const std::string& dir, bool dirs_only) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (dirs_only && e->d_type != DT_DIR) continue;
    names.push_back(name);
  }
  closedir(d);
  return names;
}

std::string DirOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// "D:\Games\x" below the sandbox's drive folders.
std::string DrivePath(const std::string& root, const std::wstring& windows) {
  std::string p = winport::text::WideToUtf8(windows);
  if (p.size() < 2 || p[1] != ':') return p;
  std::string out = root + "/drives/" + Lower(p.substr(0, 2));
  for (size_t i = 2; i < p.size(); ++i) out += p[i] == '\\' ? '/' : p[i];
  return out;
}

}  // namespace

int main() {
  const char* root_env = getenv("QX_PLATFORM_ROOT");
  const char* url = getenv("QX_GAME_INFO_URL");
  if (!root_env || !url) return 2;
  const std::string root = root_env;
  std::string body;
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  const bool fetched = curl_easy_perform(e) == CURLE_OK;
  curl_easy_cleanup(e);
  if (!fetched) return 1;
  Json::Value list;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(body.data(), body.data() + body.size(), &list, &errors)) return 1;

  // Every source once, by lower-case executable name or by client id.
  std::unordered_map<std::string, std::string> by_exe;  // first folder holding a name
  auto offer = [&](const std::string& exe, const std::string& dir) { by_exe.emplace(Lower(exe), dir); };
  const qxbench::BareIni saved = qxbench::ParseBareIni(qxbench::ReadBareFile(root + "/GameSettings.ini"));
  const qxbench::BareIni launcher =
      qxbench::ParseBareIni(qxbench::ReadBareFile(root + "/folders/common_appdata/VarneLaucher.ini"));
  for (const std::string& folder : {root + "/folders/programs/瓦恩网络", root + "/folders/desktop",
                                    root + "/folders/appdata/Microsoft/Internet Explorer/Quick Launch"}) {
    for (const std::string& name : List(folder, false)) {
      winport::shelllink::LinkData link;
      if (!winport::shelllink::Load(winport::text::Utf8ToWide(folder + "/" + name), &link)) continue;
      const std::string target = winport::text::WideToUtf8(link.target);
      offer(target.substr(target.find_last_of('/') + 1), DirOf(target));
    }
  }
  char buf[4096];
  for (const std::string& pid : List("/proc", true)) {
    const ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    const std::string exe(buf, static_cast<size_t>(n));
    offer(exe.substr(exe.find_last_of('/') + 1), DirOf(exe));
  }
  for (const std::string& drive : List(root + "/drives", true)) {
    for (const char* folder : {"/瓦恩网络", "/game", "/games", ""}) {
      const std::string base = root + "/drives/" + drive + folder;
      for (const std::string& sub : List(base, true)) {
        for (const std::string& name : List(base + "/" + sub, false)) offer(name, base + "/" + sub);
      }
    }
  }

  auto valid = [](const std::string& dir, const std::string& process) {
    struct stat st;
    if (dir.empty() || stat((dir + "/" + process).c_str(), &st) != 0) return false;
    const std::string ini = qxbench::ReadBareFile(dir + "/update.ini");
    return ini.find("Version=") != std::string::npos && ini.find("Version=0.0.1") == std::string::npos;
  };
  int games = 0;
  int installed = 0;
  const Json::Value& all = list["extData"]["games"];
  for (const Json::Value& game : all) {
    ++games;
    const std::wstring id = winport::text::Utf8ToWide(std::to_string(game["Id"].asUInt()));
    const std::string process = game["Process"].asString();
    std::vector<std::string> candidates;
    for (const qxbench::BareIni* ini : {&saved, &launcher}) {
      auto section = ini->find(id);
      if (section == ini->end()) continue;
      auto path = section->second.find(L"InstallPath");
      if (path != section->second.end()) candidates.push_back(DrivePath(root, path->second));
    }
    for (const char* member : {"OldUpdater", "Process", "UpdaterProcess"}) {
      auto it = by_exe.find(Lower(game[member].asString()));
      if (it != by_exe.end()) candidates.push_back(it->second);
    }
    for (const std::string& dir : candidates) {
      if (valid(dir, process)) {
        ++installed;
        break;
      }
    }
  }
  std::printf("done %d %d\n", games, installed);
  std::fflush(stdout);
  return 0;
}
