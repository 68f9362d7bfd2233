// Temporary folders and environment settings that undo themselves.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qxtest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything below it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string Sub(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets environment variables for a scope and restores their old values.
class EnvScope {
 public:
  EnvScope() = default;
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A platform sandbox: a TempDir used as QX_PLATFORM_ROOT (with the standard folders made) for the
// scope; the settings that would point elsewhere are cleared.
class Sandbox {
 public:
  Sandbox();
  const std::string& root() const { return dir_.path(); }
  std::string Sub(const std::string& rel) const { return dir_.Sub(rel); }
  EnvScope& env() { return env_; }

 private:
  TempDir dir_;
  EnvScope env_;
};

// The sandbox of a whole test process, made by the test main before any test runs: a Sandbox
// whose HOME and XDG folders (data, state, config, cache, runtime, documents, desktop) point into
// its folder "home". With QX_PLATFORM_ROOT set nothing of ours falls back to those folders, so
// "home" stays empty unless code escapes its settings; child processes inherit all of it.
class ProcessSandbox : public Sandbox {
 public:
  ProcessSandbox();
  // The files below "home", as paths relative to it: each one was written by code that would
  // have written into the user's own folders outside a test.
  std::vector<std::string> Escaped() const;
};

// Helpers for test fixtures.
bool WriteFile(const std::string& path, const std::string& bytes);  // makes missing parents
std::string ReadFile(const std::string& path);                      // empty when missing
bool MakeDirs(const std::string& path);
void RemoveTree(const std::string& path);

}  // namespace qxtest
