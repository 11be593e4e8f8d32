// Password cipher: turns short texts (operators' passwords, connection strings) into printable
// encrypted texts and back, and checks a typed password against a stored one. The encrypted form is
// shared with the rest of the suite, so it is fixed byte for byte:
//   Base64 (padded, no line breaks) of a ciphertext exactly as long as the plain text, made by
//   Blowfish in the feedback chaining below, keyed with RIPEMD-256(Unscramble(key constant, 5)),
//   with the feedback register starting at IV = E(8 bytes 0xFF) for every text.
//   Full blocks: C = E(P xor F), F = C xor F.  Final partial block: C = P xor E(F) (first r bytes).
// The key constant (255 printable ASCII characters) is a deployment setting read from a file; it is
// never part of the code and never shown in a message.
// Failures are vcl::Exception.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace criptografa {

// The message of a text that is not Base64.
inline constexpr const char* kNotBase64Message = "Input is not an valid MIME Base 64 Format.";
inline constexpr std::size_t kKeyConstantLength = 255;

// Exchanges characters in two passes and lowers every code by `shift` (mod 256); same length.
std::string Unscramble(std::string_view text, int shift);

// A prepared cipher: key schedule and IV, read-only once made, so one object serves any number of
// threads at once.
class Cipher {
 public:
  // keyConstant: the 255-character key constant (not checked here; see KeyConstantFromFile).
  explicit Cipher(std::string_view keyConstant);
  ~Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  std::string EncryptText(std::string_view plain) const;
  // Fails with kNotBase64Message on a character outside the Base64 alphabet and the ignored
  // separators, or on a "=" followed by more Base64 data.
  std::string DecryptText(std::string_view encrypted) const;
  // True when `stored` is the old scrambled form or the encrypted form of `typed`, ASCII letters
  // compared without regard to case. Fails as DecryptText does.
  bool PasswordMatches(std::string_view typed, std::string_view stored) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads and checks a key-constant file: exactly 255 characters of codes 32..126, optionally followed
// by one LF or CR LF. The file must be a regular file (a link to one is followed) owned by this
// process's user or root, with no read or write permission for group or others (mode 0600 or 0400);
// otherwise it is refused unread. A failure names the file and the problem (the mode, the owner or
// the kind of file), never its content.
std::string KeyConstantFromFile(const std::string& path);

// The key file of this process: `cipher.key` beside the registry file ($VELMORA_REGISTRY, default
// /etc/velmora/registry.reg), or $VELMORA_CIPHER_KEY_FILE when set.
std::string DefaultKeyFile();
// Replaces the way the key file is found (the configuration sets it from the registry); an empty
// function restores DefaultKeyFile. Takes effect for a cipher not yet prepared.
void SetKeyFileResolver(std::function<std::string()> resolver);

// The process-wide cipher, prepared at first use from the key file and kept read-only afterwards.
// A failed preparation (missing or malformed key file) throws and is tried again at the next use.
const Cipher& SharedCipher();

// The operations on the process-wide cipher.
std::string EncryptText(std::string_view plain);
std::string DecryptText(std::string_view encrypted);
bool PasswordMatches(std::string_view typed, std::string_view stored);

}  // namespace criptografa
