// LoadSiteSettings: reads the WebSrv key and the product key into a new configuration.
#include <memory>
#include <string>

#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "platform/registry/registry.h"
#include "platform/vcl/exception.h"
#include "siteconfig/Srv_Registro.h"
#include "siteconfig/criptografa.h"
#include "siteconfig/site_store.h"

namespace siteconfig {
namespace {

struct FolderRow {
  const char* name;
  std::string SiteSettings::*field;
  char separator;
};
// Read in this order.
const FolderRow kFolders[] = {
    {"ReportDir", &SiteSettings::reportDir, '\\'}, {"ExeFileDir", &SiteSettings::exeFileDir, '\\'},
    {"TmpFileDir", &SiteSettings::tmpFileDir, '\\'}, {"GdbFileDir", &SiteSettings::gdbFileDir, '\\'},
    {"FTPRelDir", &SiteSettings::ftpRelDir, '/'},   {"FTPExeDir", &SiteSettings::ftpExeDir, '/'},
    {"FTPTmpDir", &SiteSettings::ftpTmpDir, '/'},   {"FTPGdbDir", &SiteSettings::ftpGdbDir, '/'},
    {"AGGExeDir", &SiteSettings::aggExeDir, '\\'},  {"Workdir", &SiteSettings::workdir, '\\'},
};

// An integer value held either as decimal text or as a number.
struct IntegerRow {
  const char* name;
  int32_t fallback;
  std::string SiteSettings::*text;
  int32_t SiteSettings::*number;
};
const IntegerRow kIntegers[] = {
    {"ExeFileConf", 0, &SiteSettings::exeFileConf, nullptr},
    {"SetOraSession", 1, &SiteSettings::setOraSession, nullptr},
    {"MaxThreads", 10, nullptr, &SiteSettings::maxThreads},
    {"Pooling", 0, &SiteSettings::pooling, nullptr},
    {"MaxPoolSize", 100, nullptr, &SiteSettings::maxPoolSize},
    {"MinPoolSize", 0, nullptr, &SiteSettings::minPoolSize},
    {"KeepConnected", 1, &SiteSettings::keepConnected, nullptr},
};

constexpr const char* kDefaultDBConnType = "CORELAB";

void AppendSeparator(std::string& folder, char separator) {
  if (!folder.empty() && folder.back() != separator) folder += separator;
}

// Every value whose name contains a base name (ASCII case ignored) feeds that base's list, under the
// name without as many leading characters as the base name has ("211" when nothing is left).
void ReadEntries(const reg::Key& key, std::array<EntryList, kEntryBaseCount>& lists) {
  for (const std::string& name : key.ValueNames()) {
    const std::string upperName = os::AsciiUpper(name);
    for (std::size_t b = 0; b < kEntryBaseCount; ++b) {
      const std::string_view base = kEntryBaseNames[b];
      if (upperName.find(os::AsciiUpper(base)) == std::string::npos) continue;
      std::string entryKey = name.substr(base.size());
      if (entryKey.empty()) entryKey = kDefaultEntryKey;
      std::string value = key.ReadString(name);
      // An empty value is an empty connection string: no cipher (nor key file) needed for it.
      if (EntryBase(b) == EntryBase::StringConex && !value.empty()) value = criptografa::DecryptText(value);
      lists[b].push_back({std::move(entryKey), std::move(value)});
    }
  }
}

void ReadWebSrv(const reg::Key& key, const std::string& registryFile, SiteConfiguration& site) {
  SiteSettings& s = site.settings;
  for (const FolderRow& row : kFolders) {
    s.*row.field = key.ReadString(row.name);
    AppendSeparator(s.*row.field, row.separator);
  }
  s.dbConnType = kDefaultDBConnType;
  if (key.ValueExists("DBConnType")) {
    s.dbConnType = os::AsciiUpper(key.ReadString("DBConnType"));
  } else if (reg::Status written = key.WriteString("DBConnType", kDefaultDBConnType); !written) {
    throw vcl::Exception(written.message());
  }
  for (const IntegerRow& row : kIntegers) {
    int32_t number = key.ValueExists(row.name) ? key.ReadInteger(row.name) : row.fallback;
    if (row.text) s.*row.text = std::to_string(number);
    else s.*row.number = number;
  }
  // The cipher must know its key file before the first connection string is decrypted.
  criptografa::SetKeyFileResolver(
      [file = CipherKeyFileFor(key.ReadString(kCipherKeyFileValue), registryFile)] { return file; });
  ReadEntries(key, site.lists);
}

void ReadProductKey(const reg::Key& key, SiteSettings& s) {
  s.installKind = key.ValueExists("ServerInstall") ? "W" : "L";
  s.uninstallPath = key.ReadString("UninstallPath");
}

}  // namespace

std::string CipherKeyFileFor(std::string_view value, std::string_view registryFile) {
  if (value.empty()) return criptografa::DefaultKeyFile();
  // Registry text is Windows-1252; file names on this system are UTF-8.
  std::string file = os::AnsiToUtf8(value);
  return file.front() == '/' ? file : os::FolderOf(registryFile) + file;
}

void LoadSiteSettings() {
  reg::Registry registry;
  auto site = std::make_unique<SiteConfiguration>();
  // A key that cannot be opened or created (no right to write the registry) leaves everything empty.
  reg::Result<reg::Key> webSrv =
      registry.Open(reg::Root::LocalMachine, kWebSrvKey, reg::Access::ReadWrite, reg::OpenMode::CreateIfMissing);
  if (webSrv) ReadWebSrv(webSrv.value(), registry.file(), *site);
  reg::Result<reg::Key> product = registry.Open(reg::Root::LocalMachine, kProductKey, reg::Access::Read);
  if (product) ReadProductKey(product.value(), site->settings);
  detail::Publish(std::move(site));
}

}  // namespace siteconfig
