// velmora-cipher and scripts/site-setup, run as IT staff run them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "siteconfig/site_test_support.h"
#include "test_support/drive_root.h"
#include "test_support/run_process.h"

using namespace site_test;
using test_support::BuildPath;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::RunProcess;

namespace {

const char* const kWebSrvFull = "HKLM\\Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv";

// Runs velmora-cipher with `input` on its standard input.
ProcessResult Cipher(const std::vector<std::string>& args, const std::string& input = "") {
  // The input is written to a temporary file because the tool reads its standard input, and the
  // shell redirects that file into it.
  test_support::TempDir dir;
  const std::string file = dir.path() + "/in";
  cipher_test::WriteFile(file, input);
  // The shell gets "sh" as $0 and the file as $1; after shift, "$@" is the tool and its arguments,
  // which exec runs with stdin taken from the file.
  std::vector<std::string> argv{"/bin/sh", "-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", file,
                                BuildPath("bin/velmora-cipher")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

// ModeOf keeps only the permission and special bits; if stat fails, the zeroed struct makes it
// return 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class CipherTool : public ::testing::Test {
 protected:
  TempSite site;
};

}  // namespace

// Encrypt converts the UTF-8 line to Windows-1252 before encrypting, drops the input's newline and
// ends its output with one. Decrypt reverses both steps.
TEST_F(CipherTool, EncryptsAsTheServersDecryptAndBack) {
  const std::string text = "Data Source=orcl;User ID=scott;Password=cão";  // UTF-8 on the terminal
  auto encrypted = Cipher({"encrypt", "--key-file", site.keyFile()}, text + "\n");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  // Encrypted as the registry holds the text: Windows-1252.
  EXPECT_EQ(encrypted.out, TestCipher().EncryptText("Data Source=orcl;User ID=scott;Password=c\xE3o") + "\n");

  auto decrypted = Cipher({"decrypt", "--key-file", site.keyFile()}, encrypted.out);
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, text + "\n");

  // Empty input is still a valid single line: its output is just a newline, and the tool exits 0.
  auto empty = Cipher({"encrypt", "--key-file", site.keyFile()}, "");
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "\n");
}

// With --registry and no --key-file, the tool resolves CipherKeyFile as the servers do. Key 99
// differs from the site's default key, so a matching output proves the file it names was used.
TEST_F(CipherTool, WithoutKeyFileUsesTheSitesAsTheServersDo) {
  std::filesystem::create_directories(site.folder() + "chaves");
  cipher_test::WriteFile(site.folder() + "chaves/site.key", cipher_test::TestKeyConstant(99));
  site.Write({{"CipherKeyFile", Str("chaves/site.key")}});
  auto r = Cipher({"encrypt", "--registry", site.registryFile()}, "abc");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, criptografa::Cipher(cipher_test::TestKeyConstant(99)).EncryptText("abc") + "\n");
}

// Every failure exits 1, writes nothing to stdout and leaves the input text out of the message.
TEST_F(CipherTool, FailuresNameTheProblemNeverTheText) {
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  // Characters outside Windows-1252 and a lone invalid UTF-8 byte both give the same message.
  const Case cases[] = {
      {{"decrypt", "--key-file", site.keyFile()}, "Segredo!123", "velmora-cipher: Input is not an valid MIME Base 64 Format.\n"},
      {{"encrypt", "--key-file", site.keyFile()}, "Segredo\nmais", "velmora-cipher: a entrada deve ter uma linha só\n"},
      {{"encrypt", "--key-file", site.keyFile()}, "Senha \u0142\u00F3d\u017A",
       "velmora-cipher: a entrada tem caracteres fora do Windows-1252 (ou não é UTF-8); o texto não foi criptografado\n"},
      {{"encrypt", "--key-file", site.keyFile()}, "Senha \xE3",
       "velmora-cipher: a entrada tem caracteres fora do Windows-1252 (ou não é UTF-8); o texto não foi criptografado\n"},
      {{"encrypt", "--key-file", site.folder() + "nada.key"}, "Segredo",
       "velmora-cipher: Arquivo de chave da criptografia '" + site.folder() +
           "nada.key': não pode ser aberto (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    auto r = Cipher(c.args, c.input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Each malformed command line exits 2 and points to --help, while --help itself exits 0.
TEST_F(CipherTool, UsageErrorsAndHelp) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"scramble"}, {"new-key"}, {"encrypt", "--key-file"}, {"encrypt", "x"}, {"decrypt", "--force"},
           {"new-key", "a", "--key-file", "b"}, {"encrypt", "--bogus"}}) {
    auto r = Cipher(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("veja velmora-cipher --help"), std::string::npos) << r.err;
  }
  auto help = Cipher({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("new-key ARQUIVO [--force]"), std::string::npos);
}

// Two generated keys must differ and be created with mode 0600. A third run without --force exits
// 1 and leaves the file's contents unchanged.
TEST_F(CipherTool, NewKeyIsRandomPrivateAndKeptUnlessForced) {
  const std::string file = site.folder() + "nova.key", other = site.folder() + "outra.key";
  ASSERT_EQ(Cipher({"new-key", file}).exitCode, 0);
  ASSERT_EQ(Cipher({"new-key", other}).exitCode, 0);
  const std::string key = ReadFile(file);
  EXPECT_EQ(key, criptografa::KeyConstantFromFile(file));  // 255 printable characters, nothing else
  EXPECT_NE(key, ReadFile(other));
  EXPECT_EQ(ModeOf(file), 0600u);

  auto refused = Cipher({"new-key", file});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("use --force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(file), key);

  ::chmod(file.c_str(), 0644);
  // With --force the key is replaced even after chmod to 0644, and the mode returns to 0600.
  ASSERT_EQ(Cipher({"new-key", file, "--force"}).exitCode, 0);
  EXPECT_NE(ReadFile(file), key);
  EXPECT_EQ(ModeOf(file), 0600u);
  // The folder holds three entries, the site's cipher.key and the two new keys, so no temporary
  // file from the replacement remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(site.folder()), {}), 3);  // no temporary left
}

// Renewing a service user's key as root leaves it that user's, still private.
TEST_F(CipherTool, ForcedNewKeyKeepsTheOwnerOfTheFileItReplaces) {
  const passwd* nobody = ::getpwnam("nobody");
  // Changing the file's owner needs root, and the test needs an existing user to give the file to.
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  const std::string file = site.folder() + "servico.key";
  ASSERT_EQ(Cipher({"new-key", file}).exitCode, 0);
  ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // After the forced renewal, the owner and group set by chown remain on the new file, along with
  // mode 0600.
  ASSERT_EQ(Cipher({"new-key", file, "--force"}).exitCode, 0);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The whole default site: made, made again, and loaded by the print server.
TEST(SiteSetup, MakesAWorkingSiteAndCanRunAgain) {
  test_support::TempDir dir;
  const std::string site = dir.path() + "/loja", registry = site + "/registry.reg";
  // VELMORA_SOURCE_DIR must be set to the source tree so the test can find the script.
  const std::string script = std::string(std::getenv("VELMORA_SOURCE_DIR")) + "/scripts/site-setup";
  ::setenv("VELMORA_BIN", BuildPath("bin").c_str(), 1);
  auto first = RunProcess({script, site});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("cipher key " + site + "/cipher.key made"), std::string::npos) << first.out;
  const std::string key = ReadFile(site + "/cipher.key");
  EXPECT_EQ(ModeOf(site + "/cipher.key"), 0600u);

  // A second run keeps both the existing key and the existing database, and the key's bytes are
  // unchanged.
  auto again = RunProcess({script, site});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("cipher key " + site + "/cipher.key kept"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("database " + site + "/velmora.db kept"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(site + "/cipher.key"), key);

  // The stored connection string decrypts with the site's own key to the site's database.
  reg::Registry reg(registry);
  reg::Result<reg::Key> websrv = reg.Open(reg::Root::LocalMachine, siteconfig::kWebSrvKey, reg::Access::Read);
  ASSERT_TRUE(websrv);
  EXPECT_EQ(websrv->ReadString("UsedDatabase"), "MSSQL");
  EXPECT_EQ(websrv->ReadString("TmpFileDir"), site + "/log/");
  // Decrypting through --registry uses the key the registry points to, so this checks that setup
  // wrote the string with the site's own key.
  auto conex = Cipher({"decrypt", "--registry", registry}, websrv->ReadString("StringConex"));
  EXPECT_EQ(conex.out, "Data Source=sqlite:" + site + "/velmora.db\n") << conex.err;

  sqlite3* db = nullptr;
  // The database is opened read-only, and its IMPRESSORA table must already hold at least one row.
  ASSERT_EQ(sqlite3_open_v2((site + "/velmora.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM IMPRESSORA", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_GT(sqlite3_column_int(count, 0), 0);
  sqlite3_finalize(count);
  sqlite3_close(db);

  // The print server loads the site (its connection string decrypted) and serves calls.
  ::setenv("VELMORA_REGISTRY", registry.c_str(), 1);
  // The module is registered against the new site's registry, and a call that needs the loaded
  // site must succeed.
  ASSERT_EQ(RunProcess({BuildPath("bin/velmora-regsvr"), BuildPath("modules/Vopri.so")}).exitCode, 0);
  auto call = RunProcess({BuildPath("bin/velmora-call"), "Vopri.rdmPrint", "CriaArquivo", site + "/x.txt", "ok"});
  EXPECT_EQ(call.exitCode, 0) << call.err;
  ::unsetenv("VELMORA_REGISTRY");
  ::unsetenv("VELMORA_BIN");

  EXPECT_EQ(RunProcess({script, "--help"}).exitCode, 0);
  // Running the script with no site folder is a usage error and exits 2.
  EXPECT_EQ(RunProcess({script}).exitCode, 2);
}
