// Loading and unloading the game library does nothing: no singleton is built, no log line is
// written, no file is made, no thread is started. Checked in a child process that dlopens the
// library inside a sandbox, so that nothing this test binary did before can hide an effect.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

// Dynamic symbols of a shared object file whose names contain |needle|.
std::vector<std::string> DynamicSymbols(const std::string& path, const std::string& needle) {
  std::string bytes = qxtest::ReadFile(path);
  std::vector<std::string> out;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  if (eh->e_shoff == 0 || eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) return out;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum) continue;
    const Elf64_Shdr& strs = sh[sh[i].sh_link];
    if (sh[i].sh_offset + sh[i].sh_size > bytes.size() || strs.sh_offset + strs.sh_size > bytes.size()) continue;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sh[i].sh_offset);
    size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < count; ++k) {
      if (syms[k].st_name >= strs.sh_size || syms[k].st_shndx == SHN_UNDEF) continue;
      std::string name(bytes.data() + strs.sh_offset + syms[k].st_name);
      if (name.find(needle) != std::string::npos) out.push_back(name);
    }
  }
  return out;
}

size_t ThreadCount() {
  size_t n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(it->path().string());
  }
  return out;
}

// Runs in the child. Returns an empty text when loading changed nothing, else what it saw.
std::string LoadAndUnload() {
  const std::vector<std::string> libraries = {QX_LIB_QXGAMELIB, QX_LIB_QXCOMMONLIB, QX_LIB_BASECORE};
  size_t threads_before = ThreadCount();
  void* handle = dlopen(QX_LIB_QXGAMELIB, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::string("dlopen failed: ") + dlerror();
  std::string problems;
  if (ThreadCount() != threads_before) problems += "a thread was started; ";
  // The guard variable of each singleton's object: nonzero once the object was built.
  for (const std::string& lib : libraries) {
    for (const std::string& guard : DynamicSymbols(lib, "CSingleton")) {
      if (guard.rfind("_ZGVZN10CSingleton", 0) != 0) continue;
      const auto* g = static_cast<const unsigned char*>(dlsym(handle, guard.c_str()));
      if (g && *g != 0) problems += "singleton built: " + guard + "; ";
    }
  }
  if (dlclose(handle) != 0) problems += std::string("dlclose failed: ") + dlerror() + "; ";
  return problems;
}

TEST(LibraryLoadTest, LoadingAndUnloadingBuildsNothingAndLogsNothing) {
  qxtest::Sandbox sandbox;
  sandbox.env().Set("HOME", sandbox.Sub("home"));
  sandbox.env().Set("XDG_RUNTIME_DIR", sandbox.Sub("run"));
  sandbox.env().Set("TMPDIR", sandbox.Sub("tmp"));
  std::set<std::string> before = Tree(sandbox.root());

  int report[2], err[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    close(err[0]);
    dup2(err[1], 2);  // anything written to standard error (the console logger) is caught
    std::string problems = LoadAndUnload();
    ssize_t n = write(report[1], problems.data(), problems.size());
    (void)n;
    _exit(0);
  }
  close(report[1]);
  close(err[1]);
  auto drain = [](int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  std::string problems = drain(report[0]);
  std::string stderr_text = drain(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(problems, "");
  EXPECT_EQ(stderr_text, "");
  std::set<std::string> after = Tree(sandbox.root());
  for (const auto& p : after) EXPECT_TRUE(before.count(p)) << "made on load: " << p;
}

}  // namespace
