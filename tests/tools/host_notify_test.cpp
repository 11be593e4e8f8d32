// velmora-host under a service manager: a unix datagram socket bound by the test stands in for
// systemd's notification socket ($NOTIFY_SOCKET), and the messages the host and the print server's
// polling loop send to it are read back.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "printserver/printer_rows.h"
#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/tcp_sink.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // Reads messages until one holds every line of WANTED (each a whole line of it); the messages read
  // are kept in seen(). Gives up after 20 s without such a message.
  bool WaitFor(const std::vector<std::string>& wanted) {
    for (int waits = 0; waits < 200; ++waits) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      seen_.emplace_back(buffer, size_t(n));
      if (Holds(seen_.back(), wanted)) return true;
    }
    return false;
  }
  std::string Seen() const {
    std::string all;
    for (const std::string& m : seen_) all += "[" + m + "]\n";
    return all;
  }

  static bool Holds(const std::string& message, const std::vector<std::string>& lines) {
    std::string framed = "\n" + message + "\n";
    for (const std::string& line : lines)
      if (framed.find("\n" + line + "\n") == std::string::npos &&
          !(line.ends_with("*") && framed.find("\n" + line.substr(0, line.size() - 1)) != std::string::npos))
        return false;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> seen_;
};

class HostUnderSystemd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(notify.bound()) << notify.path();
    ::setenv("VELMORA_REGISTRY", (dir.path() + "/registry.reg").c_str(), 1);
    ::setenv("NOTIFY_SOCKET", notify.path().c_str(), 1);
    std::filesystem::create_directories(spool);
  }
  void TearDown() override {
    if (host > 0) {
      ::kill(host, SIGKILL);
      ::waitpid(host, nullptr, 0);
    }
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("VELMORA_REGISTRY");
  }
  void Start(const std::string& module) {
    std::string program = test_support::BuildPath("bin/velmora-host"), arg = module;
    char* argv[] = {program.data(), arg.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&host, argv[0], nullptr, nullptr, argv, environ), 0);
  }
  int Stop() {
    ::kill(host, SIGTERM);
    int status = 0;
    ::waitpid(std::exchange(host, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Cache() const { return root.path() + "VELMORA/IMP/" + printserver::kPrinterCacheFile; }

  test_support::TempDir dir;
  NotifySocket notify{dir.path() + "/notify"};
  test_support::DriveRoot root;
  std::string spool = root.path() + "VELMORA/IMP/FILES/";
  std::string vopri = test_support::BuildPath("modules/Vopri.so");
  pid_t host = -1;
};

}  // namespace

// Ready once the module is loaded; every pass of the loop feeds the watchdog and says how it went; a
// stop signal is announced.
TEST_F(HostUnderSystemd, ReadyThenAWatchdogPingAndStatusAtEveryPass) {
  test_support::TcpSink printer;
  test_support::WriteFile(spool + "00001-a.txt", "um");
  test_support::WriteFile(spool + "00002-b.txt", "porta que nao abre");
  printserver::WritePrinterCache(Cache(), {{"00001", "Caixa", printer.Url(), "1", ""},
                                           {"00002", "Cozinha", root.path() + "no/such/port", "1", ""}});
  Start(vopri);
  EXPECT_TRUE(notify.WaitFor({"READY=1", "STATUS=1 module(s) loaded"})) << notify.Seen();
  EXPECT_TRUE(notify.WaitFor({"WATCHDOG=1", "STATUS=Polling " + spool +
                                                "; last pass: 1 printed, 1 failed (kept for the next pass), "
                                                "0 printed but not archived or not deleted, 0 refused (not a job "
                                                "the spool folder takes)"}))
      << notify.Seen();
  EXPECT_TRUE(printer.WaitForJobs(1, std::chrono::seconds(10)));
  // The next passes go on reporting: the failed job is tried again.
  EXPECT_TRUE(notify.WaitFor({"WATCHDOG=1", "STATUS=Polling " + spool + "; last pass: 0 printed, 1 failed*"}))
      << notify.Seen();
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(notify.WaitFor({"STOPPING=1", "STATUS=SIGTERM received, unloading"})) << notify.Seen();
}

// Before the printer cache exists the loop waits for it, and its waits feed the watchdog too.
TEST_F(HostUnderSystemd, TheLoopsWaitForThePrinterCacheFeedsTheWatchdog) {
  Start(vopri);
  EXPECT_TRUE(notify.WaitFor({"WATCHDOG=1", "STATUS=Waiting for the printer cache " + Cache() +
                                                " (Impressoras writes it)"}))
      << notify.Seen();
  EXPECT_EQ(Stop(), 0);
}

// A loop that a failure has ended asks systemd for the watchdog's action at once instead of leaving a
// host that looks alive and prints nothing.
TEST_F(HostUnderSystemd, ALoopEndedByAFailureTriggersTheWatchdog) {
  test_support::WriteFile(Cache(), "not a printer cache");
  Start(vopri);
  EXPECT_TRUE(notify.WaitFor({"WATCHDOG=trigger", "STATUS=Polling loop ended: *"})) << notify.Seen();
  EXPECT_EQ(Stop(), 0);
}
