// velmora-host: loads modules, stays up until SIGTERM or SIGINT, unloads them in reverse order.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/os/paths.h"
#include "printserver/printer_rows.h"
#include "test_support/drive_root.h"
#include "test_support/proc_locks.h"
#include "test_support/run_process.h"
#include "test_support/tcp_sink.h"
#include "test_support/temp_dir.h"

// The environment passed to the spawned host, so the host and the probe modules it loads see
// VELMORA_TEST_PROBE_LOG.
extern char** environ;

namespace {

class Host : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELMORA_TEST_PROBE_LOG", log.c_str(), 1); }
  void TearDown() override { ::unsetenv("VELMORA_TEST_PROBE_LOG"); }
  // Probe modules are taken from the folder of the test executable, named host_probe_<name>.so.
  std::string Probe(const char* name) { return os::FolderOf(os::ExecutablePath()) + "host_probe_" + name + ".so"; }
  // Returns the pid without waiting, or -1 when spawning fails. The caller must reap the process,
  // for example with ExitCode.
  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), test_support::BuildPath("bin/velmora-host"));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
  }
  // Reads the whole log again every 10 ms, up to 1000 times, which gives up after about 10
  // seconds.
  bool LogHas(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (test_support::ReadFile(log).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  test_support::TempDir dir;
  std::string log = dir.path() + "/probe.log";
};

// Blocks until the process ends. A process ended by a signal gives -1, unlike RunProcess, which
// gives 128 plus the signal number.
int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The test runs once per stop signal. The log is deleted at the start of each round, so the exact
// comparison covers only that round's host.
TEST_F(Host, StaysUpUntilAStopSignalThenUnloadsInReverseOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    std::remove(log.c_str());
    pid_t host = Start({Probe("a"), Probe("b")});
    ASSERT_GT(host, 0);
    // "load b" is the last load line expected, so once it appears both modules are loaded.
    ASSERT_TRUE(LogHas("load b"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    // WNOHANG returns 0 while the child has not exited, so the host is still running after the 100
    // ms pause.
    EXPECT_EQ(::waitpid(host, &status, WNOHANG), 0);  // still up
    ::kill(host, sig);
    EXPECT_EQ(ExitCode(host), 0);
    // The stop signals are blocked before the first module loads, so no module thread takes them.
    EXPECT_EQ(test_support::ReadFile(log),
              "load a 0000000000004002\nload b 0000000000004002\nunload b\nunload a\n");
  }
}

// The first run loads probe a and then fails on the missing file; the log shows that a is unloaded
// before exit code 1. The second run uses a file that exists but is not a loadable module.
TEST_F(Host, AModuleThatCannotBeLoadedStopsTheHost) {
  std::string missing = dir.path() + "/missing.so";
  auto run = test_support::RunProcess({test_support::BuildPath("bin/velmora-host"), Probe("a"), missing});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("velmora-host: cannot load " + missing + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  EXPECT_EQ(test_support::ReadFile(log), "load a 0000000000004002\nunload a\n");

  std::string notAModule = dir.path() + "/text.so";
  test_support::WriteFile(notAModule, "not a module");
  run = test_support::RunProcess({test_support::BuildPath("bin/velmora-host"), notAModule});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot load " + notAModule), std::string::npos) << run.err;
}

TEST_F(Host, CommandLine) {
  auto help = test_support::RunProcess({test_support::BuildPath("bin/velmora-host"), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: velmora-host MODULE..."), std::string::npos);
  // Running with no module, or with an unknown option, is a usage error and exits with code 2.
  EXPECT_EQ(test_support::RunProcess({test_support::BuildPath("bin/velmora-host")}).exitCode, 2);
  EXPECT_EQ(test_support::RunProcess({test_support::BuildPath("bin/velmora-host"), "--bogus", Probe("a")}).exitCode, 2);
}

// The print server in the host: its polling loop prints a spool file, and SIGTERM stops it and lets go
// of the spool folder.
TEST_F(Host, RunsThePrintServersPollingLoopUntilStopped) {
  std::string module = test_support::BuildPath("modules/Vopri.so");
  test_support::DriveRoot root;
  test_support::TcpSink printer;
  std::string spool = root.path() + "VELMORA/IMP/FILES/";
  std::filesystem::create_directories(spool);
  printserver::WritePrinterCache(root.path() + "VELMORA/IMP/" + printserver::kPrinterCacheFile,
                                 {{"00001", "Caixa", printer.Url(), "1", ""}});
  test_support::WriteFile(spool + "00001-host.txt", "pelo host");
  pid_t host = Start({module});
  ASSERT_GT(host, 0);
  bool polling = false;
  // The host's polling loop is taken to be running once the host holds the exclusive flock on the
  // spool folder. The check repeats up to 500 times, 10 ms apart.
  for (int i = 0; i < 500 && !polling; ++i) {
    polling = test_support::FlockHolder(spool) == host;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The ASSERT below returns from the test, so the host is sent SIGTERM first rather than left
  // running.
  if (!polling) ::kill(host, SIGTERM);
  ASSERT_TRUE(polling) << "the host's polling loop never took the spool folder";
  EXPECT_TRUE(printer.WaitForJobs(1, std::chrono::seconds(10)));
  // The one job must hold exactly these bytes: the spool file's text with the framing bytes around
  // it.
  EXPECT_EQ(printer.Jobs(), std::vector<std::string>{"\x1B@\x1BPpelo host\r\n\x1Bw"});
  ::kill(host, SIGTERM);
  EXPECT_EQ(ExitCode(host), 0);
  // Once the host has exited, no process holds the spool folder's flock.
  EXPECT_EQ(test_support::FlockHolder(spool), -1);
}
