// The polling loop on a real thread (and in real processes): waiting for the printer cache, printing
// each spool file once, pausing instead of spinning, giving up undeletable files, stopping between
// jobs, and one process at a time on a spool folder.
#include "printserver/print_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "frame/auto_object.h"
#include "print_fixture.h"
#include "test_support/dispatch_call.h"
#include "test_support/proc_locks.h"
#include "test_support/scaled_clock.h"
#include "test_support/tcp_sink.h"


using test_support::Eventually;
using test_support::ReadFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kDivisor = 50;  // waits last 1/50 of their time: 1000 ms -> 20 ms

std::string Job(const std::string& text) { return "\x1B@\x1BP" + text + "\r\n\x1Bw"; }

class PollingLoop : public ::testing::Test {
 protected:
  void SetUp() override { site.Printers({{"00001", "Caixa", printer.Url(), "1", ""}}); }
  void TearDown() override {
    printserver::StopLoop();
    printserver::ReleasePrintInstance();
  }
  std::vector<std::string> Log() { return site.LogMessages(Today()); }
  std::string Today() { return os::FormatTime(os::Now(), "ddMMyy"); }
  long long Count(const std::string& message) {
    auto log = Log();
    return std::count(log.begin(), log.end(), message);
  }
  long long CountStarting(const std::string& prefix) {
    auto log = Log();
    return std::count_if(log.begin(), log.end(), [&](const std::string& m) { return m.starts_with(prefix); });
  }
  size_t SpoolJobs() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(site.Spool())) n += e.path().extension() == ".txt";
    return n;
  }
  // The printer got the jobs of the files <prefix>0 ... <prefix>(count-1), each exactly once.
  void ExpectEachPrintedOnce(int count, const std::string& prefix) {
    auto jobs = printer.Jobs();
    std::map<std::string, int> times;
    for (const auto& j : jobs) ++times[j];
    EXPECT_EQ(jobs.size(), size_t(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(times[Job(prefix + std::to_string(i))], 1) << prefix << i;
  }
  // True when this process can take the spool folder's lock, i.e. no loop holds it.
  bool SpoolFree() {
    int fd = ::open(site.Spool().c_str(), O_RDONLY | O_DIRECTORY);
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  test_support::TcpSink printer;
  test_support::PrintSite site;
  test_support::ScaledClock clock{kDivisor};
};

}  // namespace

TEST_F(PollingLoop, WaitsForThePrinterCacheThenPrintsEveryFileOnce) {
  fs::remove(site.Cache());
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([&] { return clock.Count(5000) >= 2; }));  // looking for the cache
  EXPECT_TRUE(Log().empty());                                        // silently
  for (const char* name : {"00001-a.txt", "00001-b.txt", "00001-c.TXT"}) site.Drop(name, name);
  site.Drop("00001-d.dat", "not a job");
  site.Printers({{"00001", "Caixa", printer.Url(), "1", ""}});

  ASSERT_TRUE(printer.WaitForJobs(3, 10s));
  ASSERT_TRUE(Eventually([&] { return Count("OpenTxtFile - arquivo apagado") == 3; }));
  auto jobs = printer.Jobs();
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs, (std::vector<std::string>{Job("00001-a.txt"), Job("00001-b.txt"), Job("00001-c.TXT")}));
  EXPECT_EQ(SpoolJobs(), 0u);
  EXPECT_TRUE(fs::exists(site.Spool() + "00001-d.dat"));
  EXPECT_EQ(Count("Arquivo a ser impresso: " + site.Spool() + "00001-b.txt"), 1);
  std::string month = site.Spool() + os::FormatTime(os::Now(), "MMyy") + "/";
  EXPECT_EQ(ReadFile(month + "00001-c.TXT"), "00001-c.TXT");
  EXPECT_TRUE(printserver::LoopRunning());
  EXPECT_FALSE(SpoolFree());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(printer.Jobs().size(), 3u);  // and never again
}

// A folder named "*.txt" fails at every pass: the passes pause between them, and the failure is
// written when it starts, not at every pass (200 such folders used to add gigabytes a day).
TEST_F(PollingLoop, AnEntryThatKeepsFailingIsLoggedOnceAndThePassesPause) {
  fs::create_directory(site.Spool() + "x.txt");
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([&] { return clock.Count(1000) >= 5; }));
  printserver::StopLoop();
  EXPECT_EQ(CountStarting("OpenTxtFile - N\xE3o foi poss\xEDvel ler o arquivo"), 1);
  EXPECT_EQ(Count("Arquivo a ser impresso: " + site.Spool() + "x.txt"), 1);
  EXPECT_LT(clock.Count(1000), 1000);  // paused passes, not a spin
}

TEST_F(PollingLoop, AFileThatCannotBeDeletedIsPrintedOnlyOnce) {
  std::string path = site.Spool() + "00001-stuck.txt";
  site.Drop("00001-stuck.txt", "stuck");
  int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "the immutable flag cannot be set here";
  }
  printserver::executeLoop();
  bool gaveUp = Eventually([&] { return CountStarting("OpenTxtFile - N\xE3o foi poss\xEDvel apagar") == 1; });
  long long pausesThen = clock.Count(1000);
  bool moreLaterPasses = Eventually([&] { return clock.Count(1000) >= pausesThen + 5; });
  site.Drop("00001-next.txt", "next");  // later files still print
  bool nextPrinted = printer.WaitForJobs(2, 10s);
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  ASSERT_TRUE(gaveUp && moreLaterPasses && nextPrinted);
  EXPECT_EQ(printer.Jobs(), (std::vector<std::string>{Job("stuck"), Job("next")}));
  EXPECT_EQ(Count("Arquivo a ser impresso: " + path), 1);
  EXPECT_EQ(Count("OpenTxtFile - erro ao apagar arquivo"), printserver::kDeleteTries);
}

TEST_F(PollingLoop, StopsBetweenTwoJobsAndLetsGoOfTheSpoolFolder) {
  constexpr int kFiles = 30;
  for (int i = 0; i < kFiles; ++i) site.Drop("00001-" + std::to_string(100 + i) + ".txt", "job " + std::to_string(100 + i));
  printserver::executeLoop();
  ASSERT_TRUE(printer.WaitForJobs(3, 10s));
  printserver::StopLoop();
  EXPECT_FALSE(printserver::LoopRunning());
  EXPECT_TRUE(SpoolFree());

  // Every job the printer got is whole and its file is archived and gone; every other file is untouched.
  auto jobs = printer.Jobs();
  std::string month = site.Spool() + os::FormatTime(os::Now(), "MMyy") + "/";
  std::set<std::string> printed(jobs.begin(), jobs.end());
  EXPECT_EQ(printed.size(), jobs.size());
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "00001-" + std::to_string(100 + i) + ".txt", text = "job " + std::to_string(100 + i);
    bool wasPrinted = printed.count(Job(text)) == 1;
    EXPECT_EQ(fs::exists(site.Spool() + name), !wasPrinted) << name;
    EXPECT_EQ(fs::exists(month + name), wasPrinted) << name;
  }
  EXPECT_EQ(SpoolJobs() + jobs.size(), size_t(kFiles));
  EXPECT_LT(jobs.size(), size_t(kFiles));

  // A new loop takes up the rest.
  printserver::executeLoop();
  ASSERT_TRUE(printer.WaitForJobs(kFiles, 20s));
  ASSERT_TRUE(Eventually([&] { return SpoolJobs() == 0; }));
  jobs = printer.Jobs();
  EXPECT_EQ(std::set<std::string>(jobs.begin(), jobs.end()).size(), size_t(kFiles));
}

TEST_F(PollingLoop, AFailureThatReachesTheLoopEndsItAndIsLogged) {
  test_support::WriteFile(site.Cache(), "not a table");
  site.Drop("00001-a.txt", "a");
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([&] { return !printserver::LoopRunning(); }));
  EXPECT_EQ(Log(), std::vector<std::string>{"Loop - O arquivo \"" + site.Cache() + "\" est\xE1 danificado ou n\xE3o \xE9 uma tabela salva"});
  EXPECT_TRUE(SpoolFree());
  EXPECT_TRUE(fs::exists(site.Spool() + "00001-a.txt"));
}

TEST_F(PollingLoop, PrintMakesTheInstanceOnceAndStartsNoThread) {
  auto* module = new printserver::TrdmPrint();
  auto* object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), module, true);
  std::vector<printserver::TrdmPrint*> seen(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      if (i % 2) {
        EXPECT_EQ(module->Print(nullptr, nullptr), S_OK);  // early bound, from many threads at once
        seen[size_t(i)] = printserver::PrintInstance();
      } else {
        seen[size_t(i)] = &printserver::EnsurePrintInstance();
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_NE(printserver::PrintInstance(), nullptr);
  for (auto* p : seen) EXPECT_EQ(p, printserver::PrintInstance());
  EXPECT_NE(printserver::PrintInstance(), module);
  auto late = test_support::InvokeByName(object, u"Print", {u"01", u"001"});
  EXPECT_EQ(late.hr, S_OK);
  EXPECT_EQ(late.result.vt, VT_EMPTY);
  EXPECT_FALSE(printserver::LoopRunning());
  object->Release();

  // executeLoop works on the instance Print made.
  printserver::TrdmPrint* instance = printserver::PrintInstance();
  printserver::executeLoop();
  printserver::executeLoop();  // one loop per process
  EXPECT_TRUE(printserver::LoopRunning());
  EXPECT_EQ(printserver::PrintInstance(), instance);
}

namespace {

// Starts one of the helper programs beside this test.
pid_t Spawn(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), test_support::HelperProgram(program));
  return test_support::SpawnProgram(std::move(args));
}

pid_t SpawnWorker() { return test_support::SpawnSpoolWorker(kDivisor); }

int Stop(pid_t pid, bool signal = true) {
  if (signal) ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(PollingLoop, TwoProcessesOnOneSpoolFolderPrintEachFileOnce) {
  pid_t workers[2] = {SpawnWorker(), SpawnWorker()};
  ASSERT_GT(workers[0], 0);
  ASSERT_GT(workers[1], 0);
  pid_t holder = -1;
  ASSERT_TRUE(Eventually([&] { return (holder = test_support::FlockHolder(site.Spool())) > 0; }));
  ASSERT_TRUE(holder == workers[0] || holder == workers[1]);
  pid_t other = holder == workers[0] ? workers[1] : workers[0];

  constexpr int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) site.Drop("00001-" + std::to_string(i) + ".txt", "p" + std::to_string(i));
  ASSERT_TRUE(printer.WaitForJobs(4, 20s));
  EXPECT_EQ(Stop(holder), 0);  // between two jobs; the other process takes over
  ASSERT_TRUE(Eventually([&] { return test_support::FlockHolder(site.Spool()) == other; }));
  ASSERT_TRUE(printer.WaitForJobs(kFiles, 30s));
  ASSERT_TRUE(Eventually([&] { return SpoolJobs() == 0; }));
  EXPECT_EQ(Stop(other), 0);

  ExpectEachPrintedOnce(kFiles, "p");
}

// A client process that returns from main with the module loaded (its static objects are destroyed
// before the module's unload code runs) stops the loop between two jobs and ends normally.
TEST_F(PollingLoop, AProcessThatExitsStopsItsLoopBetweenTwoJobs) {
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) site.Drop("00001-" + std::to_string(i) + ".txt", "e" + std::to_string(i));
  std::string module = os::FolderOf(os::ExecutablePath()) + "loop_module.so";
  pid_t shortLived = Spawn("module_loader", {module, "2500"});  // real waits: 1000 ms after each job
  ASSERT_GT(shortLived, 0);
  EXPECT_EQ(Stop(shortLived, false), 0);
  // Every file is either printed and gone or untouched: none printed and left behind.
  EXPECT_TRUE(Eventually([&] { return SpoolJobs() + printer.Jobs().size() == size_t(kFiles); }));
  size_t printedBefore = printer.Jobs().size();
  EXPECT_GT(printedBefore, 0u);
  EXPECT_LT(printedBefore, size_t(kFiles));

  pid_t next = SpawnWorker();
  ASSERT_TRUE(printer.WaitForJobs(kFiles, 30s));
  ASSERT_TRUE(Eventually([&] { return SpoolJobs() == 0; }));
  EXPECT_EQ(Stop(next), 0);
  ExpectEachPrintedOnce(kFiles, "e");
}
