// Several processes writing one INI file: nothing is lost, and a writer killed at any moment
// leaves the old file or the new one, never a torn one.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "winport/IniDocument.h"
#include "winport/Profile.h"
#include "winport/TextCodec.h"

extern char** environ;

namespace {

std::wstring W(const std::string& s) { return winport::text::Utf8ToWide(s); }

// Child "writer FILE PREFIX COUNT": waits until descriptor 3 reaches its end (the start gate that
// the parent opens for all writers at once), then writes COUNT keys PREFIX<i> = v<i>.
int RunWriter(const std::string& file, const std::string& prefix, int count) {
  char c;
  while (read(3, &c, 1) > 0) {
  }
  std::wstring wfile = W(file);
  for (int i = 0; i < count; ++i) {
    std::wstring key = W(prefix + std::to_string(i));
    std::wstring value = L"v" + std::to_wstring(i);
    if (!WritePrivateProfileStringW(L"keys", key.c_str(), value.c_str(), wfile.c_str())) return 1;
  }
  return 0;
}

// Child "churn FILE": rewrites a[n] with 1, 2, 3 ... for ever, writing one byte to its standard
// output after each completed write.
int RunChurn(const std::string& file) {
  std::wstring wfile = W(file);
  for (long i = 1;; ++i) {
    std::wstring value = std::to_wstring(i);
    if (!WritePrivateProfileStringW(L"a", L"n", value.c_str(), wfile.c_str())) return 1;
    if (write(1, "x", 1) != 1) return 2;
  }
}

pid_t SpawnSelf(const std::vector<std::string>& args, int dup_from, int dup_to) {
  std::vector<std::string> all = {"/proc/self/exe", "--ini-child"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (dup_from >= 0) posix_spawn_file_actions_adddup2(&actions, dup_from, dup_to);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProfileProcessTest, TwoWritersAtOnceLoseNothing) {
  qxtest::TempDir dir;
  std::string file = dir.Sub("GameTmpData.ini");
  int gate[2];
  ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
  pid_t a = SpawnSelf({"writer", file, "a", "500"}, gate[0], 3);
  pid_t b = SpawnSelf({"writer", file, "b", "500"}, gate[0], 3);
  close(gate[0]);
  close(gate[1]);  // both start now
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(WaitExit(a), 0);
  EXPECT_EQ(WaitExit(b), 0);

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
    int progress[2];
    ASSERT_EQ(pipe2(progress, O_CLOEXEC), 0);
    pid_t pid = SpawnSelf({"churn", file}, progress[1], 1);
    close(progress[1]);
    ASSERT_GT(pid, 0);
    int let = 1 + static_cast<int>(random() % 30);
    int seen = 0;
    char buf[64];
    while (seen < let) {
      ssize_t n = read(progress[0], buf, std::min<size_t>(sizeof buf, static_cast<size_t>(let - seen)));
      if (n <= 0) break;
      seen += static_cast<int>(n);
    }
    kill(pid, SIGKILL);
    WaitExit(pid);
    close(progress[0]);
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
