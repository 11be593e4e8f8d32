// Conversions between the platform's date-time value (days since 1899-12-30, time as the fraction of
// a day) and calendar dates, and the ISO texts the database engines exchange.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/vcl/variant.h"

namespace vcl {

DateTime EncodeDateTime(const os::LocalTime& t);
os::LocalTime DecodeDateTime(DateTime value);  // rounded to the millisecond

// "yyyy-MM-dd hh:nn:ss" (with ".zzz" when there are milliseconds, or date only when withTime is false).
std::string IsoText(DateTime value, bool withTime = true);
// Reads "yyyy-MM-dd", "yyyy-MM-dd hh:nn[:ss[.fff...]]" (a "T" may stand for the blank) or "hh:nn[:ss]";
// nothing for any other text.
std::optional<DateTime> ParseIsoText(std::string_view text);

}  // namespace vcl
