/*
 * Gives tests a temporary folder, environment changes that undo themselves, and sandboxes that
 * combine the two, along with small file helpers. The cleanup sits in the destructors, so the
 * objects must outlive whatever uses their folders or variables. Sandbox points the platform root
 * at its own folder, and ProcessSandbox adds a home folder whose contents can be inspected
 * afterwards.
 */
#include "testsupport/TempDir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxtest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X letters in place, so the template has
  // to be a writable string.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qxtest-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  // An empty path marks failure, and the destructor then removes nothing.
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

// A saved nullopt means the variable did not exist, so it is removed again rather than set to an
// empty text.
EnvScope::~EnvScope() {
  for (auto& [name, old] : saved_) {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

void EnvScope::Set(const std::string& name, const std::string& value) {
  // Only the first change of a name is remembered. After Set("A", "1") and Set("A", "2") the scope
  // still restores the value from before both.
  if (!saved_.count(name)) {
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

void EnvScope::Unset(const std::string& name) {
  if (!saved_.count(name)) {
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  unsetenv(name.c_str());
}

Sandbox::Sandbox() {
  env_.Set("QX_PLATFORM_ROOT", dir_.path());
  // Values inherited from the shell that started the tests would otherwise reach the code under
  // test.
  for (const char* var : {"QX_MAIN_DIR", "QX_DOCUMENTS_DIR", "QX_FOLDER_DESKTOP", "QX_FOLDER_PROGRAMS",
                          "QX_FOLDER_APPDATA", "QX_FOLDER_COMMON_APPDATA", "QX_FOLDER_COMMON_DOCUMENTS",
                          "QX_REGISTRY_DIR", "QX_DRIVES_DIR", "QX_AGENT_DIR", "QX_LOG_DIR",
                          "QX_OS_MAJOR_VERSION"}) {
    env_.Unset(var);
  }
  for (const char* sub : {"main", "documents", "folders/desktop", "folders/appdata", "folders/programs",
                          "folders/common_appdata", "folders/common_documents", "registry", "drives/c:",
                          "agents", "logs"}) {
    MakeDirs(dir_.Sub(sub));
  }
}

ProcessSandbox::ProcessSandbox() {
  const std::string home = Sub("home");
  MakeDirs(home);
  env().Set("HOME", home);
  const struct {
    const char* var;
    const char* rel;
  } folders[] = {
      {"XDG_DATA_HOME", "/.local/share"}, {"XDG_STATE_HOME", "/.local/state"}, {"XDG_CONFIG_HOME", "/.config"},
      {"XDG_CACHE_HOME", "/.cache"},      {"XDG_RUNTIME_DIR", "/run"},         {"XDG_DOCUMENTS_DIR", "/Documents"},
      {"XDG_DESKTOP_DIR", "/Desktop"},
  };
  // The folders are named but not created, so whatever appears in them was made by the code that
  // ran.
  for (const auto& f : folders) env().Set(f.var, home + f.rel);
}

// Lists paths relative to the home folder. Folders alone do not count, and an error in the walk
// ends the list early.
std::vector<std::string> ProcessSandbox::Escaped() const {
  std::vector<std::string> out;
  const std::filesystem::path home = Sub("home");
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec)) out.push_back(std::filesystem::relative(it->path(), home, ec).string());
  }
  return out;
}

bool MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  auto slash = path.rfind('/');
  // The check for a slash past the first character keeps "/x" from asking for a folder with an
  // empty name.
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Folders made read-only by a test are opened up first so that they can be removed. Only the
  // folders themselves: a link to a folder elsewhere (a drive link to "/") is never followed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator steps on, because that step is what enters the folder and would
    // fail without the rights.
    if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path, ec);
}

}  // namespace qxtest
