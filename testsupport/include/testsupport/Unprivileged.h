// Running a piece of a test without root's rights, so that refused-access paths are exercised
// even when the tests run as root (root passes every permission check).
#pragma once

#include <functional>
#include <sys/types.h>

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

}  // namespace qxtest
