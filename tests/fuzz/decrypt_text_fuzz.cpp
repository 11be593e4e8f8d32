// DecryptText on any text, and the round trip of any bytes through EncryptText and DecryptText.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/vcl/exception.h"
#include "siteconfig/cipher_test_support.h"
#include "siteconfig/criptografa.h"

namespace {

const criptografa::Cipher& FuzzCipher() {
  static const criptografa::Cipher cipher(cipher_test::TestKeyConstant(7));
  return cipher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const criptografa::Cipher& cipher = FuzzCipher();
  try {
    std::string plain = cipher.DecryptText(bytes);
    cipher.PasswordMatches(plain, bytes);
  } catch (const vcl::Exception&) {
    // Text that is not Base64: refused with a message, which is all that is asked of it.
  }
  // Whatever the bytes, what EncryptText makes decrypts back to them and matches them as a password.
  std::string encrypted = cipher.EncryptText(bytes);
  if (cipher.DecryptText(encrypted) != bytes || !cipher.PasswordMatches(bytes, encrypted)) std::abort();
  return 0;
}
