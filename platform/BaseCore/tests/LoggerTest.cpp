/*
 * Exercises the file, trace and console loggers against a temporary directory, reading the results
 * back through the log file, an observer or captured standard error. The fixture points QX_LOG_DIR
 * at that directory before a test body makes its logger. Calls go through a small helper that
 * fills the argument slots a test leaves unused. Folding works by source, meaning a unit with its
 * line number, so tests that log many lines and need them kept vary the line number, while the
 * flood tests repeat it.
 */
#include "BaseCore/Logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TempDir.h"
#include "testsupport/TestClock.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void Log(LoggerBase& logger, int level, int line, const wchar_t* unit, const wchar_t* fmt,
         const CQXOBJ& a1 = CQXOBJ(), const CQXOBJ& a2 = CQXOBJ()) {
  const CQXOBJ e;
  logger.Log(level, line, unit, fmt, a1, a2, e, e, e, e, e, e, e);
}

class LoggerTest : public ::testing::Test {
 protected:
  // The constructor body runs once both members exist and before the test body, so a logger made
  // in a test already finds the variable set.
  LoggerTest() { env_.Set("QX_LOG_DIR", dir_.Sub("logs")); }
  qxtest::TempDir dir_;
  qxtest::EnvScope env_;
};

TEST_F(LoggerTest, FileLineCarriesTimeIdsLevelUnitAndLine) {
  FileLogger logger;
  Log(logger, 2, 123, L"Config\\GameListReader", L"ParseContent Succ! path:%s", L"C:\\games\\\u6e38\u620f");
  Log(logger, 0, 7, L"GameCenter", L"count %d of %u", -1, 5u);
  ASSERT_EQ(logger.FilePath().rfind(dir_.Sub("logs") + "/", 0), 0u) << logger.FilePath();
  std::vector<std::string> lines = Lines(qxtest::ReadFile(logger.FilePath()));
  ASSERT_EQ(lines.size(), 2u);
  std::string ids = std::to_string(getpid()) + " " + std::to_string(syscall(SYS_gettid));
  // regex_match has to cover the line from end to end, so a stray prefix or suffix fails too. The
  // six escaped bytes are the UTF-8 form of the two wide characters logged.
  std::regex first("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} " + ids +
                   " ERROR Config\\\\GameListReader:123 ParseContent Succ! path:C:\\\\games\\\\"
                   "\xe6\xb8\xb8\xe6\x88\x8f");
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  std::regex second(".* " + ids + " INFO GameCenter:7 count -1 of 5");
  EXPECT_TRUE(std::regex_match(lines[1], second)) << lines[1];
}

TEST_F(LoggerTest, ObserverSeesLinesAlsoWhileOffAndOffWritesNothing) {
  FileLogger logger;
  logger.SetEnabled(false);
  Log(logger, 0, 1, L"Unit", L"not written");
  EXPECT_FALSE(Exists(logger.FilePath()));

  struct Got {
    int level;
    std::wstring unit;
    int line;
    std::wstring text;
  };
  std::vector<Got> got;
  logger.SetObserver([&](int level, const std::wstring& unit, int line, const std::wstring& text) {
    got.push_back(Got{level, unit, line, text});
  });
  // A narrow string given to %s has to reach the observer as wide text, already formatted and
  // without the time and ids that the file line carries.
  Log(logger, 2, 42, L"QXAgent", L"PutMsgToQX msg:%s", std::string("{}"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].level, 2);
  EXPECT_EQ(got[0].unit, L"QXAgent");
  EXPECT_EQ(got[0].line, 42);
  EXPECT_EQ(got[0].text, L"PutMsgToQX msg:{}");
  EXPECT_FALSE(Exists(logger.FilePath())) << "an observed logger that is off still writes nothing";

  logger.SetEnabled(true);
  Log(logger, 0, 2, L"Unit", L"written");
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(Lines(qxtest::ReadFile(logger.FilePath())).size(), 1u);

  logger.SetObserver(nullptr);
  Log(logger, 0, 3, L"Unit", L"after");
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(LoggerTest, RotatesBySizeKeepingThePreviousFile) {
  FileLogger logger;
  logger.SetMaxFileBytes(400);
  // A line takes roughly 80 to 90 bytes, so a 400-byte file holds four or five and the forty lines
  // rotate it several times. The source line number changes with i, which keeps folding out of the
  // test.
  for (int i = 0; i < 40; ++i) Log(logger, 0, i, L"Unit", L"line number %d with some padding text", i);
  std::string current = qxtest::ReadFile(logger.FilePath());
  std::string previous = qxtest::ReadFile(logger.FilePath() + ".1");
  EXPECT_LE(current.size(), 400u);
  EXPECT_LE(previous.size(), 400u);
  ASSERT_FALSE(previous.empty());
  std::vector<std::string> cur = Lines(current), prev = Lines(previous);
  ASSERT_FALSE(cur.empty());
  EXPECT_NE(cur.back().find("line number 39 "), std::string::npos) << cur.back();
  // The previous file ends with the line just before the current file's first line.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cur.front(), m, std::regex("line number (\\d+) ")));
  // If the current file starts with number 36, the previous one must end with 35: nothing is lost
  // or repeated at the switch.
  int first_current = std::stoi(m[1]);
  EXPECT_NE(prev.back().find("line number " + std::to_string(first_current - 1) + " "), std::string::npos);
  EXPECT_FALSE(Exists(logger.FilePath() + ".2"));
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole) {
  FileLogger logger;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      // Each line from a source of its own: none is folded.
      for (int i = 0; i < kEach; ++i) Log(logger, 0, t * kEach + i, L"Unit", L"thread %d item %d end", t, i);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> lines = Lines(qxtest::ReadFile(logger.FilePath()));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  std::regex whole(".* INFO Unit:\\d+ thread \\d item \\d+ end");
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

TEST_F(LoggerTest, FollowsTheLogDirectorySetting) {
  FileLogger logger;
  Log(logger, 0, 1, L"Unit", L"first");
  std::string first_path = logger.FilePath();
  env_.Set("QX_LOG_DIR", dir_.Sub("other/logs"));
  // The changed variable takes effect on a logger that already has a file open to its name, and
  // the nested directory has to be created for this line. The first file keeps its one line.
  Log(logger, 0, 2, L"Unit", L"second");
  EXPECT_NE(logger.FilePath(), first_path);
  EXPECT_EQ(Lines(qxtest::ReadFile(first_path)).size(), 1u);
  EXPECT_EQ(Lines(qxtest::ReadFile(logger.FilePath())).size(), 1u);
}

TEST_F(LoggerTest, TheStderrCopyGivesEachLineItsJournalPriorityAndLeavesTheFilesAsTheyAre) {
  FileLogger file;
  TraceLogger trace;
  // This switch covers the whole process, not one logger. It has to be off again before the test
  // ends, or later tests that capture standard error would get copies too.
  SetLogCopyToStderr(true);
  ::testing::internal::CaptureStderr();
  Log(file, 0, 1, L"Unit", L"information %d", 1);
  Log(file, 1, 2, L"Unit", L"warning");
  // The copy joins the two halves with a space so that one message stays one entry; the file gets
  // two physical lines, which brings its total to four.
  Log(file, 2, 3, L"Unit", L"error\nsecond half");
  Log(trace, 0, 4, L"Unit", L"dump while off");  // the trace logger is off: nothing
  trace.SetEnabled(true);
  Log(trace, 0, 5, L"Unit", L"dump");
  // Being off stops a FileLogger from writing its file but not from being copied, unlike the trace
  // logger above, whose line is dropped while it is off.
  file.SetEnabled(false);
  Log(file, 0, 7, L"Unit", L"no file, still copied");
  SetLogCopyToStderr(false);
  Log(file, 0, 8, L"Unit", L"after");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Levels 0, 1 and 2 come out as priorities 6, 4 and 3, while the trace logger's level 0 line
  // comes out as 7.
  EXPECT_EQ(err,
            "<6>Unit:1 information 1\n<4>Unit:2 warning\n<3>Unit:3 error second half\n<7>Unit:5 dump\n"
            "<6>Unit:7 no file, still copied\n");
  // The file keeps its own lines, the line break of the third included.
  EXPECT_EQ(Lines(qxtest::ReadFile(file.FilePath())).size(), 4u);
  // Log files hold account names: only their owner reads them.
  struct stat st;
  ASSERT_EQ(stat(file.FilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir_.Sub("logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(LoggerTest, JournalStreamCountsOnlyWhenItNamesStandardError) {
  struct stat st;
  ASSERT_EQ(fstat(2, &st), 0);
  // systemd sets JOURNAL_STREAM to the device and inode of the stream it connected, in this form,
  // so a value built from descriptor 2 matches. In the rows below, 1:1 is well formed but names
  // another stream, and the added x shows that trailing characters spoil a match.
  const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const struct {
    std::string value;
    bool journal;
  } kRows[] = {{mine, true}, {"", false}, {"1:1", false}, {mine + "x", false}, {"junk", false}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.value);
    env_.Set("JOURNAL_STREAM", row.value);
    EXPECT_EQ(StderrIsJournalStream(), row.journal);
  }
}

TEST_F(LoggerTest, DefaultSwitchesAndConsoleOutput) {
  EXPECT_TRUE(FileLogger().IsEnabled());
  EXPECT_FALSE(TraceLogger().IsEnabled());
  ConsoleLogger console;
  EXPECT_FALSE(console.IsEnabled());
  EXPECT_TRUE(console.FilePath().empty());
  console.SetEnabled(true);
  ::testing::internal::CaptureStderr();
  Log(console, 0, 9, L"QXAgentAdapter", L"hello %s", L"world");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("QXAgentAdapter:9 hello world\n"), std::string::npos) << err;
  EXPECT_FALSE(Exists(dir_.Sub("logs"))) << "the console logger makes no file";
}

// Ten seconds of lines from one source (as from one local process sending message after message)
// are folded: the lines of other sources written before them stay in the two files, and the
// file says how many were left out.
TEST_F(LoggerTest, AFloodFromOneSourceIsFoldedAndEarlierHistoryStays) {
  qxtest::ManualClockScope clock;
  FileLogger logger;
  // At 64 KiB a file, 200,000 unfolded lines would push the history line out of both files.
  logger.SetMaxFileBytes(64u << 10);
  size_t observed = 0;
  logger.SetObserver([&](int, const std::wstring&, int, const std::wstring&) { ++observed; });
  Log(logger, 0, 10, L"qxservice", L"history line before the flood");
  constexpr int kSeconds = 10, kPerMs = 20;
  for (int ms = 0; ms < kSeconds * 1000; ++ms) {
    for (int i = 0; i < kPerMs; ++i) {
      Log(logger, 2, 77, L"QXAgentAdapter", L"message 0x%x from pid %d refused", 0x9401, ms * kPerMs + i);
    }
    // Time moves by hand, 1 ms after each 20 lines, so one second of clock time holds exactly
    // 20,000 lines at whatever speed the test runs.
    clock.Advance(1);
  }
  Log(logger, 0, 11, L"qxservice", L"after the flood");
  logger.SetObserver(nullptr);
  // The 200,000 flood lines and the two others make 200,002. The summaries found in the file are
  // not in that count, so they do not pass through the observer.
  EXPECT_EQ(observed, static_cast<size_t>(kSeconds * 1000 * kPerMs + 2)) << "observers see every line";

  const std::string text = qxtest::ReadFile(logger.FilePath() + ".1") + qxtest::ReadFile(logger.FilePath());
  EXPECT_NE(text.find("qxservice:10 history line before the flood"), std::string::npos);
  EXPECT_NE(text.find("qxservice:11 after the flood"), std::string::npos);
  std::vector<std::string> lines = Lines(text);
  size_t written = 0, summaries = 0;
  uint64_t suppressed = 0;
  std::regex summary(".* ERROR QXAgentAdapter:77 (\\d+) similar lines from QXAgentAdapter:77 suppressed");
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, summary)) {
      ++summaries;
      suppressed += std::stoull(m[1]);
    } else if (l.find("QXAgentAdapter:77 message 0x9401 from pid") != std::string::npos) {
      ++written;
    }
  }
  // Each second brings a new allowance of kFoldLines and ends in one summary, so the lines written
  // and the counts in the ten summaries add up to the 200,000 logged.
  EXPECT_EQ(written, static_cast<size_t>(kSeconds) * kFoldLines);
  EXPECT_EQ(summaries, static_cast<size_t>(kSeconds));
  EXPECT_EQ(written + suppressed, static_cast<size_t>(kSeconds * 1000 * kPerMs));
}

// A source is held to its bytes a second too, so that a few long lines cannot do what many short
// ones may not; a single line longer than that is still written whole.
TEST_F(LoggerTest, LongLinesCountAgainstTheSourceBytes) {
  qxtest::ManualClockScope clock;
  FileLogger logger;
  // Three lines of a quarter of the budget plus one fit and the fourth goes past it, so 3 of the
  // 10 are written and 7 folded. The huge line is twice the budget.
  const std::wstring big(kFoldBytes / 4 + 1, L'b'), huge(kFoldBytes * 2, L'h');
  for (int i = 0; i < 10; ++i) Log(logger, 0, 5, L"Unit", L"%s", big);
  Log(logger, 0, 6, L"Unit", L"%s", huge);
  clock.Advance(1000);
  Log(logger, 0, 7, L"Unit", L"next second");
  std::vector<std::string> lines = Lines(qxtest::ReadFile(logger.FilePath()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3].size() - lines[3].find("Unit:6 "), 7 + huge.size());
  // The summary for Unit:5 stands before the line from Unit:7, so a source that has gone quiet
  // still gets its count written.
  EXPECT_NE(lines[4].find("Unit:5 7 similar lines from Unit:5 suppressed"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("Unit:7 next second"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(LoggerTest, SecretsAreMaskedInFilesAndForObserversUntilRemoved) {
  FileLogger logger;
  std::vector<std::wstring> seen;
  logger.SetObserver([&](int, const std::wstring&, int, const std::wstring& text) { seen.push_back(text); });
  AddLogSecret(L"tok3n-abcdef");
  AddLogSecret(L"abc");  // too short to mask: common text would vanish from every line
  // Masking works on the formatted text and inside a longer word as well, so the secret between
  // two x characters becomes x***x.
  Log(logger, 0, 1, L"GameCenter", L"command:--token %s --token %s abc", L"tok3n-abcdef", L"xtok3n-abcdefx");
  RemoveLogSecret(L"tok3n-abcdef");
  Log(logger, 0, 2, L"GameCenter", L"after:%s", L"tok3n-abcdef");
  logger.SetObserver(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], L"command:--token *** --token x***x abc");
  EXPECT_EQ(seen[1], L"after:tok3n-abcdef");
  std::string file = qxtest::ReadFile(logger.FilePath());
  EXPECT_NE(file.find("command:--token *** --token x***x abc"), std::string::npos) << file;
}

}  // namespace
