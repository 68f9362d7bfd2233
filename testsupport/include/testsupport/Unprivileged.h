// Running a piece of a test without root's rights, so that refused-access paths are exercised
// even when the tests run as root (root passes every permission check).
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qxtest {

// The user the unprivileged body runs as: "nobody" (65534) when the tests run as root, else the
// current user. Give it the files the body must own (chown) before RunUnprivileged.
uid_t UnprivilegedUid();
gid_t UnprivilegedGid();

// Runs |body| in a forked child that first gives up root (supplementary groups, group, user) when
// it has it, and returns the body's result as the child's exit status (0..255). -1 when the child
// could not be started or did not exit normally, 255 when giving up root failed. The body must not
// start threads (a fork keeps only the calling thread).
int RunUnprivileged(const std::function<int()>& body);

// Copies of built programs for a child that runs as the unprivileged user: the build may lie where
// that user cannot enter (a checkout inside a folder of mode 0700, as root's home is), so |programs|
// of TestBinDir() are copied into "bin" and the build's shared libraries into "lib" of a fresh
// folder under /tmp that every user can enter. Point the child's QX_TEST_BIN_DIR at bin() and its
// LD_LIBRARY_PATH at lib(). The folder goes with the object.
class ReachableBuild {
 public:
  explicit ReachableBuild(const std::vector<std::string>& programs);
  ~ReachableBuild();
  ReachableBuild(const ReachableBuild&) = delete;
  ReachableBuild& operator=(const ReachableBuild&) = delete;
  // False when a copy failed; error() says which.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::string bin() const { return root_ + "/bin"; }
  std::string lib() const { return root_ + "/lib"; }

 private:
  std::string root_;
  std::string error_;
};

}  // namespace qxtest
