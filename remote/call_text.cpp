/*
 * Converts between UTF-8 and UTF-16 and builds the fixed-width identity argument as UTF-16 text.
 * Utf8ToUtf16 feeds Fit, which cuts and pads each field, and IdentityArgument joins a marker, four
 * address bytes and the padded fields.
 */
#include "remote/call_text.h"

#include <cstdlib>

namespace velmora_call {
namespace {

// The identity is single-byte text (Windows-1252) carried in an OLE string: bytes 0x80-0x9F are
// these characters, every other byte the code point of its value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Maps one byte to its character: only bytes 0x80 to 0x9F go through the table, every other byte
// keeps its value as the code point.
char16_t ByteChar(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b); }

std::u16string Fit(const std::string& utf8, size_t width) {
  // The width counts UTF-16 units: "PDV" at width 10 becomes "PDV" and seven spaces, and longer
  // text is cut at 10 units.
  std::u16string out = Utf8ToUtf16(utf8).substr(0, width);
  out.resize(width, u' ');
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // The lead byte gives the number of continuation bytes: C3 (110xxxxx) gives 1, E2 gives 2, F0
    // gives 3; a stray continuation byte or anything above F7 gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence that would run past the end is replaced by U+FFFD, one lead byte at a time.
    bool truncated = extra > 0 && i + size_t(extra) >= in.size();
    if (extra < 0 || truncated) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // E.g. C3 A9: C3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    i += extra + 1;
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600, so D83D then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // Only a high surrogate directly followed by a low one is combined, e.g. D83D DE00 back to
    // 0x1F600; any other unit is encoded as a code point by itself.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string IdentityArgument(const std::vector<std::string>& f) {
  std::u16string octets;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = f[0].find('.', start);
    std::string part = f[0].substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    octets += ByteChar(static_cast<unsigned char>(std::atoi(part.c_str()) & 0xFF));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Fewer than four parts are padded with NUL characters, keeping the fields after them at fixed
  // offsets.
  octets.resize(4, u'\0');
  // The marker's middle character tells the two layouts apart: "$" when there are more than three
  // fields, "#" for three.
  std::u16string text = (f.size() > 3 ? u"\u00AB$\u00BB" : u"\u00AB#\u00BB") + octets + Fit(f[1], 15) + Fit(f[2], 10);
  if (f.size() > 3) text += Fit(f[3], 12);
  if (f.size() > 4) text += Fit(f[4], 5);
  return text;
}

}  // namespace velmora_call
