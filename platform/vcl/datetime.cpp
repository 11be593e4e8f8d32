/*
 * Converts between calendar dates with times and the platform's day-count value, and reads and
 * writes the ISO date texts. Two day-count helpers map proleptic Gregorian dates to and from days
 * since 1970-01-01. The epoch offset shifts those counts to the platform's day 0, and the time of
 * day becomes a fraction of a day counted in milliseconds. Parsing goes through small digit and
 * time readers that reject text outside the fixed layout, and it ends in EncodeDateTime.
 */
#include "platform/vcl/datetime.h"

#include <cmath>
#include <cstdio>

namespace vcl {
namespace {

// Days from 0001-01-01 (proleptic Gregorian) to the given date; the civil-from-days algorithm.
int64_t DaysFromCivil(int y, int m, int d) {
  // Counts January and February as the last months of the previous year, so a leap day falls at
  // the end of a counted year; 2000-02-29 becomes day index 365 of year 1999.
  y -= m <= 2;
  // Floors the 400-year era for negative years too, where plain division would round toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverts DaysFromCivil step by step: first the era, then the year of era, the March-based day
  // of year, and finally month and day.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the following calendar year, which undoes the shift made in
  // DaysFromCivil.
  y = int(yoe + era * 400 + (m <= 2));
}

// Subtracted from every day count so that 1899-12-30 becomes 0 and 1899-12-31 becomes 1.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // platform day 0, in days since 1970

// Reads exactly count decimal digits at pos into out. Returns false when the text is too short or
// holds a non-digit, and out may then be left partly filled.
bool Digits(std::string_view s, size_t pos, size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "hh:nn[:ss[.fff]]" at pos, to the end of s.
bool ParseTime(std::string_view s, size_t pos, int& h, int& n, int& sec, int& ms) {
  sec = ms = 0;
  if (!Digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, n)) return false;
  pos += 5;
  if (pos < s.size()) {
    if (s[pos] != ':' || !Digits(s, pos + 1, 2, sec)) return false;
    pos += 3;
    if (pos < s.size()) {
      if (s[pos] != '.') return false;
      // Fraction digits are weighted 100, 10 and 1 milliseconds. Once scale reaches 0, further
      // digits are still checked but add nothing, so ".1239" gives 123.
      int scale = 100;
      for (++pos; pos < s.size(); ++pos) {
        if (s[pos] < '0' || s[pos] > '9') return false;
        ms += (s[pos] - '0') * scale;
        scale /= 10;
      }
    }
  }
  // Only upper bounds are checked, because two digits can never be negative.
  return h < 24 && n < 60 && sec < 60;
}

}  // namespace

DateTime EncodeDateTime(const os::LocalTime& t) {
  double days = double(DaysFromCivil(t.year, t.month, t.day) - kEpochOffset);
  // For 1899-12-31 12:00 this gives days 1 and fraction 0.5, so 1.5; for 1899-12-29 06:00 it gives
  // -1 - 0.25 = -1.25.
  double fraction = (t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / 86400000.0;
  // Before day 0 the fraction counts away from zero, as the platform stores it.
  return DateTime{days < 0 ? days - fraction : days + fraction};
}

os::LocalTime DecodeDateTime(DateTime value) {
  double whole = std::trunc(value.days);
  // Takes the magnitude of the fraction, matching the away-from-zero layout EncodeDateTime writes,
  // and rounds it to whole milliseconds; -1.25 decodes as 1899-12-29 06:00.
  int64_t ms = std::llround(std::fabs(value.days - whole) * 86400000.0);
  // A fraction that rounds up to a full day moves the date one day further from zero and sets the
  // time to midnight.
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += value.days < 0 ? -1 : 1;
  }
  os::LocalTime t;
  CivilFromDays(int64_t(whole) + kEpochOffset, t.year, t.month, t.day);
  t.hour = int(ms / 3600000);
  t.minute = int(ms / 60000 % 60);
  t.second = int(ms / 1000 % 60);
  t.millisecond = int(ms % 1000);
  return t;
}

std::string IsoText(DateTime value, bool withTime) {
  os::LocalTime t = DecodeDateTime(value);
  char buf[40];
  if (!withTime)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  else if (t.millisecond)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::optional<DateTime> ParseIsoText(std::string_view s) {
  os::LocalTime t;
  // A colon at index 2 marks a time-only text, which is read as a fraction of day 0 with no date
  // part.
  if (s.size() >= 5 && s[2] == ':') {  // time only
    if (!ParseTime(s, 0, t.hour, t.minute, t.second, t.millisecond)) return std::nullopt;
    return DateTime{(t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / 86400000.0};
  }
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, t.year) || !Digits(s, 5, 2, t.month) ||
      !Digits(s, 8, 2, t.day))
    return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return std::nullopt;
  // Anything after the date must be a blank or a T followed by a full time; text of any other kind
  // there is rejected.
  if (s.size() > 10) {
    if ((s[10] != ' ' && s[10] != 'T') || !ParseTime(s, 11, t.hour, t.minute, t.second, t.millisecond))
      return std::nullopt;
  }
  return EncodeDateTime(t);
}

}  // namespace vcl
