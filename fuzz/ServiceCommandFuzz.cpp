// The service's host commands: any JSON text the main client may send as message 0x100 reaches
// QxService::HandleHostCommand, which must answer it (ok or an error) and never crash. The
// registry holds two games that are not installed, so that game commands get past the id checks
// without starting programs; everything lies in a sandbox of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Config/GameLocalInfoMgr.h"
#include "Config/RKPathMgr.h"
#include "GameCenter/GameCenter.h"
#include "GameInfoMgr/GameInfoMgr.h"
#include "QXCommonLib/JsonConvertor.h"
#include "Service.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"
#include "winport/MessageLoop.h"
#include "winport/TextCodec.h"

namespace {

qxservice::QxService& Service() {
  // Removed at exit, after the singletons made below (they were made later).
  static qxtest::Sandbox sandbox;
  static qxservice::QxService* service = [] {
    CSingleton<CRKPathMgr>::Instance().SetDocumentPath(winport::text::Utf8ToWide(sandbox.Sub("documents")));
    std::wstring text;
    CGameCenter::ConvertGameList(
        R"({"extData": {"games": [{"Id": 101, "GameId": 9101, "Name": "A", "Process": "qxfuzz_a.exe"},
                                  {"Id": 102, "GameId": 9102, "Name": "B", "Process": "qxfuzz_b.exe"}]}})",
        text);
    CSingleton<GameLocalInfoMgr>::Instance().SetGameListText(text);
    auto* s = new qxservice::QxService(qxservice::ServiceOptions{L"qxservice"});
    s->RefreshGames();
    winport::MessageLoop::ForCurrentThread().RunUntil([s] { return !s->Deriving(nullptr, nullptr); });
    return s;
  }();
  return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxservice::QxService& service = Service();
  ProtoValue message;
  if (!ProtoValueJsonConvertor::JsonStr2ProtoValue(std::string(reinterpret_cast<const char*>(data), size), message) ||
      !message.isObject()) {
    return 0;
  }
  const ProtoValue answer = service.HandleHostCommand(message);
  // Every command gets an answer that says whether it worked.
  if (!answer.has_member("ok")) __builtin_trap();
  return 0;
}
