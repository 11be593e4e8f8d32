// Several writers share one registry file: processes and threads writing at once lose nothing, and
// readers never see a half-written file.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "registry_fixture.h"

namespace {

using reg::Access;
using reg::OpenMode;
using reg::Root;
using registry_test::RegistryTest;

// Each writer adds this many values, numbered 0 to 149.
constexpr int kPerWriter = 150;

// An empty result means every write succeeded; any other text is the error.
std::string WriteMany(const std::string& file, const std::string& prefix) {
  return registry_test::WriteMany(file, prefix, kPerWriter);
}

// Both counts and names are checked: the size catches duplicates, and the set lookup catches any
// name that went missing.
void ExpectAllValues(const reg::Registry& registry, const std::vector<std::string>& prefixes) {
  reg::Result<reg::Key> key = registry.Open(Root::LocalMachine, "Software\\Shared", Access::Read);
  ASSERT_TRUE(key.ok()) << key.status().message();
  std::vector<std::string> names = key->ValueNames();
  EXPECT_EQ(names.size(), prefixes.size() * kPerWriter);
  std::set<std::string> unique(names.begin(), names.end());
  for (const std::string& prefix : prefixes)
    for (int i = 0; i < kPerWriter; ++i) {
      std::string name = prefix + std::to_string(i);
      ASSERT_TRUE(unique.count(name)) << name << " was lost";
      // Value i of each prefix must hold the integer i, so values that were written over or mixed
      // up between writers are caught.
      EXPECT_EQ(key->ReadInteger(name), i);
    }
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  std::vector<std::string> prefixes{"first", "second", "third"};
  // The writers are forked before any of them starts, then all run together; this process reads
  // all along and must always find a whole file.
  std::vector<pid_t> children;
  // The pipe is a start gate: each child blocks reading it until the parent closes the write end,
  // and read then returns 0.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  for (const std::string& prefix : prefixes) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      // Any byte or read error, instead of end of file, makes the child exit with 4 so that it
      // writes nothing.
      if (::read(go[0], &c, 1) != 0) ::_exit(4);
      ::_exit(WriteMany(file_, prefix).empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // starts them all

  // Counts the opens that succeeded, to show that the reader ran while the writers were working.
  int reads = 0;
  std::vector<int> statuses(children.size(), -1);
  bool running = true;
  while (running) {
    reg::Result<reg::Key> key = registry_.Open(Root::LocalMachine, "Software\\Shared", Access::Read);
    if (key) {
      EXPECT_NO_THROW(key->ValueNames());
      ++reads;
    } else {
      // Until the first writer creates the key, NotFound is the only acceptable failure; any other
      // code means a half-written file was read.
      EXPECT_EQ(key.status().code(), reg::RegError::NotFound) << key.status().message();
    }
    // On each pass, waitpid with WNOHANG returns 0 for a child that is still running; the status
    // is put back to -1 so that child is polled again.
    running = false;
    for (size_t i = 0; i < children.size(); ++i)
      if (statuses[i] == -1 && ::waitpid(children[i], &statuses[i], WNOHANG) == 0) {
        statuses[i] = -1;
        running = true;
      }
  }
  // All three writers must have exited normally with status 0.
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  // A new Registry on the same file reads what actually reached the disk.
  ExpectAllValues(reg::Registry(file_), prefixes);
}

// Four writer threads and one reader thread share one process, so this covers locking between
// threads, not only between processes.
TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
  std::vector<std::string> prefixes{"a", "b", "c", "d"};
  std::vector<std::thread> threads;
  // Atomic because several writer threads may count a failure at the same time.
  std::atomic<int> failures{0};
  for (const std::string& prefix : prefixes)
    threads.emplace_back([&, prefix] {
      if (!WriteMany(file_, prefix).empty()) ++failures;
    });
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) {
      reg::Result<reg::Key> key = registry_.Open(Root::LocalMachine, "Software\\Shared", Access::Read);
      if (key) key->ValueNames();
    }
  });
  for (std::thread& t : threads) t.join();
  reader.join();
  EXPECT_EQ(failures, 0);
  ExpectAllValues(registry_, prefixes);
}

}  // namespace
