/*
 * Tests the diagnostic file writers. AppendEntry appends one entry, either fixed text or text
 * built by a callback that is told whether the file already existed, and reports written plus an
 * error text. A file held under another exclusive flock loses the entry, and concurrent appends
 * keep lines whole. WriteWholeFile returns an empty string on success and writes through links and
 * devices.
 */
#include "platform/os/diagfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support/temp_dir.h"

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(DiagFile, FirstEntryKnowsTheFileWasNew) {
  test_support::TempDir dir;
  std::string path = dir.path() + "/r.txt";
  // The callback learns whether the file existed before this call, so the first entry is "first"
  // and later ones are "later".
  auto compose = [](bool existed) { return std::string(existed ? "later\r\n" : "first\r\n"); };
  EXPECT_TRUE(os::AppendEntry(path, compose).written);
  EXPECT_TRUE(os::AppendEntry(path, compose).written);
  EXPECT_EQ(ReadAll(path), "first\r\nlater\r\n");
}

TEST(DiagFile, BusyFileLosesTheEntry) {
  test_support::TempDir dir;
  std::string path = dir.path() + "/busy.txt";
  ASSERT_TRUE(os::AppendEntry(path, "a\r\n").written);
  int fd = ::open(path.c_str(), O_RDONLY);
  // flock locks belong to the open file description, so this lock blocks AppendEntry even in the
  // same process. The entry is dropped instead of being waited for.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  os::AppendResult r = os::AppendEntry(path, "b\r\n");
  ::close(fd);
  EXPECT_FALSE(r.written);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(ReadAll(path), "a\r\n");
}

TEST(DiagFile, MissingFolderFailsWithAMessage) {
  os::AppendResult r = os::AppendEntry("/nonexistent-velmora/x.txt", "a");
  EXPECT_FALSE(r.written);
  EXPECT_NE(r.error.find("/nonexistent-velmora/x.txt"), std::string::npos);
}

TEST(DiagFile, ConcurrentWritersNeverInterleave) {
  test_support::TempDir dir;
  std::string path = dir.path() + "/log.txt";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes 300 entries of 200 copies of its own letter. A mixed letter or a wrong
      // length shows that two writes interleaved.
      std::string entry(200, char('a' + t));
      entry += "\r\n";
      for (int i = 0; i < 300; ++i) os::AppendEntry(path, entry);
    });
  for (auto& th : threads) th.join();
  std::istringstream lines(ReadAll(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline strips only "\n", so each whole line is the 200 letters plus "\r".
    ASSERT_EQ(line.size(), 201u);
    EXPECT_EQ(line.find_first_not_of(line[0]), 200u) << "interleaved line";
    ++count;
  }
  EXPECT_GT(count, 0);
}

// A whole-file write replaces a plain file, but writes through anything else: a link stays a link
// (its target gets the bytes) and a device stays a device.
TEST(DiagFile, WholeFileWriteWritesThroughLinksAndDevices) {
  test_support::TempDir dir;
  const std::string target = dir.path() + "/target.txt", link = dir.path() + "/link.txt";
  const std::string port = dir.path() + "/port";
  ASSERT_EQ(os::WriteWholeFile(target, "old"), "");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // A link to /dev/null stands in for a device such as a printer port.
  ASSERT_EQ(::symlink("/dev/null", port.c_str()), 0);

  EXPECT_EQ(os::WriteWholeFile(link, "new"), "");
  EXPECT_EQ(os::WriteWholeFile(port, "x"), "");
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(target), "new");
  ASSERT_EQ(::lstat(port.c_str(), &st), 0);
  // The write left the link itself in place, and /dev/null is still a character device.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  EXPECT_EQ(os::WriteWholeFile(target, "plain"), "");
  EXPECT_EQ(ReadAll(target), "plain");
}
