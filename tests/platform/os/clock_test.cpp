#include "platform/os/clock.h"

#include <gtest/gtest.h>

TEST(Clock, DateTimeTextLeavesTheTimeOutAtMidnight) {
  EXPECT_EQ(os::DateTimeText({2014, 3, 5, 13, 4, 9, 0}), "05/03/2014 13:04:09");
  EXPECT_EQ(os::DateTimeText({2014, 3, 5, 0, 0, 0, 0}), "05/03/2014");
  EXPECT_EQ(os::DateTimeText({2014, 3, 5, 0, 0, 0, 1}), "05/03/2014 00:00:00");
  EXPECT_EQ(os::LogLine({2026, 12, 31, 23, 59, 59, 0}, "x"), "31/12/2026 23:59:59 - x\r\n");
}

TEST(Clock, FormatTokens) {
  os::LocalTime t{2014, 3, 5, 7, 8, 9, 45};
  EXPECT_EQ(os::FormatTime(t, "ddMMyy"), "050314");
  EXPECT_EQ(os::FormatTime(t, "yyyymmdd"), "2014mm05");  // only "MM" is the month
  EXPECT_EQ(os::FormatTime(t, "yyyyMMdd hh:nn:ss.zzz"), "20140305 07:08:09.045");
}
