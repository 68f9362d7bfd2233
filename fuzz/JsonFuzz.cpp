// Fuzzes the JSON reader with the round trip: what parses is written, and the written text
// parses again to an equal value and writes to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QXCommonLib/JsonConvertor.h"
#include "winport/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ProtoValue first;
  if (ProtoValueJsonConvertor::JsonStr2ProtoValue(text, first)) {
    std::string written;
    if (!ProtoValueJsonConvertor::ProtoValue2JsonStr(first, written)) abort();
    ProtoValue second;
    if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(written, second)) abort();
    if (second != first) abort();
    std::string again;
    if (!ProtoValueJsonConvertor::ProtoValue2JsonStr(second, again) || again != written) abort();
    std::wstring wide;
    if (!ProtoValueJsonConvertor::ProtoValue2JsonStr(first, wide)) abort();
    ProtoValue third;
    if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(wide, third) || third != first) abort();
  }
  // The wide entry point must survive any text as well.
  ProtoValue w;
  ProtoValueJsonConvertor::JsonStr2ProtoValue(winport::text::Utf8ToWide(text), w);
  return 0;
}
