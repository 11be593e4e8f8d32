// Starting programs: whole arguments and no shell, failures told, children reaped, signals reset.
#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support/drive_root.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Waits until every program started here has ended and been reaped.
bool AllReaped() {
  // The loop polls 500 times at 10 ms, so it waits at most about 5 s; ReapChildren returning 0 is
  // taken to mean nothing is left to reap.
  for (int i = 0; i < 500; ++i) {
    if (os::ReapChildren() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// Each file name holds shell syntax; if a shell parsed the arguments, stray pwned files would
// appear and the count at the end would be off.
TEST(StartProgram, EveryArgumentArrivesWholeAndNoShellRuns) {
  test_support::TempDir dir;
  std::string cwd = fs::current_path();
  // Runs from inside the temp folder, so any relative touch pwnedN would create its file there,
  // where the listing below would find it.
  fs::current_path(dir.path());
  const std::vector<std::string> names = {"x; touch pwned1", "$(touch pwned2)", "`touch pwned3`",
                                          "a | touch pwned4 & b", "line\nbreak", "'quoted' \"twice\""};
  std::vector<std::string> argv{"touch"};
  for (const auto& n : names) argv.push_back(dir.path() + "/" + n);
  os::Started s = os::StartProgram("touch", argv);  // a bare name is searched on PATH
  ASSERT_EQ(s.error, "");
  EXPECT_GT(s.pid, 0);
  EXPECT_TRUE(AllReaped());
  fs::current_path(cwd);
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    ++count;
    EXPECT_NE(std::find(names.begin(), names.end(), e.path().filename().string()), names.end())
        << e.path().filename();
  }
  // Exactly the six named files exist, and none besides them.
  EXPECT_EQ(count, names.size());
}

TEST(StartProgram, AProgramThatCannotStartSaysWhy) {
  // Covers both an absolute path that does not exist and a bare name not found on PATH; the error
  // must name the program in each case.
  for (std::string program : {"/nonexistent/prog", "velmora-no-such-program"}) {
    os::Started s = os::StartProgram(program, {program});
    EXPECT_EQ(s.pid, -1);
    EXPECT_NE(s.error.find(program), std::string::npos) << s.error;
  }
  EXPECT_NE(os::StartProgram("", {"x"}).error, "");
}

TEST(StartProgram, EndedProgramsLeaveNoZombies) {
  std::vector<int> pids;
  for (int i = 0; i < 5; ++i) pids.push_back(os::StartProgram("/bin/true", {"true"}).pid);
  ASSERT_TRUE(AllReaped());
  for (int pid : pids) {
    ASSERT_GT(pid, 0);
    // A pid that was reaped has no /proc entry.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));  // a zombie would still be listed
  }
}

// SIGTERM is blocked in this thread only while StartProgram runs, and the child's blocked mask
// must still be all zeros.
TEST(StartProgram, TheProgramDoesNotInheritBlockedStopSignals) {
  test_support::TempDir dir;
  std::string out = dir.path() + "/status";
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &old);
  // With sh -c, the first argument after the script becomes $0, so the output goes to the status
  // file.
  os::Started s = os::StartProgram("/bin/sh", {"sh", "-c", "grep SigBlk /proc/self/status > \"$0\"", out});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(s.error, "");
  ASSERT_TRUE(AllReaped());
  EXPECT_EQ(test_support::ReadFile(out), "SigBlk:\t0000000000000000\n");
}
