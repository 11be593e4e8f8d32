// Helpers shared by the cipher tests: deterministic key constants and small file and hex helpers.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace cipher_test {

// 255 printable ASCII characters that differ with the seed.
inline std::string TestKeyConstant(unsigned seed = 1) {
  std::string key;
  std::uint32_t x = 2463534242u ^ seed;
  for (int i = 0; i < 255; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    key += char(32 + x % 95);
  }
  return key;
}

// Written with mode 0600, as a key file must be.
inline void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), 0600);
}

inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(std::uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const std::uint8_t* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

}  // namespace cipher_test
