// velmora-reg run as a real process: reg.exe's operations, output and exit statuses.
#include <algorithm>

#include "registry_fixture.h"

namespace {

using registry_test::ReadFile;
using registry_test::RegistryTest;
using registry_test::RunTool;
using registry_test::WriteFile;

// Uses the short root form HKLM and an accented level; the tool prints the root in full.
const std::string kKey = "HKLM\\Software\\VELMORA\\Configuração";
// The exact standard output of every successful add, delete and export.
const std::string kDone = "A operação foi concluída com êxito.\n";

// Reg points each run at the fixture's temporary file through --registry; RunTool alone uses the
// default file from the environment.
class ToolTest : public RegistryTest {
 protected:
  test_support::ProcessResult Reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"--registry", file_});
    return RunTool(args);
  }
  // args[0], the operation, labels the failure, so a failing add can be told from a failing
  // delete.
  void ExpectOk(const std::vector<std::string>& args) {
    test_support::ProcessResult run = Reg(args);
    EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(run.out, kDone) << args[0];
  }
};

TEST_F(ToolTest, HelpShowsUsageAndAnExample) {
  test_support::ProcessResult run = RunTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("velmora-reg query CHAVE"), std::string::npos);
  EXPECT_NE(run.out.find("Exemplo:"), std::string::npos);
}

// Each case must exit 2 with exactly one line on standard error and nothing on standard output.
TEST_F(ToolTest, UsageErrorsExitTwoWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus", "HKLM\\X"},
      {"query"},
      {"query", "HKCU\\Software"},
      {"query", "HKLM\\X", "/v", "a", "/ve"},
      {"query", "HKLM\\X", "/v"},
      {"query", "HKLM\\X", "extra"},
      {"add", "HKLM\\X", "/v", "a", "/t", "REG_FOO"},
      {"add", "HKLM\\X", "/v", "a", "/t", "REG_DWORD", "/d", "12x"},
      {"add", "HKLM\\X", "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"},
      {"add", "HKLM\\X", "/v", "a", "/t", "REG_BINARY", "/d", "abc"},
      {"add", "HKLM\\X", "/v", "a", "/s", ",", "/d", "x"},
      {"add", "HKLM\\X", "/v", "a", "/f", "/F"},
      {"delete", "HKLM\\X", "/va", "/v", "a"},
      {"export", "HKLM\\X"},
      {"import"},
      {"--registry"},
      {"--registry=", "query", "HKLM"},
      {"--unknown", "query", "HKLM"},
  };
  for (const auto& args : cases) {
    test_support::ProcessResult run = RunTool(args);
    // The first argument labels each case in failure output; the case with no arguments gets
    // "(none)".
    std::string line = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(run.exitCode, 2) << line;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << line << ": " << run.err;
    EXPECT_EQ(run.out, "") << line;
  }
}

TEST_F(ToolTest, AddQueryExportImportDelete) {
  ExpectOk({"add", kKey, "/v", "Descrição", "/d", "Ação \"rápida\""});
  ExpectOk({"add", kKey, "/ve", "/d", "padrão"});
  // Hex input is accepted and printed back in lower case as 0x1f.
  ExpectOk({"add", kKey, "/v", "Porta", "/t", "REG_DWORD", "/d", "0x1F"});
  // Type names ignore case; -1 is stored as 32 bits and lists as 0xffffffff.
  ExpectOk({"add", kKey, "/v", "Negativo", "/t", "reg_dword", "/d", "-1"});
  // 4294967296 is one past the largest DWORD, so it fits only as a QWORD and lists as 0x100000000.
  ExpectOk({"add", kKey, "/v", "Grande", "/t", "REG_QWORD", "/d", "4294967296"});
  ExpectOk({"add", kKey, "/v", "Pasta", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\x"});
  // Hex digits in mixed case are accepted and listed in upper case.
  ExpectOk({"add", kKey, "/v", "Bytes", "/t", "REG_BINARY", "/d", "DEadbe00"});
  ExpectOk({"add", kKey, "/v", "Lista", "/t", "REG_MULTI_SZ", "/d", "um\\0dois"});
  // /s sets the item separator; the listing always joins items with \0.
  ExpectOk({"add", kKey, "/v", "Outra", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#b#c"});
  ExpectOk({"add", kKey + "\\Sub"});

  // An existing value is kept unless /f says otherwise (no terminal to ask).
  test_support::ProcessResult refused = Reg({"add", kKey, "/v", "porta", "/t", "REG_DWORD", "/d", "2"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.rfind("ERRO: ", 0), 0u) << refused.err;

  const std::string header = "\nHKEY_LOCAL_MACHINE\\Software\\VELMORA\\Configuração\n";
  test_support::ProcessResult one = Reg({"query", kKey, "/v", "porta"});
  EXPECT_EQ(one.exitCode, 0);
  // A single-value query echoes the name as asked, not as stored.
  EXPECT_EQ(one.out, header + "    porta    REG_DWORD    0x1f\n\n");
  // A full query echoes the key path as typed, lists values in creation order with the default as
  // (Padrão), then each subkey on its own line.
  test_support::ProcessResult all = Reg({"query", "hklm\\software\\velmora\\CONFIGURAÇÃO"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out,
            "\nHKEY_LOCAL_MACHINE\\software\\velmora\\CONFIGURAÇÃO\n"
            "    Descrição    REG_SZ    Ação \"rápida\"\n"
            "    (Padrão)    REG_SZ    padrão\n"
            "    Porta    REG_DWORD    0x1f\n"
            "    Negativo    REG_DWORD    0xffffffff\n"
            "    Grande    REG_QWORD    0x100000000\n"
            "    Pasta    REG_EXPAND_SZ    %TEMP%\\x\n"
            "    Bytes    REG_BINARY    DEADBE00\n"
            "    Lista    REG_MULTI_SZ    um\\0dois\n"
            "    Outra    REG_MULTI_SZ    a\\0b\\0c\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\software\\velmora\\CONFIGURAÇÃO\\Sub\n");
  // /s searches the whole root and ends with the count of matches.
  test_support::ProcessResult search = Reg({"query", "HKEY_LOCAL_MACHINE", "/v", "PASTA", "/s"});
  EXPECT_EQ(search.exitCode, 0);
  EXPECT_EQ(search.out, header + "    PASTA    REG_EXPAND_SZ    %TEMP%\\x\n\nFim da pesquisa: 1 correspondência(s) encontrada(s).\n");

  // Export writes regedit's UTF-16LE; importing it elsewhere gives the same listing.
  std::string exported = Path("export.reg");
  ExpectOk({"export", kKey, exported});
  // The first four bytes are the UTF-16LE byte order mark and a 'W' followed by a zero byte.
  EXPECT_EQ(ReadFile(exported).substr(0, 4), std::string("\xFF\xFEW\0", 4));
  EXPECT_EQ(Reg({"export", kKey, exported}).exitCode, 1) << "exists, no /y";
  ExpectOk({"export", kKey, exported, "/y"});
  ::setenv("VELMORA_REGISTRY", Path("other.reg").c_str(), 1);  // the tool's default file
  test_support::ProcessResult imported = RunTool({"import", exported});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(RunTool({"query", "hklm\\software\\velmora\\CONFIGURAÇÃO"}).out, all.out);
  ::unsetenv("VELMORA_REGISTRY");

  // Deleting needs /f without a terminal.
  EXPECT_EQ(Reg({"delete", kKey, "/v", "Porta"}).exitCode, 1);
  ExpectOk({"delete", kKey, "/v", "Porta", "/f"});
  ExpectOk({"delete", kKey, "/ve", "/f"});
  test_support::ProcessResult gone = Reg({"query", kKey, "/v", "Porta"});
  // A query for a value that is gone exits 1 with nothing on standard output.
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_NE(gone.err.find("ERRO: Valor do registro não encontrado: 'Porta'"), std::string::npos) << gone.err;
  // /va removes every value but keeps the subkeys, so the listing shows only the header and Sub.
  ExpectOk({"delete", kKey, "/va", "/f"});
  EXPECT_EQ(Reg({"query", kKey}).out, header + "\nHKEY_LOCAL_MACHINE\\Software\\VELMORA\\Configuração\\Sub\n");
  // Deleting a parent takes its whole subtree, so the original key is gone afterwards.
  ExpectOk({"delete", "HKLM\\Software\\VELMORA", "/f"});
  test_support::ProcessResult missing = Reg({"query", kKey});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("ERRO: Chave do registro não encontrada"), std::string::npos) << missing.err;
  EXPECT_EQ(Reg({"delete", "HKLM", "/f"}).exitCode, 1) << "a root is not deleted";
}

TEST_F(ToolTest, OperationFailuresExitOne) {
  // A missing folder for the registry file fails the operation with exit 1 rather than as a usage
  // error.
  test_support::ProcessResult noFolder = RunTool({"--registry", Path("missing/registry.reg"), "add", "HKLM\\X"});
  EXPECT_EQ(noFolder.exitCode, 1);
  EXPECT_NE(noFolder.err.find("A pasta do arquivo do registro não existe"), std::string::npos) << noFolder.err;
  WriteFile(Path("bad.reg"), "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\X]\n");
  test_support::ProcessResult bad = Reg({"import", Path("bad.reg")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("linha 3"), std::string::npos) << bad.err;
  EXPECT_EQ(Reg({"import", Path("absent.reg")}).exitCode, 1);
}

}  // namespace
