#include "paymentserver/card_masking.h"

#include <vector>

namespace zelto {
namespace {

constexpr size_t kShortest = 13;
constexpr size_t kLongest = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSeparator(char c) {
  auto byte = static_cast<unsigned char>(c);
  return c == '-' || c == '.' || byte <= 0x20 || byte == 0x7F;
}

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

struct Group {
  size_t begin, end;  // a run of digits in the text
};

// Masks every run of whole groups of the chain that holds a card number.
void MaskChain(std::string_view text, const std::vector<Group>& chain, std::string& out) {
  for (size_t first = 0; first < chain.size(); ++first) {
    std::string digits;
    std::vector<size_t> where;  // the text position of each digit
    for (size_t last = first; last < chain.size(); ++last) {
      for (size_t k = chain[last].begin; k < chain[last].end; ++k) {
        digits += text[k];
        where.push_back(k);
      }
      if (digits.size() > kLongest) break;
      if (digits.size() >= kShortest && PassesLuhn(digits))
        for (size_t d = 6; d < digits.size() - 4; ++d) out[where[d]] = '*';
    }
  }
}

}  // namespace

std::string MaskCardNumbers(std::string_view text) {
  std::string out(text);
  size_t i = 0;
  while (i < text.size()) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    // The chain: runs of digits joined by stretches of separators.
    std::vector<Group> chain;
    size_t start = i;
    for (;;) {
      size_t end = start;
      while (end < text.size() && IsDigit(text[end])) ++end;
      chain.push_back({start, end});
      size_t next = end;
      while (next < text.size() && IsSeparator(text[next])) ++next;
      i = end;
      if (next == end || next == text.size() || !IsDigit(text[next])) break;
      start = next;
    }
    MaskChain(text, chain, out);
  }
  return out;
}

}  // namespace zelto
