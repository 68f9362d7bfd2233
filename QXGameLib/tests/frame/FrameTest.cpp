// The library frame: the logging helper and event firing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/Events.h"
#include "frame/Log.h"

namespace {

// Counts how often a log argument is turned into text.
struct Costly {
  // A pointer, so that copies of the argument made on the way to the formatter all count into the
  // same variable.
  int* conversions;
  operator std::wstring() const {  // NOLINT(google-explicit-constructor)
    ++*conversions;
    return L"costly";
  }
};

struct Seen {
  int level;
  std::wstring unit;
  int line;
  std::wstring text;
};

class FrameLogTest : public ::testing::Test {
 protected:
  // The logger is a singleton shared with every other test in the binary. Its state is saved here
  // and put back by the destructor, which also drops the observer, since that refers to locals of
  // a test body that has ended.
  FrameLogTest() : trace_(CSingleton<TraceLogger>::Instance()) {
    was_on_ = trace_.IsEnabled();
    trace_.SetEnabled(false);
  }
  ~FrameLogTest() override {
    trace_.SetObserver(nullptr);
    trace_.SetEnabled(was_on_);
  }
  TraceLogger& trace_;
  bool was_on_ = false;
};

TEST_F(FrameLogTest, OffLoggerBuildsNoArgument) {
  int conversions = 0;
  int evaluated = 0;
  QXTRACE(kLogInfo, L"QXAgent", L"PutMsgToQX msg:%s %d", Costly{&conversions}, ++evaluated);
  EXPECT_EQ(conversions, 0);
  EXPECT_EQ(evaluated, 0) << "arguments of a line that goes nowhere are not evaluated";

  std::vector<Seen> seen;
  trace_.SetObserver([&](int level, const std::wstring& unit, int line, const std::wstring& text) {
    seen.push_back(Seen{level, unit, line, text});
  });
  int line = __LINE__ + 1;
  QXTRACE(kLogError, L"Updater\\GameUpdater", L"PutMsgToQX msg:%s %d", Costly{&conversions}, ++evaluated);
  EXPECT_EQ(conversions, 1);
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].level, 2);
  EXPECT_EQ(seen[0].unit, L"Updater\\GameUpdater");
  EXPECT_EQ(seen[0].line, line);
  EXPECT_EQ(seen[0].text, L"PutMsgToQX msg:costly 1");
}

TEST_F(FrameLogTest, NineArgumentsAndNone) {
  std::vector<Seen> seen;
  trace_.SetObserver([&](int level, const std::wstring& unit, int line, const std::wstring& text) {
    seen.push_back(Seen{level, unit, line, text});
  });
  QXTRACE(kLogInfo, L"GameCenter", L"%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9);
  QXTRACE(kLogInfo, L"GameCenter", L"plain %s");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, L"123456789");
  EXPECT_EQ(seen[1].text, L"plain ");
  if (seen.empty()) QXTRACE(kLogInfo, L"GameCenter", L"usable as the body of an if");
  else QXTRACE(kLogInfo, L"GameCenter", L"and of its else");
  EXPECT_EQ(seen.size(), 3u);
}

TEST(FrameEventTest, FiredEventsReachTheHostsSlots) {
  struct Got {
    int id;
    unsigned int wparam;
    long lparam;
    ProtoValue payload;
  };
  std::vector<Got> one, any;
  qx_event_process_.Register(EVT_PROCESS_QUIT, MakeQXSlot([&](int id, unsigned w, long l, const ProtoValue& p) {
                               one.push_back(Got{id, w, l, p});
                             }));
  qx_event_process_.Register(QXEventProcessorImpl::kAnyEvent,
                             MakeQXSlot([&](int id, unsigned w, long l, const ProtoValue& p) {
                               any.push_back(Got{id, w, l, p});
                             }));
  ProtoValue payload;
  payload["game_client_id"] = 12u;
  payload["process_quit"] = 1;
  FireGameEvent(EVT_PROCESS_QUIT, 12, -3, payload);
  FireGameEvent(EVT_QXMAIN_GONE, 0, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, EVT_PROCESS_QUIT);
  EXPECT_EQ(one[0].wparam, 12u);
  EXPECT_EQ(one[0].lparam, -3);
  EXPECT_EQ(one[0].payload, payload);
  ASSERT_EQ(any.size(), 1u) << "the catch-all slot gets only events without a slot of their own";
  EXPECT_EQ(any[0].id, EVT_QXMAIN_GONE);
  EXPECT_TRUE(any[0].payload.isNull());

  // A slot may unregister itself while it runs.
  qx_event_process_.Register(EVT_AGENT_DUPLICATE, MakeQXSlot([&](int id, unsigned, long, const ProtoValue&) {
                               qx_event_process_.UnRegister(id);
                               one.push_back(Got{id, 0, 0, ProtoValue()});
                             }));
  EXPECT_TRUE(qx_event_process_.FireQXEvent(EVT_AGENT_DUPLICATE, 0, 0, ProtoValue::null, true));
  FireGameEvent(EVT_AGENT_DUPLICATE, 0, 0);
  EXPECT_EQ(one.size(), 2u);
  EXPECT_EQ(any.size(), 2u);

  qx_event_process_.UnRegister(EVT_PROCESS_QUIT);
  qx_event_process_.UnRegister(QXEventProcessorImpl::kAnyEvent);
  EXPECT_FALSE(qx_event_process_.FireQXEvent(EVT_PROCESS_QUIT, 0, 0, ProtoValue::null, true));
  EXPECT_EQ(one.size(), 2u);
}

TEST(FrameEventTest, NamesOfTheEvents) {
  struct Row {
    int id;
    const char* name;
  };
  const Row rows[] = {{483, "EVT_GAME_START_RESULT"},     {496, "EVT_UPDATE_LIST_RESULT"},
                      {497, "EVT_LATEST_VERSION_RESULT"}, {514, "EVT_PROCESS_QUIT"},
                      {515, "EVT_GAME_RUN_STATUS"},       {519, "EVT_GAME_LIST_RETRIEVED"},
                      {520, "EVT_GAME_GRAY_INFO_RESULT"}, {529, "EVT_REPAIR_PROCESS_QUIT"},
                      {603, "EVT_GAME_INFO_URL_CHANGED"}, {652, "EVT_AGENT_MSG_RECEIVED"},
                      {653, "EVT_AGENT_DUPLICATE"},       {654, "EVT_QXMAIN_JSON_MSG"},
                      {655, "EVT_QXMAIN_GONE"},           {0, ""},
                      {-1, ""}};
  // An unknown id gives an empty string and not a null pointer, which EXPECT_STREQ would tell
  // apart.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_STREQ(QXGameEventName(r.id), r.name);
  }
}

}  // namespace
