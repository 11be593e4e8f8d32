// Srv_Registro: the site configuration. A server module reads it once from the registry when it is
// loaded, before its class factory exists, and then answers lookups from every call thread without
// a lock: the loaded configuration is never changed, only replaced by a later load.
//
//   HKLM\Software\VELMORA\Sistemas Integrados Velmora\WebSrv   folders, data-access technology, pool
//                                                              sizes and the database entries
//   HKLM\Software\VELMORA\Sistemas Integrados Velmora          install kind, uninstall path
//
// A database entry is the group of WebSrv values whose names end in the same entry key
// (StringConex212, UsedDatabase212, ...); a bare base name (StringConex) is the default entry "211".
// Connection strings are stored encrypted and held decrypted.
//
// Lookups with an empty entry key use the calling thread's frame::CallDatabaseKey(); an entry without
// a value falls back to "211"; nothing found gives empty text. The payment server uses only the
// engine, technology and pool lookups; GetConnectString and GetSetOraSession live in an object file
// of their own, so a module that does not call them does not carry them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace siteconfig {

inline constexpr const char* kWebSrvKey = "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv";
inline constexpr const char* kProductKey = "Software\\VELMORA\\Sistemas Integrados Velmora";
inline constexpr const char* kDefaultEntryKey = "211";
// WebSrv value naming the cipher's key file; a relative name is taken beside the registry file.
inline constexpr const char* kCipherKeyFileValue = "CipherKeyFile";

// The fixed settings. Folders keep a final separator; integers marked "text" are held as decimal text.
struct SiteSettings {
  std::string reportDir, exeFileDir, tmpFileDir, gdbFileDir;  // "\" appended
  std::string ftpRelDir, ftpExeDir, ftpTmpDir, ftpGdbDir;     // "/" appended
  std::string aggExeDir, workdir;                             // "\" appended
  std::string dbConnType;     // upper case; "CORELAB" when absent (and then written to the registry)
  std::string exeFileConf;    // text, default "0"
  std::string setOraSession;  // text, default "1"
  int32_t maxThreads = 0;     // default 10
  std::string pooling;        // text, default "0"; pooling is on only for "1"
  int32_t maxPoolSize = 0;    // default 100
  int32_t minPoolSize = 0;    // default 0
  std::string keepConnected;  // text, default "1"
  // From the product key: "W" when it has a value ServerInstall, else "L"; both empty without the key.
  std::string installKind, uninstallPath;
};

// The base names of the entry values, in the order each value name is tested against them.
enum class EntryBase { StringConex, UsedDatabase, DBOwner, FTPAddress, FTPUserID, FTPPassword, PersDir };
inline constexpr std::size_t kEntryBaseCount = 7;
inline constexpr std::array<const char*, kEntryBaseCount> kEntryBaseNames = {
    "StringConex", "UsedDatabase", "DBOwner", "FTPAddress", "FTPUserID", "FTPPassword", "PersDir"};

struct Entry {
  std::string key, value;
  friend bool operator==(const Entry&, const Entry&) = default;
};
// In the order the registry enumerates the values; a key may appear more than once.
using EntryList = std::vector<Entry>;

struct SiteConfiguration {
  SiteSettings settings;
  std::array<EntryList, kEntryBaseCount> lists;

  const EntryList& List(EntryBase base) const { return lists[std::size_t(base)]; }
  // The value of the first entry whose key equals `key`, letter case ignored (accented letters too);
  // empty text when there is none.
  std::string Lookup(EntryBase base, std::string_view key) const;
  // Lookup, or the lookup of "211" when that is empty.
  std::string LookupOrDefault(EntryBase base, std::string_view key) const;
};

// Reads the registry ($VELMORA_REGISTRY) into a new configuration and makes it the one every lookup
// sees. A WebSrv key that cannot be opened or created leaves every setting empty or 0 and every list
// empty. Raises vcl::Exception, and the lookups keep what they had, when a value has the wrong type
// ("Tipo de dado inválido para '<name>'"), when a StringConex value cannot be decrypted (or the
// cipher's key file cannot be read), or when the default DBConnType cannot be written back.
// Before decrypting, it points the cipher at its key file (CipherKeyFileFor).
void LoadSiteSettings();
// What a module whose load failed answers every creation request: this, then the load's message.
inline constexpr const char* kLoadFailurePrefix = "Falha ao carregar a configura\xE7\xE3o do site: ";

// The configuration lookups see; null before the first load. It stays valid while the module stays
// loaded, also after a later load replaces it.
const SiteConfiguration* LoadedSite();

// The cipher's key file for a CipherKeyFile value: an absolute name as it is, a relative one beside
// `registryFile`; without a value, criptografa::DefaultKeyFile() ($VELMORA_CIPHER_KEY_FILE, else
// cipher.key beside the registry file).
std::string CipherKeyFileFor(std::string_view value, std::string_view registryFile);

// The connection string of an entry (of "211" when the entry has none). With DBConnType "CORELAB"
// and the entry's engine exactly "ORACLE", the key=value string becomes "user/password@source".
std::string GetConnectString(std::string_view entryKey = {});
// The entry's database engine word as stored ("ORACLE" means Oracle, anything else SQL Server).
std::string GetUsedDatabase(std::string_view entryKey = {});
std::string GetDBConnType();
std::string GetSetOraSession();
bool IsPooling();  // the Pooling setting is "1"
int32_t GetMaxPoolSize();
int32_t GetMinPoolSize();

// "user/password@source" from the User ID, Password and Data Source parts of a key=value connection
// string (keys found without regard to ASCII case, values kept as written; other parts dropped).
std::string OracleConnectString(std::string_view connectString);

}  // namespace siteconfig
