// Small file helpers: read a whole (bounded) file, replace a file atomically. Native paths.
#pragma once

#include <string>

namespace winport {
namespace fileio {

// Reads at most |limit| bytes of a native path; false when it cannot be opened.
bool ReadAll(const std::string& native, std::string* out, size_t limit = 64u << 20);
// Writes through a temporary file beside |native|, fsync and rename.
bool WriteAtomically(const std::string& native, const std::string& bytes);

}  // namespace fileio
}  // namespace winport
