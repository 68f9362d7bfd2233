// Test main of the game instance tests: one sandbox for the whole process, in which the
// singletons that fix their paths when first built (the game settings file, the path manager)
// are made. Tests lay out their own sandboxes on top for everything read at each call.
#include <gtest/gtest.h>

#include "Config/GameSettings.h"
#include "Config/RKPathMgr.h"
#include "GameInfoTestSupport.h"
#include "frame/Singleton.h"
#include "testsupport/TestMain.h"

namespace gametest {

qxtest::Sandbox* g_process_sandbox = nullptr;

std::string ProcessSandboxRoot() { return g_process_sandbox->root(); }

}  // namespace gametest

int main(int argc, char** argv) {
  return qxtest::RunTestsInSandbox(argc, argv, [](qxtest::ProcessSandbox& sandbox) {
    gametest::g_process_sandbox = &sandbox;
    CSingleton<CRKPathMgr>::Instance().SetDocumentPath(gametest::W(sandbox.Sub("documents")));
    CSingleton<CRKPathMgr>::Instance().GetCommonDownloadConfigPath();
    CSingleton<CGameSettings>::Instance();
  });
}
