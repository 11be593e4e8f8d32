// Loading the site settings and the entry lists from the registry, and the failures of the load.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "siteconfig/site_fixture.h"

using namespace site_test;
using siteconfig::Entry;
using siteconfig::EntryBase;
using siteconfig::EntryList;
using siteconfig::LoadedSite;
using siteconfig::LoadSiteSettings;
using siteconfig::SiteSettings;

namespace {

using SiteLoad = SiteTest;

// The load's message is compared as Windows-1252 bytes, unlike the UTF-8 text velmora-call prints
// to stderr in the module test.
const std::string kInvalidType = "Tipo de dado inv\xE1lido para ";  // Windows-1252

}  // namespace

// On an empty registry the load creates the WebSrv key and writes only DBConnType; every other
// setting keeps its default in memory.
TEST_F(SiteLoad, MissingKeyIsCreatedWithDefaultsAndDBConnTypeWritten) {
  LoadSiteSettings();
  const SiteSettings& s = LoadedSite()->settings;
  EXPECT_EQ(s.dbConnType, "CORELAB");
  EXPECT_EQ(s.exeFileConf, "0");
  EXPECT_EQ(s.setOraSession, "1");
  EXPECT_EQ(s.maxThreads, 10);
  EXPECT_EQ(s.pooling, "0");
  EXPECT_EQ(s.maxPoolSize, 100);
  EXPECT_EQ(s.minPoolSize, 0);
  EXPECT_EQ(s.keepConnected, "1");
  EXPECT_EQ(s.reportDir, "");
  EXPECT_EQ(s.ftpRelDir, "");
  // Creating the WebSrv key made its parent, the product key, which has no ServerInstall.
  EXPECT_EQ(s.installKind, "L");
  EXPECT_EQ(s.uninstallPath, "");

  reg::Result<reg::Key> key = site.Registry().Open(reg::Root::LocalMachine, siteconfig::kWebSrvKey, reg::Access::Read);
  ASSERT_TRUE(key) << key.status().message();
  // ValueNames holding exactly one name shows that none of the other defaults were written to the
  // registry.
  EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"DBConnType"});
  EXPECT_EQ(key->GetValue("DBConnType"), Str("CORELAB"));
}

// The held DBConnType is upper-cased, while the registry keeps the stored text unchanged.
TEST_F(SiteLoad, DBConnTypeIsUpperCasedAndAnExistingOneIsNotRewritten) {
  struct Case {
    std::string stored, held;
  };
  // An empty value stays empty, and in "\xE7x" only the ASCII x becomes X while the non-ASCII byte
  // is kept as it stands.
  for (const Case& c : {Case{"corelab", "CORELAB"}, Case{"Ado", "ADO"}, Case{"", ""}, Case{"\xE7x", "\xE7X"}}) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(Load({{"DBConnType", Str(c.stored)}}).settings.dbConnType, c.held);
    EXPECT_EQ(siteconfig::GetDBConnType(), c.held);
    EXPECT_EQ(site.Registry().Open(reg::Root::LocalMachine, siteconfig::kWebSrvKey, reg::Access::Read)
                  ->ReadString("DBConnType"),
              c.stored);
  }
}

// Non-FTP folders get a trailing backslash and FTP folders get a slash, but only when the value is
// non-empty and does not already end in that separator. Workdir shows the rule: "/srv/velmora"
// becomes "/srv/velmora\\".
TEST_F(SiteLoad, FoldersGetTheirSeparatorOnlyWhenMissing) {
  const SiteSettings& s = Load({
      {"ReportDir", Str("C:\\Velmora\\Rel")},
      {"ExeFileDir", Str("C:\\Velmora\\Exe\\")},
      {"TmpFileDir", Str("")},
      // GdbFileDir absent
      {"FTPRelDir", Str("rel")},
      {"FTPExeDir", Str("exe/")},
      {"FTPTmpDir", Str("tmp\\")},
      {"FTPGdbDir", Str("/")},
      {"AGGExeDir", reg::Value::ExpandString("%AGG%")},
      {"Workdir", Str("/srv/velmora")},
  }).settings;
  EXPECT_EQ(s.reportDir, "C:\\Velmora\\Rel\\");
  EXPECT_EQ(s.exeFileDir, "C:\\Velmora\\Exe\\");
  EXPECT_EQ(s.tmpFileDir, "");
  EXPECT_EQ(s.gdbFileDir, "");
  EXPECT_EQ(s.ftpRelDir, "rel/");
  EXPECT_EQ(s.ftpExeDir, "exe/");
  // FTPTmpDir ends in a backslash, not a slash, so "tmp\\" still gets "/" appended.
  EXPECT_EQ(s.ftpTmpDir, "tmp\\/");  // only its own separator counts
  EXPECT_EQ(s.ftpGdbDir, "/");
  EXPECT_EQ(s.aggExeDir, "%AGG%\\");  // REG_EXPAND_SZ is read as it stands
  EXPECT_EQ(s.workdir, "/srv/velmora\\");
}

// DWORD values replace the defaults: the string settings hold them as decimal text, and
// MinPoolSize 0xFFFFFFFF reads back as -1.
TEST_F(SiteLoad, IntegersReplaceTheirDefaultsAndPoolingIsOnOnlyForOne) {
  const SiteSettings& s = Load({
      {"ExeFileConf", Dword(3)},
      {"SetOraSession", Dword(0)},
      {"MaxThreads", Dword(4)},
      {"Pooling", Dword(2)},
      {"MaxPoolSize", Dword(25)},
      {"MinPoolSize", Dword(0xFFFFFFFF)},
      {"KeepConnected", Dword(0)},
  }).settings;
  EXPECT_EQ(s.exeFileConf, "3");
  EXPECT_EQ(s.setOraSession, "0");
  EXPECT_EQ(s.maxThreads, 4);
  EXPECT_EQ(s.pooling, "2");
  EXPECT_EQ(s.minPoolSize, -1);
  EXPECT_EQ(s.keepConnected, "0");
  // Pooling 2 is held as "2", but IsPooling is true only for exactly 1.
  EXPECT_FALSE(siteconfig::IsPooling());
  EXPECT_EQ(siteconfig::GetMaxPoolSize(), 25);
  EXPECT_EQ(siteconfig::GetMinPoolSize(), -1);
  EXPECT_EQ(siteconfig::GetSetOraSession(), "0");

  // A second Load rewrites Pooling and reloads, showing that each load replaces what the previous
  // one set.
  Load({{"Pooling", Dword(1)}});
  EXPECT_TRUE(siteconfig::IsPooling());
}

// A ServerInstall of 0 in the product key gives install kind "W"; with no ServerInstall value the
// first test shows "L".
TEST_F(SiteLoad, ProductKeyGivesInstallKindAndUninstallPath) {
  site.Write({{"ServerInstall", Dword(0)}, {"UninstallPath", Str("C:\\Velmora\\unins000.exe")}},
             siteconfig::kProductKey);
  LoadSiteSettings();
  EXPECT_EQ(LoadedSite()->settings.installKind, "W");
  EXPECT_EQ(LoadedSite()->settings.uninstallPath, "C:\\Velmora\\unins000.exe");
}

// Each list keeps entries in registry enumeration order and keeps duplicate keys. The bare base
// name maps to key "211", so StringConex and StringConex211 both appear as 211. FTP names match
// regardless of case, as "ftpaddress9" shows. StringConex values are decrypted, while other lists
// hold the raw text.
TEST_F(SiteLoad, EntryListsFollowEnumerationOrderAndKeepDuplicates) {
  const siteconfig::SiteConfiguration& site = Load({
      {"StringConex212", Enc("Data Source=b.db")},
      {"UsedDatabase212", Str("ORACLE")},
      {"StringConex", Enc("Data Source=a.db")},
      {"StringConex211", Enc("Data Source=c.db")},
      {"StringConexDBOwner", Enc("dois=nomes")},  // holds two base names: feeds both lists
      {"DBOwner", Str("dbo")},
      {"ftpaddress9", Str("ftp.velmora.local")},
      {"FTPUserID", Str("usuario")},
      {"FTPPassword", Str("senha")},
      {"PersDir212", Str("C:\\Pers")},
      {"StringConex213", Str("")},  // empty: valid, no cipher needed
      {"ReportDir", Str("C:\\Rel")},
  });
  EXPECT_EQ(site.List(EntryBase::StringConex),
            (EntryList{{"212", "Data Source=b.db"}, {"211", "Data Source=a.db"}, {"211", "Data Source=c.db"},
                       {"DBOwner", "dois=nomes"}, {"213", ""}}));
  EXPECT_EQ(site.List(EntryBase::UsedDatabase), (EntryList{{"212", "ORACLE"}}));
  // The key is the name without as many characters as the base name has, wherever the base sits.
  EXPECT_EQ(site.List(EntryBase::DBOwner),
            (EntryList{{"onexDBOwner", TestCipher().EncryptText("dois=nomes")}, {"211", "dbo"}}));
  EXPECT_EQ(site.List(EntryBase::FTPAddress), (EntryList{{"9", "ftp.velmora.local"}}));
  EXPECT_EQ(site.List(EntryBase::FTPUserID), (EntryList{{"211", "usuario"}}));
  EXPECT_EQ(site.List(EntryBase::FTPPassword), (EntryList{{"211", "senha"}}));
  EXPECT_EQ(site.List(EntryBase::PersDir), (EntryList{{"212", "C:\\Pers"}}));
}

// Each case first makes a good load, then adds one value of the wrong type. The second load must
// throw with that value's name and leave the earlier loaded site and its connection string in
// place.
TEST_F(SiteLoad, WrongTypedValueFailsTheLoadWithItsNameAndKeepsTheLoadedSite) {
  struct Case {
    std::string name;
    reg::Value value;
    const char* key = siteconfig::kWebSrvKey;
  };
  const Case cases[] = {
      {"ReportDir", Dword(1)},
      {"FTPGdbDir", reg::Value::Binary("x")},
      {"DBConnType", Dword(1)},
      {"Pooling", Str("1")},
      {"MaxPoolSize", reg::Value::Qword(100)},
      {"KeepConnected", reg::Value::ExpandString("1")},
      {"CipherKeyFile", Dword(1)},
      {"StringConex212", Dword(5)},
      {"xUsedDatabase", reg::Value::MultiString({"ORACLE"})},
      {"FTPPassword", reg::Value::Binary("senha")},
      {"UninstallPath", Dword(7), siteconfig::kProductKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TempSite for each case keeps bad values from earlier cases out of this one's
    // registry.
    TempSite fresh;
    ::setenv("VELMORA_REGISTRY", fresh.registryFile().c_str(), 1);
    fresh.Write({{"StringConex", Enc("Data Source=bom.db")}});
    LoadSiteSettings();
    // The pointer is kept so the test can check that the failed load leaves the very same object
    // in place, not a copy.
    const siteconfig::SiteConfiguration* good = LoadedSite();

    // "xUsedDatabase" shows that a name containing a base name is type-checked as an entry of that
    // list.
    fresh.Write({{c.name, c.value}}, c.key);
    try {
      LoadSiteSettings();
      ADD_FAILURE() << "the load did not fail";
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(std::string(e.what()), kInvalidType + "'" + c.name + "'");
    }
    EXPECT_EQ(LoadedSite(), good);
    EXPECT_EQ(siteconfig::GetConnectString(), "Data Source=bom.db");
  }
}

// "abc!def" is not base64, so decrypting StringConex fails and the load reports the cipher's
// message.
TEST_F(SiteLoad, StringConexTheCipherCannotReadFailsTheLoad) {
  EXPECT_EQ(LoadFailure({{"StringConex", Str("abc!def")}}), criptografa::kNotBase64Message);
}

// When the key can be neither opened nor created, the load does not throw; it leaves strings
// empty, numbers at 0, every list empty and pooling off.
TEST_F(SiteLoad, KeyThatCannotBeOpenedLeavesEverythingEmpty) {
  // The registry file's folder does not exist: the key can be neither opened nor created.
  ::setenv("VELMORA_REGISTRY", (site.folder() + "nada/registry.reg").c_str(), 1);
  LoadSiteSettings();
  const siteconfig::SiteConfiguration& s = *LoadedSite();
  EXPECT_EQ(s.settings.dbConnType, "");
  EXPECT_EQ(s.settings.setOraSession, "");
  EXPECT_EQ(s.settings.maxThreads, 0);
  EXPECT_EQ(s.settings.maxPoolSize, 0);
  EXPECT_EQ(s.settings.installKind, "");
  for (const EntryList& list : s.lists) EXPECT_TRUE(list.empty());
  EXPECT_FALSE(siteconfig::IsPooling());
  EXPECT_EQ(siteconfig::GetConnectString("211"), "");
}

TEST_F(SiteLoad, ReadOnlyRegistryLeavesTheWebSrvSettingsEmptyButReadsTheProductKey) {
  // The test is skipped for root because file permissions would not stop root from writing the
  // registry.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  site.Write({{"Pooling", Dword(1)}, {"StringConex", Enc("x")}});
  site.Write({{"UninstallPath", Str("u")}}, siteconfig::kProductKey);
  ::chmod(site.registryFile().c_str(), 0444);
  ::chmod(site.folder().c_str(), 0555);
  // Because the registry file and its folder cannot be written, none of the WebSrv values are
  // read, so even the Pooling and StringConex values written above are absent. The product key is
  // still read.
  LoadSiteSettings();
  ::chmod(site.folder().c_str(), 0755);
  EXPECT_EQ(LoadedSite()->settings.pooling, "");
  EXPECT_EQ(LoadedSite()->settings.uninstallPath, "u");
  // The product key has no ServerInstall value here, so the install kind is "L" as in the first
  // test.
  EXPECT_EQ(LoadedSite()->settings.installKind, "L");
  EXPECT_EQ(siteconfig::GetConnectString(), "");
}

// An absolute CipherKeyFile is used as given, and a relative one is resolved against the registry
// file's folder after conversion from Windows-1252 to UTF-8. An empty value uses
// $VELMORA_CIPHER_KEY_FILE if it is set, and otherwise cipher.key beside the registry.
TEST(CipherKeyFile, RegistryValueThenEnvironmentThenBesideTheRegistry) {
  ::setenv("VELMORA_REGISTRY", "/srv/site/registry.reg", 1);
  EXPECT_EQ(siteconfig::CipherKeyFileFor("/etc/chaves/site.key", "/srv/site/registry.reg"), "/etc/chaves/site.key");
  EXPECT_EQ(siteconfig::CipherKeyFileFor("chaves/site.key", "/srv/site/registry.reg"), "/srv/site/chaves/site.key");
  EXPECT_EQ(siteconfig::CipherKeyFileFor("chave\xE7", "/srv/site/registry.reg"), "/srv/site/chave\xC3\xA7");
  EXPECT_EQ(siteconfig::CipherKeyFileFor("", "/srv/site/registry.reg"), "/srv/site/cipher.key");
  ::setenv("VELMORA_CIPHER_KEY_FILE", "/run/velmora.key", 1);
  EXPECT_EQ(siteconfig::CipherKeyFileFor("", "/srv/site/registry.reg"), "/run/velmora.key");
  // Even with the environment variable set, a non-empty registry value still wins and resolves
  // beside the registry.
  EXPECT_EQ(siteconfig::CipherKeyFileFor("k.key", "/srv/site/registry.reg"), "/srv/site/k.key");
  ::unsetenv("VELMORA_CIPHER_KEY_FILE");
  ::unsetenv("VELMORA_REGISTRY");
}
