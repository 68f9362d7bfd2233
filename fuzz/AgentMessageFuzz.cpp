// Fuzz target of the service's reading of agent messages. The input is a message body:
//   - a body the agent library accepts reads back as values that write out to the same values
//     (an unsigned 64-bit value comes back as its low 32 bits, a none value is left out);
//   - handed to the main-client channel as a 0x9600 message, any body is read, parsed and logged
//     without fault, and in a dump of what parsed every secret member reads "***".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BaseCore/Logger.h"
#include "PeerLink/ShareMsg.h"
#include "QXAgent/AgentWire.h"
#include "QXAgentAdapter/QXAgentAdapter.h"
#include "QXCommonLib/JsonConvertor.h"
#include "frame/Singleton.h"

namespace {

void CheckRoundTrip(const std::string& body) {
  CShareMsg msg;
  if (!msg.SetBody(body)) return;
  ProtoValue values = qxwire::ReadValues(&msg);
  if (!values.isNull() && !values.isArray()) abort();
  CShareMsg again;
  if (!qxwire::AppendValues(values, &again)) abort();
  ProtoValue back = qxwire::ReadValues(&again);
  size_t j = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const ProtoValue& v = values[static_cast<int>(i)];
    if (v.isNull()) continue;
    if (j >= back.size()) abort();
    const ProtoValue& w = back[static_cast<int>(j++)];
    if (v.isInt()) {
      if (!w.isInt() || static_cast<unsigned int>(v) != static_cast<unsigned int>(w)) abort();
    } else if (v != w) {
      abort();
    }
  }
  if (j != back.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The channel logs every message it reads; a fuzz run writes no log file.
  static const bool quiet = [] {
    CSingleton<FileLogger>::Instance().SetEnabled(false);
    return true;
  }();
  (void)quiet;
  std::string body(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(body);

  // The same bytes as the JSON text of a main-client message, and as a whole body.
  CShareMsg json_msg(0x9600);
  json_msg.WriteStr(body);
  CShareMsg raw_msg(0x9600);
  raw_msg.SetBody(body);
  CQXAgentAdapter& adapter = CSingleton<CQXAgentAdapter>::Instance();
  for (CShareMsg* m : {&json_msg, &raw_msg}) {
    CShareMsg copy(*m);
    std::string text;
    ProtoValue parsed;
    if (qxwire::ReadJson(&copy, text, parsed) == qxwire::JsonRead::kOk) {
      // Every secret member of the dump reads back as "***".
      ProtoValue dumped;
      if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(qxwire::DumpForLog(parsed), dumped)) abort();
      for (size_t i = 0; i < parsed.size(); ++i) {
        const std::string& name = parsed.memberName(i);
        if (qxwire::IsSecretKey(name) && dumped.has_member(name) && dumped[name] != ProtoValue(L"***")) abort();
      }
    }
    adapter.OnShareAgentQXMainMsg(m, nullptr, nullptr);
  }
  adapter.Reset();
  return 0;
}
