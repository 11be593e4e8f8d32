#include "siteconfig/criptografa.h"

#include <cryptopp/base64.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/vcl/exception.h"
#include "siteconfig/cipher_test_support.h"

using criptografa::Cipher;
using criptografa::kNotBase64Message;
using criptografa::Unscramble;
using cipher_test::TestKeyConstant;

namespace {

// Plain text of n bytes holding every kind of byte, 0x00 and 0xFF included.
std::string Bytes(std::size_t n, unsigned salt = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 97 + salt * 31 + (i % 3 == 0 ? 0xFF : 0)) & 0xFF);
  return s;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

// The inverse of Unscramble: raises the codes by `shift` and puts each character back where the
// exchanges took it from.
std::string Scramble(const std::string& plain, int shift) {
  std::string positions(plain.size(), '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) positions[i] = char(i);
  std::string moved = Unscramble(positions, 0);  // moved[k] = where character k came from
  std::string s(plain.size(), '\0');
  for (std::size_t k = 0; k < plain.size(); ++k) s[static_cast<unsigned char>(moved[k])] = char(plain[k] + shift);
  return s;
}

// A second, straightforward implementation of the encrypted form, built from the library's block
// cipher, digest and Base64 encoder, to pin the format byte for byte.
std::string ReferenceEncrypt(const std::string& keyConstant, const std::string& plain) {
  std::string keyText = Unscramble(keyConstant, 5);
  CryptoPP::byte key[32];
  CryptoPP::RIPEMD256().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(keyText.data()),
                                        keyText.size());
  CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption ecb(key, sizeof key);
  auto E = [&](const CryptoPP::byte* in) {
    std::string out(8, '\0');
    ecb.ProcessData(reinterpret_cast<CryptoPP::byte*>(out.data()), in, 8);
    return out;
  };
  const CryptoPP::byte ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::string f = E(ones);
  std::string cipher;
  std::size_t full = plain.size() / 8 * 8;
  for (std::size_t at = 0; at < full; at += 8) {
    std::string x(8, '\0');
    for (int k = 0; k < 8; ++k) x[k] = char(plain[at + k] ^ f[k]);
    std::string c = E(reinterpret_cast<const CryptoPP::byte*>(x.data()));
    for (int k = 0; k < 8; ++k) f[k] = char(c[k] ^ f[k]);
    cipher += c;
  }
  if (full < plain.size()) {
    std::string b = E(reinterpret_cast<const CryptoPP::byte*>(f.data()));
    for (std::size_t k = 0; full + k < plain.size(); ++k) cipher += char(plain[full + k] ^ b[k]);
  }
  std::string text;
  CryptoPP::StringSource(cipher, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), /*insertLineBreaks=*/false));
  return text;
}

void ExpectNotBase64(const Cipher& cipher, const std::string& text) {
  SCOPED_TRACE(text);
  try {
    cipher.DecryptText(text);
    ADD_FAILURE() << "accepted";
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), kNotBase64Message);
  }
}

class CipherTest : public ::testing::Test {
 protected:
  Cipher cipher{TestKeyConstant()};
};

}  // namespace

TEST(Unscramble, Examples) {
  struct Case {
    std::string text;
    int shift;
    std::string expected;
  };
  const Case cases[] = {
      {"ABCDEFG", 0, "FAGEBCD"},  {"ABCDEFG", 2, "D?EC@AB"}, {"ABCDEFGH", 0, "AECBGFHD"},
      {"AB", 0, "AB"},            {"A", 0, "A"},             {"A", 5, "<"},
      {"", 5, ""},                {std::string("\x01", 1), 2, "\xFF"},  // codes wrap modulo 256
      {"\xFE", -2, std::string("\x00", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " shift " + std::to_string(c.shift));
    EXPECT_EQ(Unscramble(c.text, c.shift), c.expected);
  }
}

TEST(Unscramble, IsAPermutationForEveryLength) {
  for (std::size_t n = 0; n <= 255; ++n) {
    std::string s = Bytes(n);
    std::string u = Unscramble(s, 0);
    ASSERT_EQ(u.size(), n);
    std::sort(s.begin(), s.end());
    std::sort(u.begin(), u.end());
    EXPECT_EQ(u, s) << "length " << n;
    EXPECT_EQ(Unscramble(Scramble(Bytes(n), 2), 2), Bytes(n)) << "length " << n;
  }
}

TEST_F(CipherTest, MatchesTheReferenceImplementation) {
  const std::string key = TestKeyConstant();
  for (std::size_t n = 0; n <= 80; ++n) {
    std::string plain = Bytes(n, 7);
    std::string expected = ReferenceEncrypt(key, plain);
    ASSERT_EQ(cipher.EncryptText(plain), expected) << "length " << n;
    ASSERT_EQ(cipher.DecryptText(expected), plain) << "length " << n;
  }
  // Another key constant gives other texts, and reading them with the wrong key gives other bytes.
  Cipher other(TestKeyConstant(2));
  EXPECT_EQ(other.EncryptText("senha"), ReferenceEncrypt(TestKeyConstant(2), "senha"));
  EXPECT_NE(other.EncryptText("senha"), cipher.EncryptText("senha"));
  EXPECT_NE(other.DecryptText(cipher.EncryptText("connection string")), "connection string");
}

TEST_F(CipherTest, KnownAnswers) {
  // Fixed texts of the test key constant, made once with the reference implementation above and
  // confirmed with another Blowfish implementation, so a change of the format cannot go unseen.
  const std::pair<std::string, std::string> answers[] = {
      {"A", "5g=="},
      {"SENHA123", "JTGRuFYwLx8="},
      {"User ID=velmora;Password=s3cr3t;Data Source=LOJA",
       "kLnD3vq6UZiRp//OgoHyML5HlGz7GpfC67JT78+pwNJ7FFsa9yWqKVOuAiRNiW/z"},
  };
  for (const auto& [plain, encrypted] : answers) {
    EXPECT_EQ(cipher.EncryptText(plain), encrypted);
    EXPECT_EQ(cipher.DecryptText(encrypted), plain);
  }
}

TEST_F(CipherTest, RoundTripsAndLength) {
  for (std::size_t n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 24, 25, 47, 48, 49, 1000}) {
    SCOPED_TRACE(n);
    for (std::string plain : {Bytes(n), std::string(n, '\0'), std::string(n, '\xFF')}) {
      std::string text = cipher.EncryptText(plain);
      EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
      EXPECT_EQ(!text.empty() && text.back() == '=', n % 3 != 0);
      EXPECT_EQ(Base64Decode(text).size(), n);
      EXPECT_EQ(cipher.DecryptText(text), plain);
    }
  }
  EXPECT_EQ(cipher.EncryptText(""), "");
  EXPECT_EQ(cipher.DecryptText(""), "");
  // Every text starts the feedback at the same value, so equal texts encrypt alike.
  EXPECT_EQ(cipher.EncryptText("abc123"), cipher.EncryptText("abc123"));
}

TEST_F(CipherTest, ShortTextsChangeOnlyTheChangedByte) {
  for (std::size_t n = 1; n < 8; ++n) {
    const std::string a = Bytes(n);
    const std::string ca = Base64Decode(cipher.EncryptText(a));
    for (std::size_t k = 0; k < n; ++k) {
      std::string b = a;
      b[k] ^= 0x21;
      const std::string cb = Base64Decode(cipher.EncryptText(b));
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(ca[i] == cb[i], i != k) << "length " << n << ", changed " << k << ", byte " << i;
    }
  }
}

TEST_F(CipherTest, AChangeInTheFirstBlockChangesEveryLaterBlock) {
  for (std::size_t n : {8, 9, 16, 24, 31, 40, 64}) {
    const std::string a = Bytes(n);
    for (std::size_t k : {std::size_t(0), std::size_t(7)}) {
      std::string b = a;
      b[k] ^= 1;
      const std::string ca = Base64Decode(cipher.EncryptText(a));
      const std::string cb = Base64Decode(cipher.EncryptText(b));
      for (std::size_t block = 0; block + 8 <= n; block += 8)
        EXPECT_NE(ca.substr(block, 8), cb.substr(block, 8)) << "length " << n << ", block at " << block;
    }
    // A change in the last full block leaves the blocks before it alone.
    std::string c = a;
    c[n / 8 * 8 - 1] ^= 1;
    const std::string cc = Base64Decode(cipher.EncryptText(c));
    EXPECT_EQ(cc.substr(0, n / 8 * 8 - 8), Base64Decode(cipher.EncryptText(a)).substr(0, n / 8 * 8 - 8));
  }
}

TEST_F(CipherTest, TolerantReading) {
  const std::string text = cipher.EncryptText("Password=abc;User ID=x1");  // 23 bytes: one "="
  ASSERT_EQ(text.back(), '=');
  std::string bare = text;
  bare.erase(std::remove(bare.begin(), bare.end(), '='), bare.end());
  EXPECT_EQ(cipher.DecryptText(bare), cipher.DecryptText(text));
  const std::string two = cipher.EncryptText("abcd");  // "==" at the end
  ASSERT_EQ(two.substr(two.size() - 2), "==");
  EXPECT_EQ(cipher.DecryptText(two.substr(0, two.size() - 1)), "abcd");
  EXPECT_EQ(cipher.DecryptText(two.substr(0, two.size() - 2)), "abcd");
  EXPECT_EQ(cipher.DecryptText(two + "=="), "abcd");  // extra padding is ignored
  // The separators are skipped wherever they stand, after the padding too.
  std::string spaced;
  const std::string separators = " $()[]{},;:-_\\*\"'\t\n\r";
  for (std::size_t i = 0; i < text.size(); ++i) spaced += separators[i % separators.size()] + std::string(1, text[i]);
  EXPECT_EQ(cipher.DecryptText(spaced + "\r\n"), "Password=abc;User ID=x1");
  EXPECT_EQ(cipher.DecryptText(" \r\n"), "");
  // A lone digit in the last group holds no whole byte.
  EXPECT_EQ(cipher.DecryptText(text.substr(0, 29)).size(), 21u);
}

TEST_F(CipherTest, RejectsWhatIsNotBase64) {
  const std::string text = cipher.EncryptText("segredo");
  for (std::string bad : {std::string("!"), text + "!", "!" + text, text.substr(0, 4) + "." + text.substr(4),
                          text.substr(0, 4) + "=" + text.substr(4),  // "=" before more data
                          std::string("AB=C"), std::string("=AAA"), text + "\x80", std::string("A\0B", 3),
                          std::string("\xE9")})
    ExpectNotBase64(cipher, bad);
}

TEST_F(CipherTest, PasswordMatches) {
  const std::string current = cipher.EncryptText("Segredo9");
  const std::string old = Scramble("SEGREDO9", 2);
  ASSERT_EQ(Unscramble(old, 2), "SEGREDO9");
  struct Case {
    std::string typed, stored;
    bool expected;
  };
  const Case cases[] = {
      {"segredo9", old, true},       // old scrambled form, typed in lower case
      {"SeGrEdO9", old, true},
      {"segredo8", old, false},
      {"segredo9", current, true},   // current form, letter case ignored
      {"SEGREDO9", current, true},
      {"Segredx9", current, false},  // one letter different
      {"Segredo", current, false},
      {"", "", true},
      {"\xE7" "a", cipher.EncryptText("\xC7" "A"), false},  // only ASCII letters fold
      {"\xE7" "a", cipher.EncryptText("\xE7" "A"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " / " + c.stored);
    EXPECT_EQ(cipher.PasswordMatches(c.typed, c.stored), c.expected);
  }
  // In neither form and not Base64: the comparison fails instead of answering.
  try {
    cipher.PasswordMatches("segredo9", "not base64!");
    ADD_FAILURE() << "answered";
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), kNotBase64Message);
  }
}
