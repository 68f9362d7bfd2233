// Several processes writing one INI file: nothing is lost, and a writer killed at any moment
// leaves the old file or the new one, never a torn one.
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "winport/IniDocument.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

namespace {

std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

// Child "writer FILE PREFIX COUNT": waits until its standard input reaches its end (the start
// gate that the parent opens for all writers at once), then writes COUNT keys PREFIX<i> = v<i>.
int RunWriter(const std::string& file, const std::string& prefix, int count) {
  char c;
  while (read(0, &c, 1) > 0) {
  }
  std::wstring wfile = W(file);
  for (int i = 0; i < count; ++i) {
    std::wstring key = W(prefix + std::to_string(i));
    std::wstring value = L"v" + std::to_wstring(i);
    if (!WritePrivateProfileStringW(L"keys", key.c_str(), value.c_str(), wfile.c_str())) return 1;
  }
  return 0;
}

// Child "churn FILE": rewrites a[n] with 1, 2, 3 ... for ever, writing a line to its standard
// output after each completed write.
int RunChurn(const std::string& file) {
  std::wstring wfile = W(file);
  for (long i = 1;; ++i) {
    std::wstring value = std::to_wstring(i);
    if (!WritePrivateProfileStringW(L"a", L"n", value.c_str(), wfile.c_str())) return 1;
    if (write(1, "x\n", 2) != 2) return 2;
  }
}

// Starts this test binary in its child mode "--ini-child ARGS".
bool StartSelf(qxtest::ChildProcess& child, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--ini-child"};
  all.insert(all.end(), args.begin(), args.end());
  return child.Start(qxtest::SelfProgram(), all);
}

TEST(ProfileProcessTest, TwoWritersAtOnceLoseNothing) {
  qxtest::TempDir dir;
  std::string file = dir.Sub("GameTmpData.ini");
  qxtest::ChildProcess a, b;
  ASSERT_TRUE(StartSelf(a, {"writer", file, "a", "500"}));
  ASSERT_TRUE(StartSelf(b, {"writer", file, "b", "500"}));
  a.CloseInput();
  b.CloseInput();  // both start now
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_EQ(b.Finish(), 0);

  std::wstring wfile = W(file);
  int found = 0;
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < 500; ++i) {
      std::wstring key = W(prefix + std::to_string(i));
      wchar_t buf[16];
      GetPrivateProfileStringW(L"keys", key.c_str(), L"", buf, 16, wfile.c_str());
      if (std::wstring(buf) == L"v" + std::to_wstring(i)) ++found;
    }
  }
  EXPECT_EQ(found, 1000);
  std::vector<wchar_t> names(20480);
  GetPrivateProfileStringW(L"keys", nullptr, L"", names.data(), 20480, wfile.c_str());
  int listed = 0;
  for (size_t i = 0; names[i]; i += std::wcslen(&names[i]) + 1) ++listed;
  EXPECT_EQ(listed, 1000);
  // The writers took turns on the folder's lock: the folder holds the file and nothing more.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"GameTmpData.ini"});
}

// Threads of one process take the file lock like processes do (one lock descriptor each), while
// readers go through the shared cache.
TEST(ProfileProcessTest, ThreadsWritingAndReadingLoseNothing) {
  qxtest::TempDir dir;
  std::wstring file = W(dir.Sub("threads.ini"));
  std::vector<std::thread> threads;
  std::atomic<int> bad_reads{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(i);
        WritePrivateProfileStringW(L"s", key.c_str(), L"v", file.c_str());
        wchar_t buf[8];
        GetPrivateProfileStringW(L"s", key.c_str(), L"", buf, 8, file.c_str());
        if (std::wstring(buf) != L"v") ++bad_reads;  // a thread reads its own write back
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad_reads.load(), 0);
  auto doc = winport::ini::Document::FromBytes(qxtest::ReadFile(dir.Sub("threads.ini")));
  int found = 0;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 50; ++i) {
      found += doc.Find(L"s", L"t" + std::to_wstring(t) + L"k" + std::to_wstring(i)) == std::wstring_view(L"v");
    }
  }
  EXPECT_EQ(found, 200);
}

TEST(ProfileProcessTest, KilledWriterNeverLeavesATornFile) {
  qxtest::TempDir dir;
  std::string file = dir.Sub("state.ini");
  std::string text = "[a]\r\nn=0\r\n[fill]\r\n";
  const std::string filler(600, 'f');
  for (int i = 0; i < 300; ++i) text += "k" + std::to_string(i) + "=" + filler + "\r\n";
  text += "[end]\r\nz=last\r\n";
  ASSERT_TRUE(qxtest::WriteFile(file, text));

  std::mt19937 random(20261223);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    qxtest::ChildProcess churn;
    ASSERT_TRUE(StartSelf(churn, {"churn", file}));
    int let = 1 + static_cast<int>(random() % 30);
    int seen = 0;
    while (seen < let && !churn.NextLine().empty()) ++seen;
    churn.Kill(SIGKILL);
    churn.Finish();
    ASSERT_EQ(seen, let) << "the writer ended early";

    auto doc = winport::ini::Document::FromBytes(qxtest::ReadFile(file));
    EXPECT_EQ(doc.Find(L"end", L"z").value_or(L"torn"), L"last");
    EXPECT_EQ(doc.KeyNames(L"fill").size(), 300u);
    int intact = 0;
    for (int i = 0; i < 300; ++i) {
      if (doc.Find(L"fill", L"k" + std::to_wstring(i)).value_or(L"") == W(filler)) ++intact;
    }
    EXPECT_EQ(intact, 300);
    auto n = doc.Find(L"a", L"n");
    ASSERT_TRUE(n.has_value());
    EXPECT_GE(std::stol(std::wstring(*n)), let) << "a completed write was lost";
    // The lock died with the writer: the next write goes through.
    EXPECT_TRUE(WritePrivateProfileStringW(L"a", L"n", L"0", W(file).c_str()));
  }
}

}  // namespace

int RunProfileChild(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[0]) == "writer") return RunWriter(argv[1], argv[2], std::atoi(argv[3]));
  if (argc >= 2 && std::string(argv[0]) == "churn") return RunChurn(argv[1]);
  return 64;
}
