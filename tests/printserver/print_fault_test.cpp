// Faults under the polling loop: a printer port that cannot be opened, an archive copy that meets a
// full disk, and spool files still being written by another process. No job is lost, none is printed
// twice or half, and the loop goes on with the other jobs and takes the kept ones up once the fault
// is gone.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "full_disk.h"
#include "print_fixture.h"
#include "printserver/print_loop.h"
#include "test_support/scaled_clock.h"
#include "test_support/tcp_sink.h"


using test_support::Eventually;
using test_support::ReadFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Job(const std::string& text) { return "\x1B@\x1BP" + text + "\r\n\x1Bw"; }

class PrintFault : public ::testing::Test {
 protected:
  void SetUp() override {
    // 00001 prints on a network printer; 00002 on LPT2, whose link each test points where it likes.
    site.Printers({{"00001", "Caixa", counter.Url(), "1", ""}, {"00002", "Cozinha", "LPT2", "1", ""}});
  }
  void TearDown() override {
    printserver::StopLoop();
    printserver::ReleasePrintInstance();
  }
  void PointLpt2At(const std::string& target) {
    fs::remove(Lpt2());
    fs::create_symlink(target, Lpt2());
  }
  std::string Lpt2() const { return site.root.path() + "dosdevices/lpt2"; }
  std::string Month() const { return site.Spool() + os::FormatTime(os::Now(), "MMyy") + "/"; }
  long long Count(const std::function<bool(const std::string&)>& match) {
    auto log = site.LogMessages(os::FormatTime(os::Now(), "ddMMyy"));
    return std::count_if(log.begin(), log.end(), match);
  }
  long long Containing(const std::string& part) {
    return Count([&](const std::string& m) { return m.find(part) != std::string::npos; });
  }

  test_support::TcpSink counter, kitchen;
  test_support::PrintSite site;
  test_support::ScaledClock clock{50};  // waits last 1/50 of their time
};

struct PortFault {
  const char* name;
  std::function<std::string(const test_support::PrintSite&)> target;  // where LPT2's link points
  const char* reason;                                                  // part of the log line
};

class PortFaults : public PrintFault, public ::testing::WithParamInterface<PortFault> {};

}  // namespace

TEST_P(PortFaults, TheJobStaysInTheSpoolUntilThePortWorksAndTheLoopGoesOn) {
  PointLpt2At(GetParam().target(site));
  site.Drop("00002-kitchen.txt", "bife");
  site.Drop("00001-a.txt", "a");
  printserver::executeLoop();

  // Tried again at every pass while the other printer's jobs go on; the reason is written once.
  ASSERT_TRUE(Eventually([&] { return Containing("; ele ser\xE1 impresso de novo") >= 1; }));
  long long passes = clock.Count(1000);
  ASSERT_TRUE(Eventually([&] { return clock.Count(1000) >= passes + 3; }));
  EXPECT_EQ(Containing("; ele ser\xE1 impresso de novo"), 1);
  EXPECT_EQ(Containing(GetParam().reason), 1);
  site.Drop("00001-b.txt", "b");
  ASSERT_TRUE(counter.WaitForJobs(2, 10s));
  EXPECT_EQ(ReadFile(site.Spool() + "00002-kitchen.txt"), "bife");
  EXPECT_FALSE(fs::exists(Month() + "00002-kitchen.txt"));

  PointLpt2At(kitchen.Url());
  ASSERT_TRUE(kitchen.WaitForJobs(1, 10s));
  // Out of the spool listing once sent; archived (written whole, then renamed) after the wait.
  ASSERT_TRUE(Eventually([&] { return fs::exists(Month() + "00002-kitchen.txt"); }));
  EXPECT_FALSE(fs::exists(site.Spool() + "00002-kitchen.txt"));
  EXPECT_EQ(ReadFile(Month() + "00002-kitchen.txt"), "bife");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(kitchen.Jobs(), std::vector<std::string>{Job("bife")});  // whole, once
  auto counterJobs = counter.Jobs();
  std::sort(counterJobs.begin(), counterJobs.end());
  EXPECT_EQ(counterJobs, (std::vector<std::string>{Job("a"), Job("b")}));
  EXPECT_TRUE(printserver::LoopRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortFaults,
    ::testing::Values(
        PortFault{"LinkIntoAMissingFolder", [](const auto& s) { return s.root.path() + "nowhere/lp0"; },
                  "N\xE3o foi poss\xEDvel abrir a porta"},
        PortFault{"LinkToAFolder",
                  [](const auto& s) {
                    fs::create_directories(s.root.path() + "a-folder");
                    return s.root.path() + "a-folder";
                  },
                  "Is a directory"},
        PortFault{"NetworkPrinterNotListening",
                  [](const auto&) { return "socket://127.0.0.1:" + std::to_string(test_support::FreeTcpPort()); },
                  "N\xE3o foi poss\xEDvel conectar"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Two ways of failing the archive copy: the month folder on a file system filled to the last byte or
// mounted read-only (both need the right to mount). Whichever step fails, the log line names the
// archive file, once for the whole fault.
struct ArchiveFault {
  const char* name;
  bool readOnly;
  const char* reason;
};

class ArchiveFaults : public PrintFault, public ::testing::WithParamInterface<ArchiveFault> {};

}  // namespace

TEST_P(ArchiveFaults, APrintedJobIsKeptUntilItsArchiveCopyIsWrittenAndNotPrintedAgain) {
  fs::create_directories(Month());
  test_support::FullDisk disk(Month(), GetParam().readOnly);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a file system here";
  if (!GetParam().readOnly) {
    ASSERT_TRUE(disk.Fill());
  }
  site.Drop("00001-a.txt", "conta da mesa 5");
  printserver::executeLoop();

  const std::string failure = "\"" + Month() + "00001-a.txt\": " + GetParam().reason +
                              "; o arquivo fica na pasta at\xE9 ser arquivado";
  ASSERT_TRUE(Eventually([&] { return Containing(failure) >= 1; }));
  long long passes = clock.Count(1000);
  ASSERT_TRUE(Eventually([&] { return clock.Count(1000) >= passes + 3; }));
  EXPECT_EQ(Containing("o arquivo fica na pasta"), 1);  // the same failure is not written at every pass
  // Sent, so out of the spool listing: it waits for its copy in the printed-jobs folder.
  EXPECT_FALSE(fs::exists(site.Spool() + "00001-a.txt"));
  EXPECT_EQ(ReadFile(site.Spool() + ".impressos/00001-a.txt"), "conta da mesa 5");
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{Job("conta da mesa 5")});  // printed once only

  disk.Free();
  ASSERT_TRUE(Eventually([&] { return !fs::exists(site.Spool() + ".impressos/00001-a.txt"); }));
  EXPECT_EQ(ReadFile(Month() + "00001-a.txt"), "conta da mesa 5");
  EXPECT_EQ(Containing("Arquivo a ser impresso: "), 1);
  EXPECT_EQ(Containing("OpenTxtFile - arquivo apagado"), 1);

  site.Drop("00001-b.txt", "b");  // and the loop goes on as before
  ASSERT_TRUE(counter.WaitForJobs(2, 10s));
  EXPECT_EQ(counter.Jobs(), (std::vector<std::string>{Job("conta da mesa 5"), Job("b")}));
}

INSTANTIATE_TEST_SUITE_P(Disks, ArchiveFaults,
                         ::testing::Values(ArchiveFault{"FullFileSystem", false, "No space left on device"},
                                           ArchiveFault{"ReadOnlyFileSystem", true, "Read-only file system"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

int RunWriter(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::HelperProgram("spool_writer"));
  return test_support::WaitForExit(test_support::SpawnProgram(std::move(args)));
}

}  // namespace

// A writer that holds a lock on the file while it writes, a line every 30 ms: the loop leaves the
// file alone ("em uso") until the writer is done, then prints it whole, once.
TEST_F(PrintFault, AFileItsWriterStillHoldsIsPrintedWholeOnceItIsDone) {
  printserver::executeLoop();
  std::string path = site.Spool() + "00001-slow.txt";
  ASSERT_EQ(RunWriter({"locked", path, "linha\r\n", "20", "30"}), 0);
  ASSERT_TRUE(counter.WaitForJobs(1, 10s));
  ASSERT_TRUE(Eventually([&] { return fs::exists(Month() + "00001-slow.txt"); }));
  EXPECT_FALSE(fs::exists(path));
  std::string whole;
  for (int i = 0; i < 20; ++i) whole += "linha\r\n";
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{"\x1B@\x1BP" + whole + "\x1Bw"});
  EXPECT_GE(Containing("est\xE1 em uso por outro processo"), 1);
  EXPECT_EQ(ReadFile(Month() + "00001-slow.txt"), whole);
}

// Files written as CriaArquivo writes them (beside the job, then renamed over it), large enough to
// take a while, by another process while the loop polls: every job reaches the printer whole, once.
TEST_F(PrintFault, FilesWrittenBesideAndRenamedAreNeverTakenHalfWritten) {
  printserver::executeLoop();
  constexpr int kFiles = 8;
  constexpr size_t kSize = 256 * 1024;
  ASSERT_EQ(RunWriter({"whole", site.Spool() + "00001-big", std::to_string(kSize), std::to_string(kFiles)}), 0);
  ASSERT_TRUE(counter.WaitForJobs(kFiles, 20s));
  std::map<std::string, int> times;
  for (const std::string& job : counter.Jobs()) ++times[job];
  EXPECT_EQ(times.size(), size_t(kFiles));
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(times[Job(std::string(kSize, char('a' + i)))], 1) << i;
  EXPECT_EQ(Containing("OpenTxtFile - N\xE3o foi poss\xEDvel ler"), 0);
}
