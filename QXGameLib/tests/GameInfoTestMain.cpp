// Test main of the game instance tests: one sandbox for the whole process, in which the
// singletons that fix their paths when first built (the game settings file, the path manager)
// are made. Tests lay out their own sandboxes on top for everything read at each call.
#include <gtest/gtest.h>

#include "Config/GameSettings.h"
#include "Config/RKPathMgr.h"
#include "GameInfoTestSupport.h"
#include "frame/Singleton.h"
#include "testsupport/TempDir.h"

namespace gametest {

qxtest::Sandbox* g_process_sandbox = nullptr;

std::string ProcessSandboxRoot() { return g_process_sandbox->root(); }

}  // namespace gametest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qxtest::Sandbox sandbox;
  gametest::g_process_sandbox = &sandbox;
  CSingleton<CRKPathMgr>::Instance().SetDocumentPath(gametest::W(sandbox.Sub("documents")));
  CSingleton<CRKPathMgr>::Instance().GetCommonDownloadConfigPath();
  CSingleton<CGameSettings>::Instance();
  const int result = RUN_ALL_TESTS();
  gametest::g_process_sandbox = nullptr;
  return result;
}
