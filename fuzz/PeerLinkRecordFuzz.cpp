// Fuzz target of the agent record parser (the "N.pid" files any process of the user can write):
// any text is either refused or read as a record that writes out to text reading back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Center.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  peerlink::Center::Record rec;
  if (!peerlink::Center::ParseRecord(text, &rec)) return 0;
  if (rec.pid == 0 || rec.start == 0) abort();  // a record that names no process came through
  std::string again = peerlink::Center::FormatRecord(rec);
  peerlink::Center::Record back;
  if (!peerlink::Center::ParseRecord(again, &back) || !(back == rec)) abort();
  return 0;
}
