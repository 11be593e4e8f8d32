// The registry file changed by other processes while it is read and written here: velmora-reg runs
// again and again, switching the connection string between two databases and adding values of its
// own, while this process loads the site configuration (as every module load does) and writes values
// of its own. Every load sees the old or the new connection string whole, and no write of either
// side is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/registry/registry.h"
#include "siteconfig/Srv_Registro.h"
#include "siteconfig/criptografa.h"
#include "test_support/run_process.h"
#include "test_support/site_config.h"
#include "test_support/temp_dir.h"

using test_support::BuildPath;

namespace {

constexpr const char* kWebSrv = "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv";
constexpr int kChanges = 40;

TEST(RegistryFault, LoadsDuringAnotherProcesssWritesSeeWholeValuesAndNoWriteIsLost) {
  test_support::TempDir dir;
  std::string file = dir.path() + "/registry.reg";
  ::setenv("VELMORA_REGISTRY", file.c_str(), 1);
  const std::string a = "Data Source=sqlite:/srv/a.db", b = "Data Source=sqlite:/srv/b.db";
  test_support::WriteSiteConfig(file, "CORELAB", {{"", "MSSQL", a}});
  criptografa::Cipher cipher(test_support::TestSiteKey());
  const std::string encrypted[2] = {cipher.EncryptText(a), cipher.EncryptText(b)};

  std::string toolFailure;
  std::atomic<bool> otherDone{false};
  std::thread other([&] {
    std::string key = std::string("HKLM\\") + kWebSrv;
    for (int i = 0; i < kChanges && toolFailure.empty(); ++i) {
      for (const auto& args : {std::vector<std::string>{"/v", "StringConex", "/d", encrypted[(i + 1) % 2]},
                               std::vector<std::string>{"/v", "Ferramenta" + std::to_string(i), "/t", "REG_DWORD",
                                                        "/d", std::to_string(i)}}) {
        std::vector<std::string> argv{BuildPath("bin/velmora-reg"), "add", key};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("/f");
        auto r = test_support::RunProcess(argv);
        if (r.exitCode != 0) toolFailure = r.err;
      }
    }
    otherDone = true;
  });

  std::set<std::string> seen;
  std::vector<std::string> failures;
  reg::Registry registry(file);
  for (int i = 0; !otherDone || i < kChanges; ++i) {
    try {
      siteconfig::LoadSiteSettings();
      seen.insert(siteconfig::GetConnectString());
    } catch (const std::exception& e) {
      failures.push_back(e.what());
    }
    reg::Status s = registry.Change([&](reg::Editor& e) {
      return e.SetValue(reg::Root::LocalMachine, kWebSrv, "Processo" + std::to_string(i), reg::Value::Dword(uint32_t(i)));
    });
    if (!s) failures.push_back(s.message());
  }
  other.join();
  ASSERT_EQ(toolFailure, "");
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(seen, (std::set<std::string>{a, b}));

  // The last switch wins; every value of either side is there.
  siteconfig::LoadSiteSettings();
  EXPECT_EQ(siteconfig::GetConnectString(), kChanges % 2 ? b : a);
  reg::Result<reg::Key> key = registry.Open(reg::Root::LocalMachine, kWebSrv, reg::Access::Read);
  ASSERT_TRUE(key.ok());
  for (int i = 0; i < kChanges; ++i) EXPECT_EQ(key->ReadInteger("Ferramenta" + std::to_string(i)), i);
  std::vector<std::string> names = key->ValueNames();
  long ours = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Processo"); });
  for (long i = 0; i < ours; ++i) EXPECT_EQ(key->ReadInteger("Processo" + std::to_string(i)), i);
  EXPECT_GE(ours, kChanges);
  ::unsetenv("VELMORA_REGISTRY");
}

}  // namespace
