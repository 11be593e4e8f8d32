/*
 * WriteLog appends one line, "DD/MM/YYYY HH:MM:SS - text" ended by CR LF, to
 * VELMORA/LogZeltoDDMM.txt under the drive root. The file is chosen by the fixed clock's day and
 * month. A failure raises vcl::EInOutError instead of creating the folder or waiting for the file.
 */
#include "paymentserver/zelto_log.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <cstdio>
#include <filesystem>

#include "platform/vcl/exception.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

using test_support::ReadFile;

TEST(PaymentLog, OneFilePerDayAndMonthWithTheLineForm) {
  test_support::DriveRoot root;
  test_support::FixedClock clock({2024, 12, 14, 10, 30, 5, 0});
  zelto::WriteLog("primeira");
  // At exactly 00:00:00 the time is left out of the line, as the expected text for the 15th shows.
  clock.Set({2024, 12, 15, 0, 0, 0, 0});
  zelto::WriteLog("meia-noite");
  clock.Set({2025, 12, 14, 8, 0, 0, 0});  // no year in the name: the same file a year later
  zelto::WriteLog("um ano depois");
  EXPECT_EQ(zelto::PaymentLogPath({2024, 12, 14}), root.path() + "VELMORA/LogZelto1412.txt");
  EXPECT_EQ(ReadFile(root.path() + "VELMORA/LogZelto1412.txt"),
            "14/12/2024 10:30:05 - primeira\r\n14/12/2025 08:00:00 - um ano depois\r\n");
  EXPECT_EQ(ReadFile(root.path() + "VELMORA/LogZelto1512.txt"), "15/12/2024 - meia-noite\r\n");
}

TEST(PaymentLog, MissingFolderRaisesAndIsNotCreated) {
  test_support::DriveRoot root(/*withVelmoraFolder=*/false);
  test_support::FixedClock clock({2024, 3, 1, 9, 0, 0, 0});
  try {
    zelto::WriteLog("x");
    FAIL() << "no error raised";
  } catch (const vcl::EInOutError& e) {
    // The message must name the full path of the file that could not be opened.
    EXPECT_NE(std::string(e.what()).find(root.path() + "VELMORA/LogZelto0103.txt"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() + "VELMORA"));
}

// While another descriptor holds an exclusive flock on the file, WriteLog raises at once. That
// line is lost and the earlier line stays alone.
TEST(PaymentLog, LineOfABusyFileRaises) {
  test_support::DriveRoot root;
  test_support::FixedClock clock({2024, 3, 1, 9, 0, 0, 0});
  std::string path = root.path() + "VELMORA/LogZelto0103.txt";
  zelto::WriteLog("antes");
  std::FILE* holder = std::fopen(path.c_str(), "a");
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(::flock(fileno(holder), LOCK_EX), 0);
  EXPECT_THROW(zelto::WriteLog("perdida"), vcl::EInOutError);
  std::fclose(holder);
  EXPECT_EQ(ReadFile(path), "01/03/2024 09:00:00 - antes\r\n");
}
