// The remote side's command lines as an administrator and a client use them: velmora-token keeps the
// tokens file, velmora-call --remote calls a real host with the output of a local call, velmora-host
// refuses to start on settings that would expose the servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "remote/remote_host.h"

using namespace remote_test;

namespace {

// Runs velmora-token with ARGS after the binary's path. The exit status is checked with EXPECT, so
// a wrong status is reported and the test goes on. Returns standard output, and standard error
// through ERR when one is given.
std::string TokenTool(std::vector<std::string> args, int expectedExit, std::string* err = nullptr) {
  args.insert(args.begin(), BuildPath("bin/velmora-token"));
  auto r = RunProcess(args);
  EXPECT_EQ(r.exitCode, expectedExit) << r.err;
  if (err) *err = r.err;
  return r.out;
}

// The permission bits of FILE, with setuid, setgid and sticky kept and the file-type bits masked
// off. When stat fails, st stays zeroed and the result is 0, which fails any mode check.
unsigned Mode(const std::string& file) {
  struct stat st{};
  ::stat(file.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(VelmoraToken, AddsListsAndRemovesStoringOnlyHashes) {
  test_support::TempDir dir;
  const std::string file = dir.path() + "/tokens";
  std::string first = TokenTool({"add", "caixa01", "--tokens", file}, 0);
  std::string second = TokenTool({"add", "backoffice", "--tokens", file}, 0);
  ASSERT_EQ(first.size(), 65u) << first;  // 64 hex digits and the line end
  EXPECT_NE(first, second);
  EXPECT_EQ(Mode(file), 0600u);
  std::string stored = ReadFile(file);
  // Only the 64 digits are searched for, without the line end the tool printed, so the token is
  // caught wherever it might sit in the file.
  EXPECT_EQ(stored.find(first.substr(0, 64)), std::string::npos) << "the token itself is never stored";
  EXPECT_NE(stored.find("caixa01 sha256:"), std::string::npos) << stored;
  // Names come back in the order they were added, one per line, and nothing else is printed.
  EXPECT_EQ(TokenTool({"list", "--tokens", file}, 0), "caixa01\nbackoffice\n");

  std::string err;
  // Adding a name that already has a token is refused with exit 1.
  TokenTool({"add", "caixa01", "--tokens", file}, 1, &err);
  EXPECT_NE(err.find("has a token already"), std::string::npos) << err;
  TokenTool({"remove", "caixa01", "--tokens", file}, 0);
  EXPECT_EQ(TokenTool({"list", "--tokens", file}, 0), "backoffice\n");
  // Removing a name that is no longer in the file is an error with exit 1, not a quiet success.
  TokenTool({"remove", "caixa01", "--tokens", file}, 1);

  // A file others can read, or a link, is refused unread; bad command lines are usage errors.
  ::chmod(file.c_str(), 0644);
  // Exit 1 is for a file the tool will not use, and the message names the mode in four octal
  // digits.
  TokenTool({"list", "--tokens", file}, 1, &err);
  EXPECT_NE(err.find("mode 0644"), std::string::npos) << err;
  ::chmod(file.c_str(), 0600);
  // The link's target has mode 0600 again, so the refusal can only come from the link itself.
  std::filesystem::create_symlink(file, dir.path() + "/link");
  TokenTool({"list", "--tokens", dir.path() + "/link"}, 1, &err);
  EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
  // Exit 2 marks usage errors: a name with a blank, and an add without --tokens.
  TokenTool({"add", "a b", "--tokens", file}, 2);
  TokenTool({"add", "x"}, 2);
  EXPECT_NE(TokenTool({"--help"}, 0).find("velmora-token add NAME --tokens FILE"), std::string::npos);
}

class RemoteTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(site.error, "");
    // The token file holds alice's token and a line end at mode 0600, because velmora-call refuses
    // a wider mode with exit 2, as the 0640 case below shows.
    test_support::WriteFile(tokenFile, site.alice + "\n");
    ::chmod(tokenFile.c_str(), 0600);
  }
  // Runs velmora-call with ARGS. With an empty URL the call is local; otherwise the remote
  // options, the token file and the site's certificate as CA go before ARGS.
  test_support::ProcessResult Call(std::vector<std::string> args, const std::string& url) {
    std::vector<std::string> argv{BuildPath("bin/velmora-call")};
    if (!url.empty()) argv.insert(argv.end(), {"--remote", url, "--token-file", tokenFile, "--ca-file", site.certificate});
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
  }
  RemoteSite site;
  // Initialised from site.root, so it must stay declared after site, because members are built in
  // declaration order.
  std::string tokenFile = site.root.path() + "alice.token";
};

TEST_F(RemoteTools, VelmoraCallRemoteGivesTheLocalOutputAndExitStatus) {
  HostProcess host(site);
  ASSERT_GT(host.port(), 0) << host.Log();
  const std::string file = site.root.path() + "a.txt";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"one call", {"--caller", "10.1.2.3,CAIXA,PDV,OPER1", "Vopri.rdmPrint", "CriaArquivo", file, "abc"}},
      {"calls on one object", {"Zelto.rdmZelto", "configuraSitef", "127.0.0.1", "00000001", "SE000001", "--then",
                               "iniciaSiTef", "int:3", "10000", "123", "20241214", "103000", "OPER01", "", "--then",
                               "continuaTransacao", "int:0", "int:0", "int:0", "int:0", "", "int:2001", "int:0"}},
      {"a failed call", {"Vopri.rdmPrint", "CriaArquivo", site.root.path() + "no/dir/x.txt", "abc"}},
      {"a wrong argument count", {"Vopri.rdmPrint", "CriaArquivo", "only-one"}},
      {"an unknown method", {"Vopri.rdmPrint", "Nada", "--then", "Print"}},
  };
  // Each case runs locally and then against the host. Exit status, standard output and standard
  // error must all match, the failing cases included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto local = Call(c.args, "");
    auto remote = Call(c.args, host.Url());
    EXPECT_EQ(remote.exitCode, local.exitCode) << remote.err;
    EXPECT_EQ(remote.out, local.out);
    EXPECT_EQ(remote.err, local.err);
  }

  // What only a remote call meets: a wrong token, a token file others can read, a class the host
  // does not serve, a host that is not there.
  test_support::WriteFile(tokenFile, std::string(64, '0') + "\n");
  // The file now holds a token the host does not accept, so the call exits 1 with the host's 401
  // reason.
  auto refused = Call({"Vopri.rdmPrint", "Print"}, host.Url());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find(": 401 the token is not valid"), std::string::npos) << refused.err;
  ::chmod(tokenFile.c_str(), 0640);
  auto exposed = Call({"Vopri.rdmPrint", "Print"}, host.Url());
  // A token file others can read is refused with exit 2, not the 1 of a refused call.
  EXPECT_EQ(exposed.exitCode, 2);
  EXPECT_NE(exposed.err.find("mode 0640"), std::string::npos) << exposed.err;
  EXPECT_EQ(Call({"--identity", "x", "Vopri.rdmPrint", "Print"}, host.Url()).exitCode, 2);
  // The host stops first and the token file is then put back right, so the only fault left in the
  // next call is that no host answers.
  EXPECT_EQ(host.Stop(), 0);
  test_support::WriteFile(tokenFile, site.alice + "\n");
  ::chmod(tokenFile.c_str(), 0600);
  auto gone = Call({"Vopri.rdmPrint", "Print"}, host.Url());
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.err.find("no answer"), std::string::npos) << gone.err;
}

// Exit 2 is for settings that do not fit together and exit 1 for files that cannot be used, as the
// cases list them.
TEST_F(RemoteTools, TheHostRefusesToServeWhatItCannotProtect) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* message;
  } cases[] = {
      {"no TLS off loopback", {"--listen", "0.0.0.0:0", "--tokens", site.tokens}, 2, "needs TLS"},
      {"no tokens", {"--listen", "127.0.0.1:0"}, 2, "needs --tokens"},
      {"a certificate without its key", {"--listen", "127.0.0.1:0", "--tls-cert", site.certificate, "--tokens", site.tokens},
       2, "go together"},
      {"not an address", {"--listen", "8443", "--tokens", site.tokens}, 2, "ADDR:PORT"},
      {"server options without --listen", {"--tokens", site.tokens}, 2, "go with --listen"},
      {"a tokens file others read", {"--listen", "127.0.0.1:0", "--tokens", site.root.path() + "open-tokens"}, 1, "mode 0644"},
      {"a certificate that is not one", {"--listen", "[::1]:0", "--tls-cert", site.tokens, "--tls-key", site.key,
                                         "--tokens", site.tokens}, 1, "cannot load the TLS certificate"},
  };
  // A copy of the valid tokens at mode 0644, so the mode is the only fault in its case.
  test_support::WriteFile(site.root.path() + "open-tokens", ReadFile(site.tokens));
  ::chmod((site.root.path() + "open-tokens").c_str(), 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{BuildPath("bin/velmora-host")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Every run names Vopri.so as the module to serve, so only the settings decide the refusal.
    argv.push_back(BuildPath("modules/Vopri.so"));
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}
