// The card masking on any bytes. The text keeps its length and changes only digits into "*", and
// no card number survives: a brute-force walk over every run of whole digit groups (joined by blanks,
// dashes, dots or control bytes) finds each one of 13 to 19 digits that passes the Luhn check and
// demands its middle digits masked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "paymentserver/card_masking.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Joins(char c) { return c == '-' || c == '.' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

bool Luhn(const std::string& digits) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string masked = zelto::MaskCardNumbers(text);
  if (masked.size() != text.size()) Fail("the length changed");
  for (size_t i = 0; i < text.size(); ++i)
    if (masked[i] != text[i] && !(Digit(text[i]) && masked[i] == '*')) Fail("a byte other than a digit changed");

  for (size_t start = 0; start < text.size(); ++start) {
    if (!Digit(text[start]) || (start > 0 && Digit(text[start - 1]))) continue;  // a group begins here
    std::string digits;
    std::vector<size_t> where;
    for (size_t i = start; i < text.size() && digits.size() <= 19; ++i) {
      if (Digit(text[i])) {
        digits += text[i];
        where.push_back(i);
        bool groupEnds = i + 1 == text.size() || !Digit(text[i + 1]);
        if (groupEnds && digits.size() >= 13 && digits.size() <= 19 && Luhn(digits))
          for (size_t d = 6; d + 4 < digits.size(); ++d)
            if (masked[where[d]] != '*') Fail("a card number was left in full");
      } else if (!Joins(text[i])) {
        break;
      }
    }
  }
  return 0;
}
