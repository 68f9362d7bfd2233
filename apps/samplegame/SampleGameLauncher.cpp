#include "SampleGameLauncher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "BaseCore/ProtoValue.h"
#include "PeerSupport.h"

// POSIX has the program declare this itself; passing it on gives the copy the same environment.
extern char** environ;

namespace samplegame {
namespace {

void Report(const char* event, const std::string& path, long pid, const std::string& error) {
  ProtoValue line(ProtoValue::objectValue);
  line["event"] = event;
  line["path"] = path;
  // A pid of 0 and an empty error mean "not known" and leave their members out of the line.
  if (pid > 0) line["pid"] = static_cast<unsigned int>(pid);
  if (!error.empty()) line["error"] = error;
  qxpeer::PrintJson(line);
}

}  // namespace

int RunLauncher(const Options& options, const std::vector<std::string>& args) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path target(options.launch_as);
  if (!target.has_parent_path()) target = self.parent_path() / target;
  if (ec || target == self) {
    Report("launch_failed", target.string(), 0, "the copy would replace this program");
    return 1;
  }
  // Written under a temporary name and renamed, so that the copy never runs half written.
  const std::filesystem::path part = target.string() + ".part";
  std::filesystem::copy_file(self, part, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::permissions(part, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec, ec);
  if (!ec) std::filesystem::rename(part, target, ec);
  if (ec) {
    std::filesystem::remove(part);
    Report("launch_failed", target.string(), 0, ec.message());
    return 1;
  }
  std::vector<std::string> argv_store = {target.string()};
  // The copy gets every option but --launch-as, in either form: it would launch again.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--launch-as") {
      ++i;
      continue;
    }
    if (args[i].rfind("--launch-as=", 0) == 0) continue;
    argv_store.push_back(args[i]);
  }
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv_store[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    Report("launch_failed", target.string(), 0, "the copy could not be started");
    return 1;
  }
  Report("launched", target.string(), pid, "");
  return 0;
}

}  // namespace samplegame
