/*
 * Checks that dates encode as a count of days from 1899-12-30 with the time as the fraction, that
 * they decode back to the millisecond, and which texts ParseIsoText accepts and how IsoText writes
 * them.
 */
#include "platform/vcl/datetime.h"

#include <gtest/gtest.h>

using namespace vcl;

TEST(DateTime, EncodesDecodesAndReadsIsoTexts) {
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30}).days, 0);
  EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1}).days, 36526);
  // Noon of the day before the epoch is -1.5, so before the epoch the time fraction moves away
  // from zero.
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29, 12}).days, -1.5);
  os::LocalTime t = DecodeDateTime(EncodeDateTime({2024, 2, 29, 23, 59, 58, 125}));
  EXPECT_EQ(os::FormatTime(t, "yyyy-MM-dd hh:nn:ss.zzz"), "2024-02-29 23:59:58.125");

  struct Case { const char* text; const char* iso; };
  const Case cases[] = {
      {"2024-03-05", "2024-03-05 00:00:00"},
      {"2024-03-05 07:08:09", "2024-03-05 07:08:09"},
      {"2024-03-05T07:08", "2024-03-05 07:08:00"},
      {"2024-03-05 07:08:09.5", "2024-03-05 07:08:09.500"},
  };
  for (const Case& c : cases) {
    auto d = ParseIsoText(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(IsoText(*d), c.iso);
  }
  // Rejected texts include one-digit fields, day-first order, month 13, a one-digit hour and a
  // zone suffix.
  for (const char* bad : {"", "2024-3-5", "05/03/2024", "2024-03-05 7:08", "2024-13-01", "2024-03-05 07:08:09+00"})
    EXPECT_FALSE(ParseIsoText(bad)) << bad;
  // A time without a date lands on the epoch day.
  EXPECT_EQ(IsoText(*ParseIsoText("12:30:00")), "1899-12-30 12:30:00");
}
