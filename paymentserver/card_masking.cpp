#include "paymentserver/card_masking.h"

namespace zelto {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool PassesLuhn(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (doubled && (d *= 2) > 9) d -= 9;
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

bool LooksLikeCardNumber(std::string_view run) {
  return run.size() >= 13 && run.size() <= 19 && PassesLuhn(run);
}

}  // namespace

std::string MaskCardNumbers(std::string_view text) {
  std::string out(text);
  size_t i = 0;
  while (i < out.size()) {
    if (!IsDigit(out[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < out.size() && IsDigit(out[end])) ++end;
    if (LooksLikeCardNumber(std::string_view(out).substr(i, end - i))) {
      for (size_t k = i + 6; k < end - 4; ++k) out[k] = '*';
    }
    i = end;
  }
  return out;
}

}  // namespace zelto
