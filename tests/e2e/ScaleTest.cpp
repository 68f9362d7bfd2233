// The service with a large catalogue: a list of 50,000 games served on loopback, derived while the
// main client's commands are answered, and listed whole by "qxmain games" through its pages.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"
#include "QXCommonLib/JsonConvertor.h"
#include "testsupport/ScalePlatform.h"

namespace {

using e2e::Platform;

// Under the sanitizers every program runs several times slower: a fifth of the list still
// derives over many slices of the loop and takes many pages, and keeps the run well under a minute.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kGames = 10000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kGames = 10000;
#else
constexpr int kGames = 50000;
#endif
#else
constexpr int kGames = 50000;
#endif

// The answer "qxmain games" printed ({"event": "json", "json": ...}); null when none came
// (|output| then gets what it printed).
ProtoValue GamesAnswer(std::string* output) {
  qxtest::ChildProcess qxmain;
  if (!qxmain.Start(Platform::Program("qxmain"), {"games"})) return ProtoValue();
  const int code = qxmain.Finish(60000);
  output->clear();
  for (const std::string& line : qxmain.Lines()) {
    ProtoValue value;
    if (code == 0 && line.find("\"event\":\"json\"") != std::string::npos &&
        ProtoValueJsonConvertor::JsonStr2ProtoValue(line, value)) {
      return value["json"];
    }
    *output += line.substr(0, 300) + "\n";
  }
  *output += "exit status " + std::to_string(code);
  return ProtoValue();
}

TEST(ServiceScaleTest, ALargeListIsListedWhileItIsDerivedAndWholeAfterwards) {
  Platform platform;  // its own four games are not served here: the list below is
  qxtest::HttpServer::Script list;
  list.body = qxtest::ScalePlatform::GameListJson(kGames, false);
  list.content_type = "application/json";
  platform.server.Set("/gamelist", list);
  // The first games are installed (or decoys); the rest of the list is searched for in vain.
  constexpr int kLaidOut = 2000;
  ASSERT_TRUE(qxtest::ScalePlatform::LayOut(platform.sandbox.root(), kLaidOut, platform.server.Url("/update/")));

  // The main client stays while the commands come and go.
  qxtest::ChildProcess watch;
  ASSERT_TRUE(watch.Start(Platform::Program("qxmain"), {"watch"}));
  ASSERT_FALSE(watch.WaitForLine([](const std::string& l) { return l.find("\"watching\"") != std::string::npos; })
                   .empty());
  auto service = platform.StartService();
  ASSERT_TRUE(service);

  // Until the list has arrived the service answers with no games; then while it derives.
  // A command before the service's agent is up finds no service, and one sent while the list
  // is turned into the registry may time out; once the derivation runs every one is answered.
  ProtoValue during;
  std::string output;
  for (int tries = 0; tries < 200; ++tries) {
    during = GamesAnswer(&output);
    if (during.isNull()) continue;
    ASSERT_EQ(during["ok"].integer(), 1);
    if (during["total"].integer() > 0) break;
  }
  ASSERT_FALSE(during.isNull()) << output;
  EXPECT_EQ(during["total"].integer(), kGames);
  EXPECT_EQ(during["deriving"].integer(), 1) << "the derivation was over before the first listing";
  EXPECT_EQ(during["result"].size(), static_cast<size_t>(kGames));

  // Listed again until every state is derived.
  ProtoValue after;
  for (int tries = 0; tries < 200; ++tries) {
    after = GamesAnswer(&output);
    ASSERT_FALSE(after.isNull()) << "a games command was not answered:\n" << output;
    if (after["deriving"].integer() == 0) break;
  }
  EXPECT_EQ(after["deriving"].integer(), 0);
  const ProtoValue& games = after["result"];
  ASSERT_EQ(games.size(), static_cast<size_t>(kGames));
  int installed = 0;
  for (size_t i = 0; i < games.size(); ++i) {
    EXPECT_EQ(static_cast<int>(games.at(i)["game_client_id"]), static_cast<int>(i) + 1);
    installed += games.at(i)["installed"].integer() ? 1 : 0;
  }
  EXPECT_EQ(installed, qxtest::ScalePlatform::InstalledCount(kLaidOut));

  service->Kill(SIGTERM);
  EXPECT_EQ(service->Finish(20000), 0);
  watch.Kill(SIGTERM);
  watch.Finish();
}

}  // namespace
