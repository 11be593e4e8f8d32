/*
 * Pure format checks for the library's arguments and answers: each function reads a string_view
 * and either accepts it or returns a parsed value, and none keeps state between calls. The
 * anonymous helpers test host characters, turn digit runs into ints and give month lengths. The
 * public checks combine them with AllDigits, which every numeric parse runs before converting, so
 * conversion never sees a non-digit.
 */
#include "clisitef/checks.h"

namespace clisitef {
namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// Expects only digits, checked by the caller; callers also cap the length first (a port at 5, date
// parts at 4), so the int cannot overflow.
int ToInt(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Splits at the first colon, so "host:80:1" gives the port "80:1", which fails AllDigits. An empty
// port ("host:") fails too, since AllDigits rejects empty text. The length test runs before ToInt,
// so "99999999999" is refused without being converted.
bool ValidAddress(std::string_view entry) {
  std::string_view host = entry;
  size_t colon = entry.find(':');
  if (colon != std::string_view::npos) {
    std::string_view port = entry.substr(colon + 1);
    if (!AllDigits(port) || port.size() > 5 || ToInt(port) < 1 || ToInt(port) > 65535) return false;
    host = entry.substr(0, colon);
  }
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!IsHostChar(c)) return false;
  return host.front() != '.' && host.front() != '-' && host.back() != '.' && host.back() != '-';
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

std::string_view TextOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool LuhnValid(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  // Walks from the rightmost digit and doubles every second one; a doubled digit above 9 loses 9.
  // For "18": 8 stays, 1 doubles to 2, the sum is 10, so it is valid.
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (doubled && (d *= 2) > 9) d -= 9;
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

// A trailing or doubled ";" leaves an empty entry, which fails ValidAddress's empty-host test;
// substr(0, npos) takes the rest of the text when no ";" remains.
bool ValidAddressList(std::string_view text) {
  if (text.empty()) return false;
  while (true) {
    size_t semi = text.find(';');
    if (!ValidAddress(text.substr(0, semi))) return false;
    if (semi == std::string_view::npos) return true;
    text.remove_prefix(semi + 1);
  }
}

bool ValidStoreId(std::string_view text) { return text.size() == 8 && AllDigits(text); }

bool ValidTerminalId(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::optional<int64_t> ParseAmount(std::string_view text) {
  std::string digits(text);
  // "12,34" and "1234" both give 1234 cents, and ",50" is refused by the comma == 0 test.
  size_t comma = text.find(',');
  if (comma != std::string_view::npos) {
    if (comma == 0 || text.size() - comma != 3) return std::nullopt;  // exactly two decimals
    digits = std::string(text.substr(0, comma)) + std::string(text.substr(comma + 1));
  }
  if (!AllDigits(digits) || digits.size() > 12) return std::nullopt;
  int64_t cents = 0;
  for (char c : digits) cents = cents * 10 + (c - '0');
  if (cents == 0) return std::nullopt;
  return cents;
}

std::string AmountText(int64_t cents) {
  std::string units = std::to_string(cents / 100);
  std::string grouped;
  for (size_t i = 0; i < units.size(); ++i) {
    // A dot goes before each digit that starts a group of three counted from the right: 123456
    // cents gives units "1234", a dot before index 1, and "R$ 1.234,56".
    if (i > 0 && (units.size() - i) % 3 == 0) grouped += '.';
    grouped += units[i];
  }
  int decimals = int(cents % 100);
  return "R$ " + grouped + "," + char('0' + decimals / 10) + char('0' + decimals % 10);
}

std::optional<Date> ParseFiscalDate(std::string_view text) {
  if (text.size() != 8 || !AllDigits(text)) return std::nullopt;
  Date d{ToInt(text.substr(0, 4)), ToInt(text.substr(4, 2)), ToInt(text.substr(6, 2))};
  // The month range is tested before DaysInMonth, whose table needs 1 to 12; the short-circuit ||
  // keeps the table from being read otherwise.
  if (d.year < 1900 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
    return std::nullopt;
  return d;
}

std::optional<Time> ParseFiscalTime(std::string_view text) {
  if (text.size() != 6 || !AllDigits(text)) return std::nullopt;
  Time t{ToInt(text.substr(0, 2)), ToInt(text.substr(2, 2)), ToInt(text.substr(4, 2))};
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

bool ValidExpiry(std::string_view text, const Date& today) {
  if (text.size() != 4 || !AllDigits(text)) return false;
  int month = ToInt(text.substr(0, 2));
  // The two-digit year maps to 2000-2099, and a card stays valid through its whole expiry month,
  // so a month and year equal to today's pass.
  int year = 2000 + ToInt(text.substr(2, 2));
  if (month < 1 || month > 12) return false;
  return year > today.year || (year == today.year && month >= today.month);
}

std::string MaskCard(std::string_view digits) {
  // A 16-digit number keeps six digits, then six stars, then four; under 10 digits there is
  // nothing to keep and every digit becomes a star.
  if (digits.size() < 10) return std::string(digits.size(), '*');
  return std::string(digits.substr(0, 6)) + std::string(digits.size() - 10, '*') +
         std::string(digits.substr(digits.size() - 4));
}

}  // namespace clisitef
