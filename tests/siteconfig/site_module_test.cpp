// Both server modules load the site configuration when a process loads them. A load that fails
// leaves the host running and every creation failing with the reason; tried in real processes with
// velmora-regsvr and velmora-call.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "siteconfig/site_test_support.h"
#include "test_support/run_process.h"

using namespace site_test;
using test_support::BuildPath;
using test_support::RunProcess;

namespace {

// A server module under test: its shared object and a velmora-call command that succeeds only once
// the module can create its object.
struct Module {
  const char* file;
  // These are the arguments given to velmora-call after its program path, in the order it takes
  // them.
  std::vector<std::string> call;  // a call that succeeds once the object exists
};

const Module kVopri{"modules/Vopri.so", {"Vopri.rdmPrint", "CriaArquivo", "/dev/null", "x"}};
const Module kZelto{"modules/Zelto.so", {"Zelto.rdmZelto", "configuraSitef", "a", "b", "c"}};

class SiteModules : public ::testing::Test {
 protected:
  // VELMORA_REGISTRY is set before registration so that both modules see the test's own registry
  // file; if either velmora-regsvr run exits nonzero, ASSERT stops the test with that run's
  // stderr.
  void SetUp() override {
    ::setenv("VELMORA_REGISTRY", site.registryFile().c_str(), 1);
    for (const Module* m : {&kVopri, &kZelto}) {
      auto r = RunProcess({BuildPath("bin/velmora-regsvr"), BuildPath(m->file)});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  }
  // Both variables are unset so later tests in the process do not inherit this test's registry or
  // key file.
  void TearDown() override {
    ::unsetenv("VELMORA_REGISTRY");
    ::unsetenv("VELMORA_CIPHER_KEY_FILE");
  }
  // Call builds the velmora-call command line from the module's call list and returns that
  // process's exit code and streams.
  test_support::ProcessResult Call(const Module& module) {
    std::vector<std::string> args{BuildPath("bin/velmora-call")};
    args.insert(args.end(), module.call.begin(), module.call.end());
    return RunProcess(args);
  }

  TempSite site;
};

}  // namespace

// Every case runs in a separate velmora-call process, so a value fixed in the registry takes
// effect on the next call without registering the module again.
TEST_F(SiteModules, WrongTypedValueFailsEveryCreationWithTheReasonUntilFixed) {
  for (const Module* m : {&kVopri, &kZelto}) {
    SCOPED_TRACE(m->file);
    // Pooling is written as a string while the load expects a DWORD, so the load fails and
    // creation reports that reason.
    site.Write({{"Pooling", Str("1")}});
    auto failed = Call(*m);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err,
              "HRESULT 0x8000FFFF: Falha ao carregar a configuração do site: Tipo de dado inválido para 'Pooling'\n");

    // Writing the same name again replaces the bad value with a DWORD, and the next process then
    // creates its object and exits 0.
    site.Write({{"Pooling", Dword(1)}});
    auto fixed = Call(*m);
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
  }
}

// This test covers the order for choosing the key file: a CipherKeyFile value wins over
// $VELMORA_CIPHER_KEY_FILE, and that variable wins over cipher.key beside the registry. The case
// where cipher.key is present but the environment names a missing file still fails.
TEST_F(SiteModules, ConnectionStringsAreDecryptedWithTheSitesKeyFile) {
  struct Case {
    const char* what;
    Values values;
    const char* envKeyFile;   // $VELMORA_CIPHER_KEY_FILE, or null
    bool keyBesideRegistry;   // cipher.key present beside the registry file
    std::string failure;      // expected in the message; empty: the call succeeds
  };
  // keyDir is the target of the relative CipherKeyFile value "chaves/site.key", which resolves
  // against the registry file's folder.
  const std::string keyDir = site.folder() + "chaves/";
  std::filesystem::create_directories(keyDir);
  // site.key holds the same key the values were encrypted with, so decrypting succeeds only when
  // the load picks this file.
  cipher_test::WriteFile(keyDir + "site.key", KeyConstant());
  const Case cases[] = {
      {"key beside the registry", {{"StringConex", Enc("Data Source=loja.db")}}, nullptr, true, ""},
      {"no key file", {{"StringConex", Enc("Data Source=loja.db")}}, nullptr, false,
       "Arquivo de chave da criptografia '" + site.keyFile() + "': n\xC3\xA3o pode ser aberto"},
      {"an empty connection string needs no key", {{"StringConex", Str("")}}, nullptr, false, ""},
      {"CipherKeyFile relative to the registry, over the environment",
       {{"CipherKeyFile", Str("chaves/site.key")}, {"StringConex", Enc("Data Source=loja.db")}}, "/nada/x.key", false, ""},
      {"the environment without CipherKeyFile", {{"StringConex", Enc("Data Source=loja.db")}}, "/nada/x.key", true,
       "Arquivo de chave da criptografia '/nada/x.key'"},
      {"not an encrypted text", {{"StringConex212", Str("Data Source=loja.db")}}, nullptr, true,
       criptografa::kNotBase64Message},
  };
  // Each case starts from the same clean state, because the registry, the key file and the
  // environment all persist between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Write only adds or replaces values, so the values earlier cases set are deleted here first.
    for (const char* name : {"StringConex", "StringConex212", "CipherKeyFile"})
      site.Registry().Open(reg::Root::LocalMachine, siteconfig::kWebSrvKey, reg::Access::ReadWrite)->DeleteValue(name);
    site.Write(c.values);
    // keyBesideRegistry decides whether the default cipher.key exists for this case; removing it
    // lets a case check the failure path.
    if (c.keyBesideRegistry) cipher_test::WriteFile(site.keyFile(), KeyConstant());
    else std::remove(site.keyFile().c_str());
    // The variable is either set or unset for each case, so no earlier case's setting carries
    // over.
    if (c.envKeyFile) ::setenv("VELMORA_CIPHER_KEY_FILE", c.envKeyFile, 1);
    else ::unsetenv("VELMORA_CIPHER_KEY_FILE");
    for (const Module* m : {&kVopri, &kZelto}) {
      auto r = Call(*m);
      // An empty failure string means both modules must succeed; otherwise both must exit 1.
      if (c.failure.empty()) {
        EXPECT_EQ(r.exitCode, 0) << m->file << ": " << r.err;
      } else {
        EXPECT_EQ(r.exitCode, 1) << m->file;
        // The failure is matched as a substring after the load-failure prefix, because the stderr
        // may hold more than the expected text.
        EXPECT_NE(r.err.find("Falha ao carregar a configura\xC3\xA7\xC3\xA3o do site: " + c.failure), std::string::npos)
            << m->file << ": " << r.err;
      }
    }
  }
}
