// Name resolution through chosen name servers, against loopback DNS responders.
#include <gtest/gtest.h>

#include <ares.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BaseCore/Singleton.h"
#include "QXCommonLib/NetToolThread.h"
#include "testsupport/DnsResponder.h"
#include "winport/MessageLoop.h"

namespace {

using qxtest::DnsResponder;

// Filled on the network thread, read here after the completion was posted to this thread.
struct Outcome {
  // Has to be set before the resolution starts, because the completion uses it to get back to the
  // test's thread.
  std::shared_ptr<winport::LoopPoster> poster;
  int calls = 0;  // on this thread
  // Atomic because the network thread counts here while the test thread reads; a second completion
  // shows up even before its posted part has run.
  std::atomic<int> raw_calls{0};
  int code = -1;
  std::string domain, ip_list;
  std::vector<std::wstring> addresses;
  bool on_network_thread = false;
  std::thread::id test_thread;
};

// Runs on the network thread and changes only raw_calls there. The results are copied into the
// posted function, since the references may be gone when it runs, and are stored on the test's
// thread, so the other fields need no lock. The Outcome has to live until that function has run.
void OnResolved(int code, void* context, const std::string& domain, const std::string& ip_list,
                const std::vector<std::wstring>& addresses) {
  auto* o = static_cast<Outcome*>(context);
  ++o->raw_calls;
  bool elsewhere = std::this_thread::get_id() != o->test_thread;
  o->poster->Post([o, code, domain, ip_list, addresses, elsewhere] {
    ++o->calls;
    o->code = code;
    o->domain = domain;
    o->ip_list = ip_list;
    o->addresses = addresses;
    o->on_network_thread = elsewhere;
  });
}

class DnsTest : public ::testing::Test {
 protected:
  // The tool thread is a singleton shared with other tests. 400 ms keeps the rows with a silent
  // server short, and TearDown sets a longer time-out for whatever runs next.
  void SetUp() override { CSingleton<CNetToolThread>::Instance().SetTimeoutMs(400); }
  void TearDown() override { CSingleton<CNetToolThread>::Instance().SetTimeoutMs(5000); }

  // Resolves and waits for the completion, then checks that no second one follows.
  void Resolve(const std::string& host, const std::string& servers, Outcome& o) {
    o.poster = winport::MessageLoop::ForCurrentThread().Poster();
    o.test_thread = std::this_thread::get_id();
    ASSERT_TRUE(CSingleton<CNetToolThread>::Instance().StartDNSResolve(&o, host, servers, OnResolved));
    // Runs this thread's loop, without which the posted results would never arrive. The limit of
    // 20000 lies far above the 400 ms time-out, so reaching it means that no completion came.
    ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil([&] { return o.calls > 0; }, 20000));
  }
};

TEST_F(DnsTest, AnswersSilenceAndBadInput) {
  DnsResponder one({"10.1.2.3"});
  DnsResponder two({"10.1.2.3", "10.1.2.4"});
  DnsResponder silent({}, DnsResponder::Mode::kSilent);
  DnsResponder nxdomain({}, DnsResponder::Mode::kNoSuchName);
  DnsResponder empty({});
  // |asked|: the questions each responder gets, in the order one, two, silent, nxdomain, empty
  // (-1: at least one, as many as the retries within the time-out allow).
  struct Row {
    const char* name;
    std::string servers;
    int code;
    std::string ip_list;
    size_t addresses;
    std::vector<int> asked;
  } rows[] = {
      {"one record", one.Address(), 0, "10.1.2.3", 1, {1, 0, 0, 0, 0}},
      {"two records", two.Address(), 0, "10.1.2.3;10.1.2.4", 2, {0, 1, 0, 0, 0}},
      {"a silent server", silent.Address(), ARES_ETIMEOUT, "", 0, {0, 0, -1, 0, 0}},
      {"the second server answers", silent.Address() + ";" + one.Address(), 0, "10.1.2.3", 1, {1, 0, -1, 0, 0}},
      {"no such name", nxdomain.Address(), ARES_ENOTFOUND, "", 0, {0, 0, 0, 1, 0}},
      {"no records", empty.Address(), ARES_ENODATA, "", 0, {0, 0, 0, 0, 1}},
      {"not an address", "ns.example", ARES_EBADSTR, "", 0, {0, 0, 0, 0, 0}},
      {"bad port", "127.0.0.1:99999", ARES_EBADSTR, "", 0, {0, 0, 0, 0, 0}},
      {"no server", " ; ", ARES_EBADSTR, "", 0, {0, 0, 0, 0, 0}},
  };
  const DnsResponder* responders[] = {&one, &two, &silent, &nxdomain, &empty};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The responders serve all rows and their counters keep growing, so each row compares against
    // the counts taken before it.
    int before[5];
    for (int i = 0; i < 5; ++i) before[i] = responders[i]->Queries();
    Outcome o;
    Resolve("games.example", row.servers, o);
    EXPECT_EQ(row.code, o.code);
    EXPECT_EQ(row.ip_list, o.ip_list);
    EXPECT_EQ(row.addresses, o.addresses.size());
    EXPECT_EQ("games.example", o.domain);
    // Holds for the bad server texts as well: they are accepted by StartDNSResolve and reported
    // through the completion as ARES_EBADSTR, with no question sent.
    EXPECT_TRUE(o.on_network_thread);
    if (row.addresses == 2) {
      EXPECT_EQ(L"10.1.2.4", o.addresses[1]);
    }
    // Lets anything still posted to this thread run while the Outcome it points to exists.
    winport::MessageLoop::ForCurrentThread().RunUntilIdle();
    EXPECT_EQ(1, o.raw_calls.load());
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      int asked = responders[i]->Queries() - before[i];
      if (row.asked[i] < 0) {
        EXPECT_GE(asked, 1);
      } else {
        EXPECT_EQ(row.asked[i], asked);
      }
    }
  }
}

TEST_F(DnsTest, AsksOnlyTheGivenServers) {
  // A name the hosts file knows is still asked of the given server, which never answers.
  DnsResponder silent({}, DnsResponder::Mode::kSilent);
  Outcome o;
  Resolve("localhost", silent.Address(), o);
  // An answer from the hosts file would give code 0, so the time-out shows that the file was not
  // used.
  EXPECT_EQ(ARES_ETIMEOUT, o.code);
  EXPECT_GE(silent.Queries(), 1);
}

TEST_F(DnsTest, ManyResolutionsAtOnceEachCompleteOnce) {
  DnsResponder one({"192.0.2.7"});
  // Each Outcome's address is the context of a running resolution. Holding them by pointer keeps
  // those addresses fixed while the vector grows.
  std::vector<std::unique_ptr<Outcome>> all;
  for (int i = 0; i < 20; ++i) {
    all.push_back(std::make_unique<Outcome>());
    all.back()->poster = winport::MessageLoop::ForCurrentThread().Poster();
    all.back()->test_thread = std::this_thread::get_id();
    ASSERT_TRUE(CSingleton<CNetToolThread>::Instance().StartDNSResolve(all.back().get(), "h" + std::to_string(i),
                                                                      one.Address(), OnResolved));
  }
  ASSERT_TRUE(winport::MessageLoop::ForCurrentThread().RunUntil(
      [&] {
        for (auto& o : all)
          if (o->calls == 0) return false;
        return true;
      },
      20000));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(0, all[i]->code);
    EXPECT_EQ("192.0.2.7", all[i]->ip_list);
    // Domains h0 to h19 have to come back to their own contexts, which shows that answers running
    // side by side are not mixed up.
    EXPECT_EQ("h" + std::to_string(i), all[i]->domain);
  }
  EXPECT_EQ(20, one.Queries());  // one question each, none repeated
  // Without a completion function the start itself is refused, instead of an error being reported
  // later.
  EXPECT_FALSE(CSingleton<CNetToolThread>::Instance().StartDNSResolve(nullptr, "h", one.Address(), nullptr));
}

}  // namespace
