// Test main of the update side: one sandbox for the whole process, in which the singletons that
// fix their paths when first built (the game settings file, the path manager) are made.
#include <gtest/gtest.h>

#include "Config/GameSettings.h"
#include "Config/RKPathMgr.h"
#include "UpdaterTestSupport.h"
#include "frame/Singleton.h"
#include "testsupport/TestMain.h"

namespace updatertest {
qxtest::Sandbox* g_sandbox = nullptr;
const qxtest::Sandbox& ProcessSandbox() { return *g_sandbox; }
}  // namespace updatertest

int main(int argc, char** argv) {
  return qxtest::RunTestsInSandbox(argc, argv, [](qxtest::ProcessSandbox& sandbox) {
    updatertest::g_sandbox = &sandbox;
    CSingleton<CRKPathMgr>::Instance().SetDocumentPath(winport::text::Utf8ToWide(sandbox.Sub("documents")));
    CSingleton<CRKPathMgr>::Instance().GetCommonDownloadConfigPath();
    CSingleton<CGameSettings>::Instance();
  });
}
