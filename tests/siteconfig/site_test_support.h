// Helpers of the site configuration tests: a temporary site folder with its registry file and
// cipher key file, registry values to write into it, and connection strings encrypted with its key.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "siteconfig/Srv_Registro.h"
#include "siteconfig/cipher_test_support.h"
#include "siteconfig/criptografa.h"
#include "test_support/temp_dir.h"

namespace site_test {

inline const std::string& KeyConstant() {
  static const std::string key = cipher_test::TestKeyConstant(31);
  return key;
}

inline const criptografa::Cipher& TestCipher() {
  static const criptografa::Cipher cipher(KeyConstant());
  return cipher;
}

inline reg::Value Str(std::string_view text) { return reg::Value::String(text); }
inline reg::Value Dword(uint32_t number) { return reg::Value::Dword(number); }
// A StringConex value: the text encrypted with the site's key.
inline reg::Value Enc(std::string_view plain) { return reg::Value::String(TestCipher().EncryptText(plain)); }

struct NamedValue {
  std::string name;
  reg::Value value;
};
using Values = std::vector<NamedValue>;

// A site folder holding registry.reg and cipher.key (the key file's default place).
class TempSite {
 public:
  TempSite() { cipher_test::WriteFile(keyFile(), KeyConstant()); }
  std::string folder() const { return dir_.path() + "/"; }
  std::string registryFile() const { return folder() + "registry.reg"; }
  std::string keyFile() const { return folder() + "cipher.key"; }
  reg::Registry Registry() const { return reg::Registry(registryFile()); }

  // Creates the values in the order given (the order the registry enumerates them).
  void Write(const Values& values, const char* key = siteconfig::kWebSrvKey) const {
    reg::Status written = Registry().Change([&](reg::Editor& editor) {
      reg::Status made = editor.CreateKey(reg::Root::LocalMachine, key);
      for (const NamedValue& v : values)
        if (made) made = editor.SetValue(reg::Root::LocalMachine, key, v.name, v.value);
      return made;
    });
    if (!written) throw std::runtime_error(written.message());
  }

 private:
  test_support::TempDir dir_;
};

}  // namespace site_test
