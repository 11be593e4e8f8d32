// The print path under hostile and failing conditions: whoever can write the spool folder, the archive
// or the log folder plants links, hard links, FIFOs and other users' files; printers that are pipes
// whose reader goes away or stops reading; writers that take no lock; processes killed after a job
// was sent; a spool folder replaced under a running loop. Nothing is printed or archived that is not
// a job of the site, no file is written through a link, the process never dies of a printer, a job
// is sent once, and the loop goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

#include "print_fixture.h"
#include "printserver/print_loop.h"
#include "printserver/printer_port.h"
#include "test_support/dispatch_call.h"
#include "test_support/proc_locks.h"
#include "test_support/scaled_clock.h"
#include "test_support/tcp_sink.h"


using test_support::Eventually;
using test_support::ReadFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Job(const std::string& text) { return "\x1B@\x1BP" + text + "\r\n\x1Bw"; }

using test_support::HelperProgram;
using test_support::SpawnProgram;
using test_support::SpawnSpoolWorker;
using test_support::WaitForExit;

class SpoolHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    // 00001 prints on a network printer; 00002 on LPT2, whose link each test points where it likes.
    site.Printers({{"00001", "Caixa", counter.Url(), "1", ""}, {"00002", "Cozinha", "LPT2", "1", ""}});
  }
  void TearDown() override {
    printserver::StopLoop();
    printserver::ReleasePrintInstance();
    printserver::PortFile().SetWriteTimeout(10s);
  }
  void PointLpt2At(const std::string& target) {
    fs::remove(site.root.path() + "dosdevices/lpt2");
    fs::create_symlink(target, site.root.path() + "dosdevices/lpt2");
  }
  std::string Month() const { return site.Spool() + os::FormatTime(os::Now(), "MMyy") + "/"; }
  std::string LogName() const { return site.Imp() + "IMP_Log_" + os::FormatTime(os::Now(), "ddMMyy") + ".txt"; }
  long long Containing(const std::string& part) {
    auto log = site.LogMessages(os::FormatTime(os::Now(), "ddMMyy"));
    return std::count_if(log.begin(), log.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
  }
  // Lets the loop make `count` more paused passes.
  void Passes(long long count) {
    long long now = clock.Count(1000);
    ASSERT_TRUE(Eventually([&] { return clock.Count(1000) >= now + count; }));
  }
  std::string Fifo(const std::string& name) {
    std::string path = site.root.path() + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  test_support::TcpSink counter;
  test_support::PrintSite site;
  test_support::ScaledClock clock{50};  // waits last 1/50 of their time
};

}  // namespace

// Links, hard links, FIFOs and other users' files named like jobs are neither printed nor archived:
// each is logged once and left where it is, and the loop goes on with the real jobs.
TEST_F(SpoolHostile, EntriesThatAreNotJobsOfTheSiteAreLeftAloneAndLoggedOnce) {
  const std::string secret = site.root.path() + "cipher.key";
  test_support::WriteFile(secret, "CONSTANTE-SECRETA");
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    const char* why;
  };
  const Case cases[] = {
      {"00001-link.txt", [&](const std::string& p) { fs::create_symlink(secret, p); }, "link simb\xF3lico"},
      {"00001-environ.txt", [&](const std::string& p) { fs::create_symlink("/proc/self/environ", p); }, "link simb\xF3lico"},
      {"00001-hard.txt", [&](const std::string& p) { fs::create_hard_link(secret, p); }, "link f\xEDsico"},
      {"00001-fifo.txt", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "n\xE3o \xE9 um arquivo comum"},
      {"00001-other.txt",
       [&](const std::string& p) {
         test_support::WriteFile(p, "de outro dono");
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       "o dono e o grupo"},
  };
  for (const Case& c : cases) c.plant(site.Spool() + c.name);
  site.Drop("00001-ok.txt", "ok");
  printserver::executeLoop();

  ASSERT_TRUE(counter.WaitForJobs(1, 10s));
  Passes(3);
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{Job("ok")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = site.Spool() + c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));  // left where it is
    EXPECT_FALSE(fs::exists(fs::symlink_status(Month() + c.name)));
    EXPECT_EQ(Containing("\"" + path + "\" n\xE3o ser\xE1 impresso: "), 1);
    EXPECT_NE(Containing(c.why), 0);
  }
  EXPECT_EQ(ReadFile(secret), "CONSTANTE-SECRETA");
  EXPECT_EQ(fs::hard_link_count(secret), 2u);  // the hard link stays too: it is not the loop's to remove
}

// Links planted where the loop writes (the archive copy's name, the month folder, the server log)
// are replaced or refused, never written through; what the loop makes gives nothing to others.
TEST_F(SpoolHostile, LinksPlantedInTheArchiveAndTheLogAreNeverWrittenThrough) {
  const std::string victim = site.root.path() + "victim";
  test_support::WriteFile(victim, "original");
  fs::create_directories(Month());
  fs::create_symlink(victim, Month() + "00001-a.txt");
  fs::create_symlink(victim, LogName());
  site.Drop("00001-a.txt", "conta");
  printserver::executeLoop();

  ASSERT_TRUE(Eventually([&] { return fs::is_regular_file(fs::symlink_status(Month() + "00001-a.txt")); }));
  EXPECT_EQ(ReadFile(Month() + "00001-a.txt"), "conta");
  EXPECT_EQ(fs::status(Month() + "00001-a.txt").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(ReadFile(victim), "original");
  EXPECT_TRUE(fs::is_symlink(LogName()));  // the log's entries were lost, not appended to the victim
  printserver::StopLoop();

  // A month folder that is a link: the archive copy is refused and the job waits, printed once.
  const std::string elsewhere = site.root.path() + "elsewhere";
  fs::create_directories(elsewhere);
  fs::remove(LogName());
  fs::remove_all(Month());
  fs::create_directory_symlink(elsewhere, fs::path(Month()).parent_path());
  site.Drop("00001-b.txt", "b");
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([&] { return Containing("o arquivo fica na pasta at\xE9 ser arquivado") == 1; }));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(ReadFile(site.Spool() + ".impressos/00001-b.txt"), "b");
  EXPECT_EQ(counter.Jobs(), (std::vector<std::string>{Job("conta"), Job("b")}));
}

// A printer that is a pipe whose reader goes away fails the job (kept, sent again later), never the
// process; so does CriaArquivo writing into such a pipe.
TEST_F(SpoolHostile, APipeWhoseReaderGoesAwayFailsTheJobNotTheProcess) {
  const std::string fifo = Fifo("kitchen.fifo");
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Closes the reader once the job's text has begun to arrive: the rest (1 MiB) cannot fit in the
  // pipe, so the writer is in the middle of its job.
  auto goAwayWhenFull = [&] {
    return std::thread([&] {
      Eventually([&] {
        int queued = 0;
        return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 4096;
      });
      ::close(reader);
    });
  };
  PointLpt2At(fifo);
  site.Drop("00002-big.txt", std::string(1 << 20, 'x'));
  std::thread closer = goAwayWhenFull();
  printserver::executeLoop();
  closer.join();
  ASSERT_TRUE(Eventually([&] { return Containing("Broken pipe; ele ser\xE1 impresso de novo") == 1; }));
  EXPECT_TRUE(fs::exists(site.Spool() + "00002-big.txt"));  // kept for a later pass
  printserver::StopLoop();

  reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  closer = goAwayWhenFull();
  printserver::TrdmPrint module;
  BSTR name = SysAllocString(os::Utf8ToWide(fifo));
  BSTR text = SysAllocString(std::u16string(1 << 20, u'y'));
  ComVariant result;
  EXPECT_NE(module.CriaArquivo(name, text, &result), S_OK);  // fails with the message; we are still here
  closer.join();
  SysFreeString(name);
  SysFreeString(text);
}

// A printer that stops taking bytes (a pipe nobody reads) holds its job for the write's time limit
// only: the job is kept and the log says so, and the other printers go on.
TEST_F(SpoolHostile, APortThatStopsTakingBytesTimesOutAndTheOtherPrintersGoOn) {
  const std::string fifo = Fifo("stalled.fifo");
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // open, never read
  ASSERT_GE(reader, 0);
  PointLpt2At(fifo);
  printserver::PortFile().SetWriteTimeout(300ms);
  site.Drop("00002-big.txt", std::string(1 << 20, 'x'));
  site.Drop("00001-a.txt", "a");
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([&] { return Containing("Tempo esgotado ao gravar na porta") >= 1; }));
  ASSERT_TRUE(counter.WaitForJobs(1, 10s));
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{Job("a")});
  EXPECT_TRUE(fs::exists(site.Spool() + "00002-big.txt"));
  ::close(reader);
}

// Stopping the loop (SIGTERM in a host) ends a write that waits for its port at once: the job is kept
// and the log says why.
TEST_F(SpoolHostile, StoppingEndsAWriteThatWaitsForItsPort) {
  const std::string fifo = Fifo("stalled.fifo");
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PointLpt2At(fifo);
  printserver::PortFile().SetWriteTimeout(std::chrono::hours(1));
  site.Drop("00002-big.txt", std::string(1 << 20, 'x'));
  printserver::executeLoop();
  // The text has begun to arrive: the loop is in the job, whose 1 MiB cannot fit in the pipe.
  ASSERT_TRUE(Eventually([&] {
    int queued = 0;
    return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 4096;
  }));
  printserver::StopLoop();
  EXPECT_EQ(Containing("interrompida: o servidor est\xE1 parando; ele ser\xE1 impresso de novo"), 1);
  EXPECT_TRUE(fs::exists(site.Spool() + "00002-big.txt"));
  ::close(reader);
}

// A writer that takes no lock and writes in place (a shell redirect, a file share): the job waits
// until the writer has closed it, then is printed whole, once.
TEST_F(SpoolHostile, AJobStillOpenForWritingWaitsUntilItsWriterClosesIt) {
  printserver::executeLoop();
  const std::string path = site.Spool() + "00001-slow.txt";
  ASSERT_EQ(WaitForExit(SpawnProgram({HelperProgram("spool_writer"), "plain", path, "linha\r\n", "20", "30"})), 0);
  ASSERT_TRUE(counter.WaitForJobs(1, 10s));
  std::string whole;
  for (int i = 0; i < 20; ++i) whole += "linha\r\n";
  ASSERT_TRUE(Eventually([&] { return fs::exists(Month() + "00001-slow.txt"); }));
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{"\x1B@\x1BP" + whole + "\x1Bw"});
  EXPECT_EQ(ReadFile(Month() + "00001-slow.txt"), whole);
}

// A process killed right after a job was sent (in the wait that follows it): the next loop archives
// the job and never sends it again.
TEST_F(SpoolHostile, AJobSentIsNotSentAgainAfterTheProcessIsKilled) {
  pid_t first = SpawnSpoolWorker(1);  // real waits: 1000 ms after the job
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Eventually([&] { return test_support::FlockHolder(site.Spool()) == first; }));
  site.Drop("00001-a.txt", "uma vez");
  ASSERT_TRUE(counter.WaitForJobs(1, 10s));
  ::kill(first, SIGKILL);
  WaitForExit(first);

  pid_t second = SpawnSpoolWorker(50);
  ASSERT_TRUE(Eventually([&] { return fs::exists(Month() + "00001-a.txt"); }));
  ASSERT_TRUE(Eventually([&] { return !fs::exists(site.Spool() + ".impressos/00001-a.txt"); }));
  ::kill(second, SIGTERM);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{Job("uma vez")});
  EXPECT_EQ(ReadFile(Month() + "00001-a.txt"), "uma vez");
}

// The spool folder moved away and made anew while a loop runs, and a second host started: the
// running loop lets go of the old folder and both loops share the new one, one at a time.
TEST_F(SpoolHostile, ASpoolFolderReplacedUnderTheLoopIsPolledByOneLoopAtATime) {
  pid_t first = SpawnSpoolWorker(50);
  ASSERT_TRUE(Eventually([&] { return test_support::FlockHolder(site.Spool()) == first; }));
  fs::rename(fs::path(site.Spool()).parent_path(), site.Imp() + "FILES.old");
  fs::create_directory(site.Spool());
  pid_t second = SpawnSpoolWorker(50);
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) site.Drop("00001-" + std::to_string(i) + ".txt", "n" + std::to_string(i));
  ASSERT_TRUE(counter.WaitForJobs(kFiles, 30s));
  ASSERT_TRUE(Eventually([&] { return fs::is_empty(site.Spool() + ".impressos"); }));
  for (pid_t p : {first, second}) {
    ::kill(p, SIGTERM);
    EXPECT_EQ(WaitForExit(p), 0);
  }
  std::map<std::string, int> times;
  for (const std::string& job : counter.Jobs()) ++times[job];
  EXPECT_EQ(counter.Jobs().size(), size_t(kFiles));
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(times[Job("n" + std::to_string(i))], 1) << i;
}

// Names up to the file system's limit are archived like any other; a large job streams from the
// file to the port and the archive whole.
TEST_F(SpoolHostile, LongNamesAndLargeJobsAreArchivedWhole) {
  printserver::TrdmPrint module;
  const std::string longName = "00001-" + std::string(245, 'n') + ".txt";  // 255 bytes
  ASSERT_EQ(longName.size(), 255u);
  site.Printers({{"00001", "Caixa", site.Sink(), "1", ""}});
  site.Drop(longName, "longo");
  EXPECT_EQ(printserver::OpenTxtFile(module, site.Spool() + longName, longName, "00001"), printserver::JobOutcome::Done);
  EXPECT_EQ(ReadFile(Month() + longName), "longo");

  const std::string big = "00001-big.txt";
  const off_t size = 32 << 20;  // a sparse file: 32 MiB of zero bytes, one line
  int fd = ::open((site.Spool() + big).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  EXPECT_EQ(printserver::OpenTxtFile(module, site.Spool() + big, big, "00001"), printserver::JobOutcome::Done);
  EXPECT_EQ(fs::file_size(site.Sink()), uintmax_t(size) + 2 + 2 + 2 + 2);  // ESC @, ESC P, CR LF, ESC w
  EXPECT_EQ(fs::file_size(Month() + big), uintmax_t(size));
}

// Control characters of a file name reach the log escaped: a name cannot forge a line of its own.
TEST_F(SpoolHostile, ControlCharactersOfANameAreEscapedInTheLog) {
  site.Drop("00009-a\r\n14-12-2026 12:00:00 - forjada.txt", "x");  // no printer 00009: archived unprinted
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([&] { return Containing("OpenTxtFile - arquivo apagado") == 1; }));
  EXPECT_EQ(Containing("00009-a\\x0D\\x0A14-12-2026 12:00:00 - forjada.txt"), 1);
  EXPECT_EQ(Containing("forjada"), 1);  // no line of its own
}
