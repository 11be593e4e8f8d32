// Base64 of the cipher's encrypted texts (RFC 4648 alphabet, "=" padding, no line breaks), with the
// tolerant reading the suite's texts need: the separators below are skipped and missing padding is
// accepted. Internal to the cipher.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace criptografa::detail {

// Characters of 4 * ceil(n / 3).
constexpr std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the Base64 form of n bytes to out (Base64Length(n) characters). Every group but the last
// of a text is whole, so a long text may be written a multiple of 3 bytes at a time.
void EncodeBase64(const std::uint8_t* data, std::size_t n, char* out);

// Decodes a Base64 text, skipping space, tab, LF, CR and $ ( ) [ ] { } , ; : - _ \ * " '.
// Padding is optional and any number of final "=" is accepted; a lone data character of a final
// group carries no whole byte and gives none. Fails (vcl::Exception, kNotBase64Message) on any other
// character and on Base64 data after a "=".
std::string DecodeBase64(std::string_view text);

}  // namespace criptografa::detail
