// The lookups only the print server uses: connection strings and the Oracle session switch.
#include "platform/os/codepage.h"
#include "siteconfig/Srv_Registro.h"
#include "siteconfig/site_store.h"

namespace siteconfig {

std::string OracleConnectString(std::string_view connectString) {
  const std::string upper = os::AsciiUpper(connectString);
  // The text after the first occurrence of `name` up to the next ";", in its original letter case.
  auto part = [&](std::string_view name) {
    std::size_t at = upper.find(name);
    if (at == std::string::npos) return std::string();
    std::size_t begin = at + name.size(), end = upper.find(';', begin);
    return std::string(connectString.substr(begin, end == std::string::npos ? end : end - begin));
  };
  return part("USER ID=") + "/" + part("PASSWORD=") + "@" + part("DATA SOURCE=");
}

std::string GetConnectString(std::string_view entryKey) {
  const SiteConfiguration* site = LoadedSite();
  if (!site) return {};
  const std::string_view key = detail::EffectiveKey(entryKey);
  std::string connect = site->LookupOrDefault(EntryBase::StringConex, key);
  // The engine is the requested entry's, even when the string came from "211". No string at all
  // stays empty rather than becoming "/@".
  if (!connect.empty() && site->settings.dbConnType == "CORELAB" &&
      site->LookupOrDefault(EntryBase::UsedDatabase, key) == "ORACLE")
    connect = OracleConnectString(connect);
  return connect;
}

std::string GetSetOraSession() {
  const SiteConfiguration* site = LoadedSite();
  return site ? site->settings.setOraSession : std::string();
}

}  // namespace siteconfig
