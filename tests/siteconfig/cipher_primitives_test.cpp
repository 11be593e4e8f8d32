// The block cipher and digest the password cipher is built on, checked against published vectors,
// so that byte order and key handling are those every other component of the suite uses.
#include <cryptopp/blowfish.h>
#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>

#include "siteconfig/cipher_test_support.h"

using cipher_test::FromHex;
using cipher_test::ToHex;

TEST(CipherPrimitives, BlowfishPublishedVectors) {
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      // ECB vectors with 8-byte keys.
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      // Longer keys (prefixes of one key), where the key bytes wrap around the P-array.
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<std::uint8_t> key = FromHex(c.key), plain = FromHex(c.plain), out(8), back(8);
    CryptoPP::Blowfish::Encryption e(key.data(), key.size());
    CryptoPP::Blowfish::Decryption d(key.data(), key.size());
    e.ProcessBlock(plain.data(), out.data());
    EXPECT_EQ(ToHex(out.data(), 8), c.cipher);
    d.ProcessBlock(out.data(), back.data());
    EXPECT_EQ(back, plain);
  }
}

TEST(CipherPrimitives, Blowfish32ByteKeyRoundTrips) {
  std::vector<std::uint8_t> key(32);
  for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(i * 7 + 1);
  CryptoPP::Blowfish::Encryption e(key.data(), key.size());
  CryptoPP::Blowfish::Decryption d(key.data(), key.size());
  std::uint8_t plain[8] = {0, 0xFF, 1, 2, 3, 4, 5, 6}, out[8], back[8];
  e.ProcessBlock(plain, out);
  d.ProcessBlock(out, back);
  EXPECT_EQ(ToHex(back, 8), ToHex(plain, 8));
  // All 32 bytes count: a change in the last one gives another block.
  key[31] ^= 1;
  CryptoPP::Blowfish::Encryption other(key.data(), key.size());
  std::uint8_t out2[8];
  other.ProcessBlock(plain, out2);
  EXPECT_NE(ToHex(out, 8), ToHex(out2, 8));
}

TEST(CipherPrimitives, Ripemd256PublishedVectors) {
  struct Case {
    const char *message, *digest;
  };
  const Case cases[] = {
      {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {"message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::uint8_t digest[CryptoPP::RIPEMD256::DIGESTSIZE];
    std::string m = c.message;
    CryptoPP::RIPEMD256().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(m.data()), m.size());
    EXPECT_EQ(ToHex(digest, sizeof digest), c.digest);
  }
}
