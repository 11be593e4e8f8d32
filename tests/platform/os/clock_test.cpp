/*
 * Tests the clock text helpers. Date-time text drops the time only when hours, minutes, seconds
 * and milliseconds are all zero. A log line is "date time - message" ending in CR LF, with control
 * bytes escaped. Format tokens are case-sensitive.
 */
#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(Clock, DateTimeTextLeavesTheTimeOutAtMidnight) {
  EXPECT_EQ(os::DateTimeText({2014, 3, 5, 13, 4, 9, 0}), "05/03/2014 13:04:09");
  EXPECT_EQ(os::DateTimeText({2014, 3, 5, 0, 0, 0, 0}), "05/03/2014");
  // One millisecond is enough to keep the time in the text.
  EXPECT_EQ(os::DateTimeText({2014, 3, 5, 0, 0, 0, 1}), "05/03/2014 00:00:00");
  EXPECT_EQ(os::LogLine({2026, 12, 31, 23, 59, 59, 0}, "x"), "31/12/2026 23:59:59 - x\r\n");
}

TEST(Clock, LogLineEscapesControlBytesAndKeepsEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\VELMORA\\IMP\\x.txt", "C:\\VELMORA\\IMP\\x.txt"},  // backslashes stay
      {"in\xED" "cio \x80\x85\xFF", "in\xED" "cio \x80\x85\xFF"},    // Windows-1252 text stays
      {"a\r\nb", "a\\x0D\\x0Ab"},
      {"\t\x1B[2J\x7F", "\\x09\\x1B[2J\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1F\x20", "\\x1F "},
  };
  // Bytes below 0x20, and 0x7F, become \xHH in upper-case hex, including a NUL inside the message.
  // Space and bytes from 0x80 up pass through unchanged.
  for (const auto& [message, logged] : cases)
    EXPECT_EQ(os::LogLine({2026, 12, 31, 23, 59, 59, 0}, message), "31/12/2026 23:59:59 - " + logged + "\r\n")
        << message;
}

TEST(Clock, FormatTokens) {
  os::LocalTime t{2014, 3, 5, 7, 8, 9, 45};
  EXPECT_EQ(os::FormatTime(t, "ddMMyy"), "050314");
  EXPECT_EQ(os::FormatTime(t, "yyyymmdd"), "2014mm05");  // only "MM" is the month
  // zzz pads the milliseconds to three digits, so 45 becomes "045".
  EXPECT_EQ(os::FormatTime(t, "yyyyMMdd hh:nn:ss.zzz"), "20140305 07:08:09.045");
}
