/*
 * Converts bytes to Base64 text and back for the cipher. Decoding looks each byte up in a
 * 256-entry table built at compile time, which gives its six-bit digit or marks it as padding, a
 * skipped separator or a bad character that throws through FailNotBase64. Encoding writes whole
 * four-character groups and pads only the last one.
 */
#include "siteconfig/cipher_base64.h"

#include <array>

#include "platform/vcl/exception.h"
#include "siteconfig/criptografa.h"

namespace criptografa::detail {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What each byte is in an encrypted text: 0..63 a Base64 digit, or one of these.
constexpr std::int8_t kBad = -1, kPad = -2, kSeparator = -3;

constexpr std::array<std::int8_t, 256> MakeClasses() {
  std::array<std::int8_t, 256> classes{};
  classes.fill(kBad);
  for (int i = 0; i < 64; ++i) classes[static_cast<unsigned char>(kAlphabet[i])] = std::int8_t(i);
  classes['='] = kPad;
  for (unsigned char c : std::string_view(" $()[]{},;:-_\\*\"'\t\n\r")) classes[c] = kSeparator;
  return classes;
}
constexpr std::array<std::int8_t, 256> kClasses = MakeClasses();

[[noreturn]] void FailNotBase64() { throw vcl::Exception(kNotBase64Message); }

}  // namespace

void EncodeBase64(const std::uint8_t* data, std::size_t n, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  if (std::size_t rest = n - i; rest > 0) {
    // A tail of 1 byte gives two digits and "==", and a tail of 2 bytes gives three digits and
    // "=". For example, the single byte 77 gives v = 77 << 16, digits 19 and 16, so "TQ==".
    std::uint32_t v = std::uint32_t(data[i]) << 16 | (rest == 2 ? std::uint32_t(data[i + 1]) << 8 : 0);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
}

std::string DecodeBase64(std::string_view text) {
  // Room for every digit the text could hold: each 4 characters give at most 3 bytes and a final 1
  // to 3 give at most 2, so 3 spare bytes are enough. The size is cut to n at the end.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t n = 0;
  std::uint32_t group = 0;  // the digits of the group being read, 6 bits each
  int digits = 0;
  bool padded = false;
  for (unsigned char c : text) {
    std::int8_t v = kClasses[c];
    if (v >= 0) {
      if (padded) FailNotBase64();
      group = group << 6 | std::uint32_t(v);
      if (++digits == 4) {
        bytes[n++] = char(group >> 16);
        bytes[n++] = char(group >> 8);
        bytes[n++] = char(group);
        group = 0;
        digits = 0;
      }
    } else if (v == kPad) {
      // Padding is only remembered: more "=" or separators may follow, but a later digit throws.
      padded = true;
    } else if (v == kBad) {
      FailNotBase64();
    }
  }
  // A final group of 2 or 3 digits holds 1 or 2 bytes; one digit holds no whole byte.
  if (digits == 2) {
    bytes[n++] = char(group >> 4);
  } else if (digits == 3) {
    // Three digits hold 18 bits, and the top 16 are the two bytes: "TWE" gives group 79236, so
    // bytes 77 and 97 ("Ma").
    bytes[n++] = char(group >> 10);
    bytes[n++] = char(group >> 2);
  }
  bytes.resize(n);
  return bytes;
}

}  // namespace criptografa::detail
