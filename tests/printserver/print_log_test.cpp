/*
 * Tests the print server's daily log under the drive root's IMP folder and the folder names
 * ReturnPath hands out. Each log file is named by the day in ddMMyy form from the fixed clock, and
 * each line is "dd/MM/yyyy HH:mm:ss - message" ending in CR LF, with control bytes written as
 * \xHH. Nothing is written when the root's base folder is missing. ReturnPath creates only the
 * last level of the folder it names. Separate instances writing from many threads each still
 * produce whole lines.
 */
#include "printserver/print_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

using test_support::ReadFile;

TEST(PrintServerLog, OneFilePerDayWithTheLineForm) {
  test_support::DriveRoot root;
  test_support::FixedClock clock({2014, 3, 5, 13, 4, 9, 0});
  printserver::PrintServerLog log;
  log.WriteLog("ValidaSenha - in\xED" "cio");
  // Moving the clock to midnight exactly shows that a time of 00:00:00 is left out: the line
  // starts with the date alone, and it goes to the next day's file.
  clock.Set({2014, 3, 6, 0, 0, 0, 0});
  log.WriteLog("meia-noite");
  EXPECT_EQ(ReadFile(root.path() + "VELMORA/IMP/IMP_Log_050314.txt"), "05/03/2014 13:04:09 - ValidaSenha - in\xED" "cio\r\n");
  EXPECT_EQ(ReadFile(root.path() + "VELMORA/IMP/IMP_Log_060314.txt"), "06/03/2014 - meia-noite\r\n");
  EXPECT_EQ(log.LogDir(), root.path() + "VELMORA/IMP/");
}

// An engine's error text may hold line breaks and tabs: the log line stays one line.
TEST(PrintServerLog, ControlBytesInAMessageAreEscaped) {
  test_support::DriveRoot root;
  test_support::FixedClock clock({2014, 3, 5, 13, 4, 9, 0});
  printserver::PrintServerLog log;
  // The embedded CR LF followed by a date would pass for a second log line; the expected output
  // writes LF as \x0A, TAB as \x09 and CR as \x0D, so only the final CR LF ends the line.
  log.WriteLog("Impressoras - ORA-00942: table or view does not exist\n\tat line 1\r\n05/03/2014 13:04:09 - forjada");
  EXPECT_EQ(ReadFile(root.path() + "VELMORA/IMP/IMP_Log_050314.txt"),
            "05/03/2014 13:04:09 - Impressoras - ORA-00942: table or view does not exist\\x0A\\x09at line 1"
            "\\x0D\\x0A05/03/2014 13:04:09 - forjada\r\n");
}

TEST(PrintServerLog, WithoutTheVelmoraFolderNothingIsWrittenAndNothingFails) {
  test_support::DriveRoot root(/*withVelmoraFolder=*/false);
  printserver::PrintServerLog log;
  log.WriteLog("x");
  EXPECT_FALSE(std::filesystem::exists(root.path() + "VELMORA"));
  // The path is computed from the root and the key, whether or not the folder exists or could be
  // created.
  EXPECT_EQ(log.ReturnPath("IMP"), root.path() + "VELMORA/IMP/");  // returned even when it cannot be made
}

TEST(PrintServerLog, ReturnPathKeys) {
  test_support::DriveRoot root;
  printserver::PrintServerLog log;
  // Its parent IMP does not exist yet: only the last level is made, so FILES is not, but is still named.
  EXPECT_EQ(log.ReturnPath("FILES"), root.path() + "VELMORA/IMP/FILES/");
  EXPECT_FALSE(std::filesystem::exists(root.path() + "VELMORA/IMP"));
  EXPECT_EQ(log.ReturnPath("IMP"), root.path() + "VELMORA/IMP/");
  EXPECT_EQ(log.ReturnPath("FILES"), root.path() + "VELMORA/IMP/FILES/");
  EXPECT_TRUE(std::filesystem::is_directory(root.path() + "VELMORA/IMP/FILES"));
  // Key matching is case sensitive, and any key other than IMP or FILES yields an empty string.
  EXPECT_EQ(log.ReturnPath("files"), "");
  EXPECT_EQ(log.ReturnPath("OTHER"), "");
}

TEST(PrintServerLog, EightThreadsNeverInterleaveLines) {
  test_support::DriveRoot root;
  test_support::FixedClock clock({2020, 1, 2, 3, 4, 5, 0});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      printserver::PrintServerLog log;  // every instance appends to the same daily file
      for (int i = 0; i < 200; ++i) log.WriteLog(std::string(120, char('A' + t)));
    });
  for (auto& th : threads) th.join();
  std::istringstream lines(ReadFile(root.path() + "VELMORA/IMP/IMP_Log_020120.txt"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // Each line is the 22-character prefix, the 120-byte message and 1 for the CR that getline
    // leaves when it splits on LF: 22 + 120 + 1 = 143.
    ASSERT_EQ(line.size(), std::string("02/01/2020 03:04:05 - ").size() + 120 + 1) << line;
    std::string body = line.substr(22, 120);
    // A body made of one repeated letter proves that no other thread's bytes landed inside this
    // line.
    EXPECT_EQ(body, std::string(120, body[0]));
    ++count;
  }
  // Only a nonzero line count is required, not all 8 × 200 lines.
  EXPECT_GT(count, 0);
}
