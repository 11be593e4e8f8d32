// A site configuration for tests that load the servers: the WebSrv values of a registry file and the
// cipher key file beside it, with the connection strings stored encrypted as a site stores them.
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "siteconfig/criptografa.h"

namespace test_support {

struct SiteEntry {
  std::string key;               // "" is the default entry (the bare value names)
  std::string usedDatabase;      // "ORACLE", "MSSQL", ...
  std::string connectionString;  // stored encrypted
};

inline std::string TestSiteKey() {
  std::string key;
  for (int i = 0; i < 255; ++i) key += char(33 + (i * 53 + 7) % 94);
  return key;
}

// Writes cipher.key beside `registryFile` and the WebSrv key's values into it.
inline void WriteSiteConfig(const std::string& registryFile, const std::string& dbConnType,
                            const std::vector<SiteEntry>& entries,
                            const std::vector<std::pair<std::string, uint32_t>>& switches = {}) {
  std::string folder = registryFile.substr(0, registryFile.rfind('/') + 1);
  std::ofstream(folder + "cipher.key", std::ios::binary | std::ios::trunc) << TestSiteKey();
  ::chmod((folder + "cipher.key").c_str(), 0600);  // a key file others can read is refused
  criptografa::Cipher cipher(TestSiteKey());
  const char* webSrv = "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv";
  reg::Status written = reg::Registry(registryFile).Change([&](reg::Editor& e) {
    reg::Status s = e.SetValue(reg::Root::LocalMachine, webSrv, "DBConnType", reg::Value::String(dbConnType));
    for (const SiteEntry& entry : entries) {
      if (s) s = e.SetValue(reg::Root::LocalMachine, webSrv, "UsedDatabase" + entry.key,
                            reg::Value::String(entry.usedDatabase));
      if (s) s = e.SetValue(reg::Root::LocalMachine, webSrv, "StringConex" + entry.key,
                            reg::Value::String(cipher.EncryptText(entry.connectionString)));
    }
    for (const auto& [name, value] : switches)
      if (s) s = e.SetValue(reg::Root::LocalMachine, webSrv, name, reg::Value::Dword(value));
    return s;
  });
  if (!written) throw std::runtime_error(written.message());
}

}  // namespace test_support
