// Unscramble and the prepared cipher with its feedback chaining.
#include "siteconfig/criptografa.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/misc.h>
#include <cryptopp/ripemd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/os/codepage.h"
#include "siteconfig/cipher_base64.h"

namespace criptografa {
namespace {

constexpr std::size_t kBlock = CryptoPP::Blowfish::BLOCKSIZE;  // 8
static_assert(kBlock == 8);

void XorBlock(std::uint8_t* target, const std::uint8_t* with) {
  std::uint64_t a, b;
  std::memcpy(&a, target, kBlock);
  std::memcpy(&b, with, kBlock);
  a ^= b;
  std::memcpy(target, &a, kBlock);
}

}  // namespace

std::string Unscramble(std::string_view text, int shift) {
  std::string s(text);
  const std::size_t L = s.size();
  // Positions below are counted from 1, as the exchanges are defined; s[p - 1] is position p.
  for (std::size_t i = (L + 1) / 2 + 1; i <= L; ++i) std::swap(s[2 * i - L - 1 - 1], s[i - 1]);
  for (std::size_t j = L / 2; j >= 1; --j) std::swap(s[j - 1], s[2 * j - 1]);
  for (char& c : s) c = char(static_cast<unsigned char>(c) - static_cast<unsigned>(shift));
  return s;
}

struct Cipher::Impl {
  CryptoPP::Blowfish::Encryption encryption;
  CryptoPP::Blowfish::Decryption decryption;
  std::uint8_t iv[kBlock];

  // Feedback chaining over a run of bytes in place, F carried from run to run of one text. Every
  // run but the last of a text is a whole number of blocks; the last may end in a partial block.
  void EncryptRun(std::uint8_t* data, std::size_t n, std::uint8_t* feedback) const {
    for (; n >= kBlock; data += kBlock, n -= kBlock) {
      XorBlock(data, feedback);                    // P xor F
      encryption.ProcessBlock(data);               // C = E(P xor F)
      XorBlock(feedback, data);                    // F = C xor F
    }
    if (n > 0) XorPartial(data, n, feedback);
  }
  void DecryptRun(std::uint8_t* data, std::size_t n, std::uint8_t* feedback) const {
    for (; n >= kBlock; data += kBlock, n -= kBlock) {
      std::uint8_t c[kBlock];
      std::memcpy(c, data, kBlock);
      decryption.ProcessAndXorBlock(c, feedback, data);  // P = D(C) xor F
      XorBlock(feedback, c);                             // F = C xor F
    }
    if (n > 0) XorPartial(data, n, feedback);
  }
  // The final partial block, the same both ways: XOR with the first bytes of E(F).
  void XorPartial(std::uint8_t* data, std::size_t n, const std::uint8_t* feedback) const {
    std::uint8_t b[kBlock];
    encryption.ProcessBlock(feedback, b);
    for (std::size_t k = 0; k < n; ++k) data[k] ^= b[k];
  }
};

Cipher::Cipher(std::string_view keyConstant) : impl_(std::make_unique<Impl>()) {
  std::string keyText = Unscramble(keyConstant, 5);
  CryptoPP::byte key[CryptoPP::RIPEMD256::DIGESTSIZE];
  CryptoPP::RIPEMD256().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(keyText.data()),
                                        keyText.size());
  impl_->encryption.SetKey(key, sizeof key);
  impl_->decryption.SetKey(key, sizeof key);
  CryptoPP::SecureWipeBuffer(key, sizeof key);
  CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(keyText.data()), keyText.size());
  std::uint8_t ones[kBlock];
  std::memset(ones, 0xFF, kBlock);
  impl_->encryption.ProcessBlock(ones, impl_->iv);
}

Cipher::~Cipher() = default;

std::string Cipher::EncryptText(std::string_view plain) const {
  std::string out(detail::Base64Length(plain.size()), '\0');
  std::uint8_t feedback[kBlock];
  std::memcpy(feedback, impl_->iv, kBlock);
  // Runs of 24 bytes: whole blocks for the chaining and whole groups for Base64, so the ciphertext
  // never needs a buffer of its own.
  constexpr std::size_t kRun = 3 * kBlock;
  std::uint8_t run[kRun];
  char* text = out.data();
  for (std::size_t at = 0; at < plain.size(); at += kRun) {
    std::size_t n = std::min(kRun, plain.size() - at);
    std::memcpy(run, plain.data() + at, n);
    impl_->EncryptRun(run, n, feedback);
    detail::EncodeBase64(run, n, text);
    text += detail::Base64Length(n);
  }
  CryptoPP::SecureWipeBuffer(run, kRun);
  return out;
}

std::string Cipher::DecryptText(std::string_view encrypted) const {
  std::string bytes = detail::DecodeBase64(encrypted);
  std::uint8_t feedback[kBlock];
  std::memcpy(feedback, impl_->iv, kBlock);
  impl_->DecryptRun(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), feedback);
  return bytes;
}

bool Cipher::PasswordMatches(std::string_view typed, std::string_view stored) const {
  const std::string wanted = os::AsciiUpper(typed);
  if (wanted == os::AsciiUpper(Unscramble(stored, 2))) return true;  // the old scrambled form
  return wanted == os::AsciiUpper(DecryptText(stored));
}

}  // namespace criptografa
