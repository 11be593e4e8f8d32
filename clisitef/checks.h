// Format checks of the arguments and answers the library accepts. All take the text as given (a null
// pointer is an empty text).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clisitef {

std::string_view TextOf(const char* text);  // "" for a null pointer
bool AllDigits(std::string_view text);      // true for a non-empty run of 0-9

// Luhn check digit over a text of digits.
bool LuhnValid(std::string_view digits);

// "host[:port]" entries separated by ";": host of letters, digits, "." and "-", port 1-65535.
bool ValidAddressList(std::string_view text);
bool ValidStoreId(std::string_view text);     // 8 digits
bool ValidTerminalId(std::string_view text);  // 8 letters or digits

// Amount in cents: "1234" (the last two digits are the cents) or "12,34"; at most 12 digits, not zero.
std::optional<int64_t> ParseAmount(std::string_view text);
// "R$ 1.234,56".
std::string AmountText(int64_t cents);

struct Date {
  int year = 0, month = 0, day = 0;
};
struct Time {
  int hour = 0, minute = 0, second = 0;
};
std::optional<Date> ParseFiscalDate(std::string_view text);  // AAAAMMDD
std::optional<Time> ParseFiscalTime(std::string_view text);  // HHMMSS

// Card expiry "MMAA" valid and not before the month of `today`.
bool ValidExpiry(std::string_view text, const Date& today);

// First six and last four digits, "*" between.
std::string MaskCard(std::string_view digits);

}  // namespace clisitef
