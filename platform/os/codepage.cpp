/*
 * Converts text among UTF-16, UTF-8 and the single-byte Windows-1252 code page by decoding each
 * input into code points and encoding them in the target form. A 32-entry table covers the only
 * bytes whose code points differ from their values. Case folding and trimming work on single-byte
 * text, and FoldByte is the one rule that both SameTextIgnoringCase and FoldedCase apply, which
 * keeps their results in agreement.
 */
#include "platform/os/codepage.h"

#include <array>

namespace os {
namespace {

// Code points of bytes 0x80..0x9F in Windows-1252; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Every byte outside 0x80..0x9F is its own code point, so only that range needs the table.
char16_t ByteToCodePoint(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) {
    char16_t c = kHigh[b - 0x80];
    return c ? c : char16_t(b);  // unassigned bytes map to the C1 controls, as Windows does
  }
  return char16_t(b);
}

char CodePointToByte(char32_t c) {
  // Code points below 0x80 and in 0xA0..0xFF are their own bytes; the rest are looked up, and an
  // unassigned slot takes its C1 control back, so AnsiToWide followed by WideToAnsi returns each
  // byte unchanged.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c || (kHigh[i] == 0 && c == 0x80 + i)) return char(0x80 + i);
  return '?';
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    // Example: U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29).
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; invalid bytes decode to U+FFFD and advance by one.
char32_t NextUtf8(std::string_view text, size_t& i) {
  unsigned char b = text[i];
  // The high bits of the lead byte give the number of continuation bytes: 110xxxxx one, 1110xxxx
  // two, 11110xxx three; a stray continuation byte or any other byte gives -1.
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  // A sequence that would run past the end of the text counts as invalid.
  if (extra < 0 || i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = text[i + k];
    if ((n & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    c = (c << 6) | (n & 0x3F);
  }
  i += extra + 1;
  return c;
}

// Decodes one UTF-16 code point at text[i] (a lone surrogate decodes to U+FFFD).
char32_t NextUtf16(std::u16string_view text, size_t& i) {
  char16_t a = text[i++];
  if (a >= 0xD800 && a <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    return 0x10000 + ((char32_t(a) - 0xD800) << 10) + (text[i++] - 0xDC00);
  if (a >= 0xD800 && a <= 0xDFFF) return 0xFFFD;
  return a;
}

}  // namespace

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  // Each code point yields one byte, a surrogate pair included, so the result never holds more
  // bytes than the input has units.
  for (size_t i = 0; i < wide.size();) out += CodePointToByte(NextUtf16(wide, i));
  return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (unsigned char b : ansi) out += ByteToCodePoint(b);
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (unsigned char b : ansi) AppendUtf8(out, ByteToCodePoint(b));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out += CodePointToByte(NextUtf8(utf8, i));
  return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextUtf8(utf8, i);
    if (c >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D, then 0xDE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  for (size_t i = 0; i < wide.size();) AppendUtf8(out, NextUtf16(wide, i));
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

namespace {
unsigned char FoldByte(unsigned char b) {
  if (b >= 'a' && b <= 'z') return b - 'a' + 'A';
  // 0xF7 is left out of the range, so it never folds onto 0xD7.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return b - 0x20;  // à..þ -> À..Þ
  if (b == 0x9A || b == 0x9C || b == 0x9E) return b - 0x10;    // š œ ž
  if (b == 0xFF) return 0x9F;                                  // ÿ -> Ÿ
  return b;
}
}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case, without folding a byte
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  return true;
}

std::string FoldedCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(FoldByte(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace os
