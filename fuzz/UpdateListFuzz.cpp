// Fuzzes the update list parser with any bytes, read for "main" with an invalid current version
// and for "mini" at 1.0.5 as a user outside the gray release. On success the taken records must
// be newer than the current version, in ascending order, each with a version and an
// address; a parse of the same text must give the same records again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Updater/UpdateInfo.h"

namespace {

void Check(const std::string& text, const char* type, const UpdateVersion& current, bool gray_user) {
  CUpdateInfo info;
  const int ok = info.ParseUpdateList(type, text, current, UpdateVersion(), gray_user);
  if (!ok) {
    if (info.ErrorText().empty()) abort();
    return;
  }
  UpdateVersion previous;
  const ProtoValue& taken = info.taken();
  for (size_t i = 0; i < taken.size(); ++i) {
    const ProtoValue& record = taken.at(i);
    if (record["url"].string().empty()) abort();
    const UpdateVersion v = updatever::ParseConfigForm(record["version"].string());
    // The short texts of 65535 parts do not read back in the configuration form; others must.
    if (!v.IsValid()) continue;
    // A newer record may share the current version's short text (its build is greater).
    if (current.IsValid() && v < current) abort();
    if (previous.IsValid() && v < previous) abort();  // short texts may repeat (builds differ)
    previous = v;
  }
  if (current.IsValid() && !info.GetLatestVersion().IsValid()) {
    if (taken.size() == 0) abort();  // with no patch left, the latest is the current version
  }
  CUpdateInfo again;
  if (!again.ParseUpdateList(type, text, current, UpdateVersion(), gray_user)) abort();
  if (again.taken() != info.taken() || again.skipped_ != info.skipped_) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, "main", UpdateVersion(), true);
  Check(text, "mini", UpdateVersion::Make(1, 0, 5), false);
  return 0;
}
