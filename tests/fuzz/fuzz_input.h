// Reads a fuzz input front to back as small fields; past the end every field reads as zero, so any
// byte string is a valid input. The seed inputs are written in the same layout (see README.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    uint16_t low = Byte();
    return uint16_t(low | Byte() << 8);
  }
  // `n` bytes, little-endian, into a value of that size (fewer when the input runs out).
  template <class T>
  T Raw() {
    T value{};
    size_t n = Take(sizeof value);
    std::memcpy(&value, data_ + pos_ - n, n);
    return value;
  }
  // A length byte, then that many UTF-16LE code units.
  std::u16string Text16() {
    std::u16string text(Byte(), u'\0');
    for (char16_t& c : text) c = char16_t(U16());
    return text;
  }
  // Everything up to the next `separator` (dropped) or the end.
  std::string Until(char separator) {
    size_t start = pos_;
    while (pos_ < size_ && data_[pos_] != uint8_t(separator)) ++pos_;
    std::string part(reinterpret_cast<const char*>(data_ + start), pos_ - start);
    if (pos_ < size_) ++pos_;
    return part;
  }

 private:
  size_t Take(size_t n) {
    n = n < size_ - pos_ ? n : size_ - pos_;
    pos_ += n;
    return n;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz
