// The module as clients see it: registered with velmora-regsvr, created by ProgID and called
// late-bound with velmora-call, in real processes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"
#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/site_config.h"

using test_support::BuildPath;
using test_support::RunProcess;

namespace {

// Each test gets a fresh DriveRoot holding the registry file, the site configuration and a
// registration of Vopri.so.
class Tools : public ::testing::Test {
 protected:
  // VELMORA_REGISTRY is set first so that the velmora-regsvr child, which inherits the
  // environment, writes into the same registry file that WriteSiteConfig fills. The ASSERT ends
  // the test when registration fails.
  void SetUp() override {
    ::setenv("VELMORA_REGISTRY", (root.path() + "registry.reg").c_str(), 1);
    // A site whose database answers, so that creating the print server connects at once.
    test_support::WriteSiteConfig(root.path() + "registry.reg", "CORELAB",
                                  {{"", "MSSQL", "Data Source=sqlite:" + root.path() + "site.db"}});
    auto r = RunProcess({BuildPath("bin/velmora-regsvr"), BuildPath("modules/Vopri.so")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void TearDown() override { ::unsetenv("VELMORA_REGISTRY"); }
  // args is taken by value, so inserting the program path at the front does not change the
  // caller's vector.
  test_support::ProcessResult Call(std::vector<std::string> args) {
    args.insert(args.begin(), BuildPath("bin/velmora-call"));
    return RunProcess(args);
  }
  test_support::DriveRoot root;
};

}  // namespace

TEST_F(Tools, RegisterThenCallCriaArquivo) {
  std::string file = root.path() + "x.txt";
  // The call prints its result, 1, on standard output, and the file gets the text followed by
  // CRLF.
  auto r = Call({"Vopri.rdmPrint", "CriaArquivo", file, "abc"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(test_support::ReadFile(file), "abc\r\n");

  // The second call writes to the same file, and the check after it sees only the new text, so
  // CriaArquivo replaces the file's contents. The expected bytes are not the UTF-8 bytes of the
  // argument.
  auto withCaller = Call({"--caller", "10.1.2.3,CAIXA,PDV,OPER1,212", "Vopri.rdmPrint", "CriaArquivo", file, "ção"});
  EXPECT_EQ(withCaller.exitCode, 0) << withCaller.err;
  EXPECT_EQ(test_support::ReadFile(file), "\xE7\xE3o\r\n");
}

TEST_F(Tools, SeveralCallsOnOneObjectWithThen) {
  std::string a = root.path() + "a.txt", b = root.path() + "b.txt";
  // --then runs another method on the same object. Each call prints its own result line, which
  // gives "1\n1\n".
  auto r = Call({"--caller", "10.1.2.3,CAIXA,PDV", "Vopri.rdmPrint", "CriaArquivo", a, "1", "--then", "CriaArquivo", b,
                 "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1\n1\n");
  EXPECT_EQ(test_support::ReadFile(b), "2\r\n");
  // A --then with nothing after it is a usage error.
  EXPECT_EQ(Call({"Vopri.rdmPrint", "CriaArquivo", a, "1", "--then"}).exitCode, 2);
}

// Exit code 1 means the call or the class lookup failed, and standard error then begins with the
// HRESULT (rfind at 0 tests that prefix). Exit code 2 means a usage error.
TEST_F(Tools, FailuresAndUsageErrors) {
  auto failed = Call({"Vopri.rdmPrint", "CriaArquivo", root.path() + "no/dir/x.txt", "abc"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err.rfind("HRESULT 0x8000FFFF: ", 0), 0u) << failed.err;

  auto badCount = Call({"Vopri.rdmPrint", "CriaArquivo", "only-one"});
  EXPECT_EQ(badCount.exitCode, 1);
  EXPECT_EQ(badCount.err.rfind("HRESULT 0x8002000E", 0), 0u) << badCount.err;

  auto unknownClass = Call({"Nada.rdmNada", "X"});
  EXPECT_EQ(unknownClass.exitCode, 1);
  EXPECT_NE(unknownClass.err.find("Nada.rdmNada"), std::string::npos);

  EXPECT_EQ(Call({"Vopri.rdmPrint"}).exitCode, 2);
  // A --caller with a single field is refused, and so is an int: argument that is not a number.
  // Both give usage errors.
  EXPECT_EQ(Call({"--caller", "1.2.3.4", "Vopri.rdmPrint", "Print"}).exitCode, 2);
  EXPECT_EQ(Call({"Vopri.rdmPrint", "CriaArquivo", "int:x", "y"}).exitCode, 2);
  auto help = Call({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("example:"), std::string::npos);
}

// Each method line is two spaces, its DispId, then the signature.
TEST_F(Tools, ListShowsMethodsWithDispIdsAndParameters) {
  auto r = Call({"--list", "Vopri.rdmPrint"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  1  ValidaSenha(P_SENHA: BSTR, P_CDSENHOPER: BSTR): RESULT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  7  CriaArquivo(P_FILENAME: BSTR, P_TEXTO: BSTR): RESULT"), std::string::npos) << r.out;
}

// -u removes both the ProgID key and the CLSID key, so a later call fails with exit code 1.
TEST_F(Tools, UnregisterRemovesTheClass) {
  auto r = RunProcess({BuildPath("bin/velmora-regsvr"), "-u", BuildPath("modules/Vopri.so")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(reg::Registry().KeyExists(reg::Root::ClassesRoot, "Vopri.rdmPrint"));
  EXPECT_FALSE(reg::Registry().KeyExists(reg::Root::ClassesRoot, "CLSID\\{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}"));
  EXPECT_EQ(Call({"Vopri.rdmPrint", "CriaArquivo", "x", "y"}).exitCode, 1);
}
