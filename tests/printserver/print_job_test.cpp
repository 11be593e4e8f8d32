// One print job: job text, model table, the bytes at the port, archive and deletion, and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/os/codepage.h"
#include "printserver/printer_port.h"
#include "print_fixture.h"
#include "test_support/fixed_clock.h"

using namespace std::string_literals;
using printserver::JobOutcome;
using printserver::PrinterRow;
using test_support::ReadFile;
namespace fs = std::filesystem;

namespace {

// Every job's bytes at the port begin with this sequence; the expected outputs below are built as
// kInit, then the pitch sequence, then the job text, then the closing sequence.
const std::string kInit = "\x1B@";

// Each test gets its own site, a fixed clock and a module. Because the clock never moves unless
// Set is called, the day's log name "050314" and the month archive folder "0314" used below stay
// the same throughout a test.
class PrintJob : public ::testing::Test {
 protected:
  // Creating the module tried to connect its database (none is configured here): not the job's waits.
  PrintJob() { clock.ClearSleeps(); }
  // Drops the file into the spool and runs it at once. Run takes the printer code from the file
  // name through PrinterCode: "00001-a.txt" gives "00001", while "12.txt" gives "12.tx".
  JobOutcome Job(const std::string& name, const std::string& bytes) {
    site.Drop(name, bytes);
    return Run(name);
  }
  JobOutcome Run(const std::string& name) {
    return printserver::OpenTxtFile(module, site.Spool() + name, name, printserver::PrinterCode(name));
  }
  // Emptying the dataset is needed because rows are read from the cache only when none are loaded;
  // without it, the rows of the previous case would still be used.
  void Printers(const std::vector<PrinterRow>& rows) {
    site.Printers(rows);
    module.cdsImpressoras->EmptyDataSet();  // the next job loads the cache afresh
  }
  std::vector<std::string> Log() { return site.LogMessages("050314"); }
  // Counts only whole messages equal to the given one, not messages that merely contain it.
  long long Count(const std::string& message) {
    auto log = Log();
    return std::count(log.begin(), log.end(), message);
  }

  test_support::PrintSite site;
  test_support::FixedClock clock{{2014, 3, 5, 10, 0, 0, 0}};
  // Declared after the clock, so any waits from the module's creation land on this clock before
  // the constructor body clears them.
  printserver::TrdmPrint module;
};

// The printer's name is "Impressora " plus its code; by default it prints on LPT1 and has no
// mapping.
PrinterRow Printer(const std::string& code, const std::string& model, const std::string& port = "LPT1",
                   const std::string& mapping = "") {
  return {code, "Impressora " + code, port, model, mapping};
}

// Sets the immutable flag, so that not even root can delete the file; false where that is not allowed.
bool MakeUndeletable(const std::string& path, bool on) {
  // Needs read access only. It returns false if the open or either ioctl fails, and the caller
  // then skips the test.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Only the immutable bit is changed; every other flag read from the file is written back as it
  // was.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A CR ends a line and is written as CRLF. A last line without a CRLF gets one. Ctrl-Z ends the
// text and drops everything after it. For example, "a\rb" gives "a\r\nb\r\n", and "ab\x1A"
// "cd\r\n" gives "ab\r\n".
TEST(JobText, LinesEndAtCrAndTheTextAtCtrlZ) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abc", "abc\r\n"},
      {"abc\r\n", "abc\r\n"},
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {"a\nb\n", "a\nb\n\r\n"},  // LF alone stays inside the line
      {"a\rb", "a\r\nb\r\n"},
      {"a\r\r\n", "a\r\n\r\n"},
      {"a\n\r\nb", "a\n\r\nb\r\n"},
      {"ab\x1A" "cd\r\n", "ab\r\n"},
      {"ab\r\n\x1A" "cd", "ab\r\n"},
      {"\x1A", ""},
      {"\xE7\xE3\0z\x1B"s, "\xE7\xE3\0z\x1B\r\n"s},  // bytes pass unchanged
  };
  // The input is shown through AnsiToUtf8 so that its non-ASCII bytes are readable in a failure
  // message.
  for (const auto& [in, out] : cases) EXPECT_EQ(printserver::JobText(in), out) << os::AnsiToUtf8(in);
}

// The model is matched as an exact string. Models 1 to 4, 7 and 9 give pitch 3 with ESC w; 5, 6, 8
// and 11 give pitch 3 with ESC m; 10, 13 and 14 give pitch 2 with ESC m. Any other string,
// including "01" or "1 ", leaves the caller's 7 and "kept" untouched.
TEST_F(PrintJob, ParamsImpTable) {
  struct Case {
    std::string model;
    int pitch;
    std::string closing;
  };
  const Case cases[] = {
      {"1", 3, "\x1Bw"},  {"2", 3, "\x1Bw"},  {"3", 3, "\x1Bw"},  {"4", 3, "\x1Bw"},  {"7", 3, "\x1Bw"},
      {"9", 3, "\x1Bw"},  {"5", 3, "\x1Bm"},  {"6", 3, "\x1Bm"},  {"8", 3, "\x1Bm"},  {"11", 3, "\x1Bm"},
      {"10", 2, "\x1Bm"}, {"13", 2, "\x1Bm"}, {"14", 2, "\x1Bm"},
      // Not in the table: the caller's values stay.
      {"12", 7, "kept"}, {"", 7, "kept"}, {"0", 7, "kept"}, {"01", 7, "kept"}, {"1 ", 7, "kept"}, {"15", 7, "kept"},
  };
  for (const Case& c : cases) {
    int pitch = 7;
    std::string closing = "kept";
    printserver::ParamsImp(module, c.model, pitch, closing);
    EXPECT_EQ(pitch, c.pitch) << "model \"" << c.model << "\"";
    EXPECT_EQ(closing, c.closing) << "model \"" << c.model << "\"";
  }
  // Only pitches 3 and 2 have a sequence; 0 adds no bytes.
  EXPECT_EQ(printserver::PitchSequence(3), "\x1BP");
  EXPECT_EQ(printserver::PitchSequence(2), "\x1BM");
  EXPECT_EQ(printserver::PitchSequence(0), "");
}

// One model from each family, plus models outside the table. Those, "12" and "", get neither a
// pitch nor a closing sequence: only the init and the text.
TEST_F(PrintJob, BytesAtThePortForEachModelFamily) {
  const std::pair<std::string, std::string> families[] = {
      {"1", kInit + "\x1BP" + "linha 1\r\nlinha 2\r\n" + "\x1Bw"},
      {"8", kInit + "\x1BP" + "linha 1\r\nlinha 2\r\n" + "\x1Bm"},
      {"13", kInit + "\x1BM" + "linha 1\r\nlinha 2\r\n" + "\x1Bm"},
      {"12", kInit + "linha 1\r\nlinha 2\r\n"},
      {"", kInit + "linha 1\r\nlinha 2\r\n"},
  };
  for (const auto& [model, bytes] : families) {
    SCOPED_TRACE("model \"" + model + "\"");
    Printers({Printer("00001", model)});
    EXPECT_EQ(Job("00001-cupom.txt", "linha 1\r\nlinha 2"), JobOutcome::Done);
    // Since the sink must equal just this job's bytes, the port file holds only the latest job and
    // not the earlier iterations.
    EXPECT_EQ(ReadFile(site.Sink()), bytes);
  }
}

// Every case ends as Done, with the file archived and deleted, even when no row matches the code.
// In that case nothing reaches the port. The lookup compares all five characters exactly, with no
// trimming and with case counted.
TEST_F(PrintJob, EdgeCasesOfSpoolFiles) {
  struct Case {
    std::string name, content;
    std::vector<PrinterRow> printers;
    std::optional<std::string> port;  // what the printer gets; none: it is not written
  };
  const Case cases[] = {
      {"00001-abc.txt", "x", {Printer("00001", "1")}, kInit + "\x1BPx\r\n\x1Bw"},
      {"12.txt", "x", {Printer("00001", "1"), Printer("12", "1")}, std::nullopt},  // the code is "12.tx"
      {"12.txt", "x", {Printer("12.tx", "1")}, kInit + "\x1BPx\r\n\x1Bw"},
      {"0001-x.txt", "x", {Printer("0001", "1")}, std::nullopt},  // codes of other than five never match
      {"000012-x.txt", "x", {Printer("000012", "1")}, std::nullopt},
      {"00001-x.txt", "x", {Printer("00001 ", "1")}, std::nullopt},  // exactly: no trimming
      {"AB001-x.txt", "x", {Printer("ab001", "1")}, std::nullopt},   // case counts
      {"00001-empty.txt", "", {Printer("00001", "1")}, kInit + "\x1BP\x1Bw"},
      {"00001-lf.txt", "a\nb\nc\n", {Printer("00001", "5")}, kInit + "\x1BPa\nb\nc\n\r\n\x1Bm"},
      {"00001-eof.txt", "a\r\nb\x1A" "c\r\n", {Printer("00001", "14")}, kInit + "\x1BMa\r\nb\r\n\x1Bm"},
      {"00001-m12.txt", "t", {Printer("00001", "12")}, kInit + "t\r\n"},
      {"00002-two.txt", "t", {Printer("00001", "1"), Printer("00002", "10"), Printer("00002", "1")},
       kInit + "\x1BMt\r\n\x1Bm"},  // the first row of the code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " with printer " + c.printers.back().code);
    // Removing the sink first lets the cases with no expected port bytes check that the port was
    // never opened.
    fs::remove(site.Sink());
    Printers(c.printers);
    EXPECT_EQ(Job(c.name, c.content), JobOutcome::Done);
    if (c.port) EXPECT_EQ(ReadFile(site.Sink()), *c.port);
    else EXPECT_FALSE(fs::exists(site.Sink()));
    EXPECT_FALSE(fs::exists(site.Spool() + c.name));
    EXPECT_EQ(ReadFile(site.Spool() + "0314/" + c.name), c.content);  // the file as it was
    EXPECT_EQ(Log().back(), "OpenTxtFile - arquivo apagado");
  }
  // Each case logs just one line, the deletion message.
  EXPECT_EQ(Log().size(), std::size(cases));  // nothing else is logged for these
}

// The archive goes into a folder named for the clock's month. A later job of the same name in that
// month overwrites the copy, while a new month starts a new folder and leaves the old copy alone.
TEST_F(PrintJob, TheArchiveOfTheMonthKeepsTheLastCopyOfAName) {
  Printers({Printer("00001", "1")});
  ASSERT_EQ(Job("00001-a.txt", "first"), JobOutcome::Done);
  ASSERT_EQ(Job("00001-a.txt", "second"), JobOutcome::Done);
  EXPECT_EQ(ReadFile(site.Spool() + "0314/00001-a.txt"), "second");
  // Moving the clock into the next month sends the third job to "0414".
  clock.Set({2014, 4, 1, 0, 0, 0, 0});
  ASSERT_EQ(Job("00001-a.txt", "third"), JobOutcome::Done);
  EXPECT_EQ(ReadFile(site.Spool() + "0414/00001-a.txt"), "third");
  EXPECT_EQ(ReadFile(site.Spool() + "0314/00001-a.txt"), "second");
}

// A Failed outcome leaves the spool entry in place for the next pass, and the log line gives the
// system's error text for the read.
TEST_F(PrintJob, WhatCannotBeReadStaysForTheNextPass) {
  Printers({Printer("00001", "1")});
  fs::create_directory(site.Spool() + "x.txt");
  EXPECT_EQ(Run("x.txt"), JobOutcome::Failed);
  EXPECT_TRUE(fs::is_directory(site.Spool() + "x.txt"));
  EXPECT_EQ(Log().back(), "OpenTxtFile - N\xE3o foi poss\xEDvel ler o arquivo \"" + site.Spool() + "x.txt\": Is a directory");

  // A writer that holds a lock on its file while writing is never read half-written.
  site.Drop("00001-w.txt", "half");
  int writer = ::open((site.Spool() + "00001-w.txt").c_str(), O_WRONLY);
  // Holding an exclusive flock makes the job log "em uso" and leave the file alone; once the lock
  // is released, the same file prints.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  EXPECT_EQ(Run("00001-w.txt"), JobOutcome::Failed);
  EXPECT_EQ(Log().back(), "OpenTxtFile - O arquivo \"" + site.Spool() + "00001-w.txt\" est\xE1 em uso por outro processo");
  EXPECT_FALSE(fs::exists(site.Sink()));
  ::close(writer);
  EXPECT_EQ(Run("00001-w.txt"), JobOutcome::Done);
  EXPECT_EQ(ReadFile(site.Sink()), kInit + "\x1BPhalf\r\n\x1Bw");

  // A name with no file behind it fails as well, and its log line carries the error text for a
  // missing file.
  EXPECT_EQ(Run("00001-gone.txt"), JobOutcome::Failed);
  EXPECT_NE(Log().back().find("No such file or directory"), std::string::npos) << Log().back();
}

// Using /bin/true as the command makes a mapped printer's command exit at once, so only the
// clock's waits are measured. A printed job waits 1000 ms afterwards, a job with no matching
// printer waits not at all, and a mapping adds a 1000 ms wait after the command starts.
TEST_F(PrintJob, WaitsOfAJob) {
  ::setenv("VELMORA_NET", "/bin/true", 1);
  struct Case {
    const char* what;
    PrinterRow printer;
    std::vector<long long> waits;
  };
  const Case cases[] = {
      {"printed", Printer("00001", "1"), {1000}},
      {"no such printer", Printer("00009", "1"), {}},
      {"mapped port: 1000 ms after starting the command", Printer("00001", "1", "LPT1", "srv\\impressora1"), {1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printers({c.printer});
    // The clock's record of sleeps grows across cases, so only the part added by this case is
    // compared.
    size_t before = clock.Sleeps().size();
    ASSERT_EQ(Job("00001-a.txt", "t"), JobOutcome::Done);
    auto sleeps = clock.Sleeps();
    EXPECT_EQ(std::vector<long long>(sleeps.begin() + long(before), sleeps.end()), c.waits);
  }
  ::unsetenv("VELMORA_NET");
}

TEST_F(PrintJob, APortThatCannotBeOpenedKeepsTheJobAndSaysWhy) {
  // A port that cannot be opened leaves the job in the spool and unarchived, and adds no wait.
  Printers({Printer("00001", "1", "LPT2")});  // no dosdevices link for LPT2
  EXPECT_EQ(Job("00001-a.txt", "t"), JobOutcome::Failed);
  EXPECT_EQ(ReadFile(site.Spool() + "00001-a.txt"), "t");
  EXPECT_FALSE(fs::exists(site.Spool() + "0314/00001-a.txt"));
  EXPECT_EQ(Log(), std::vector<std::string>{"OpenTxtFile - A porta \"LPT2\" n\xE3o est\xE1 configurada: falta o link \"" +
                                            site.root.path() + "dosdevices/lpt2\"; ele ser\xE1 impresso de novo"});
  EXPECT_EQ(clock.Sleeps(), std::vector<long long>{});  // no wait after a job that did not print
}

TEST_F(PrintJob, PrinterRowsAreReadFromTheCacheOnlyWhenThereAreNone) {
  // With no cache, no rows load and the job is archived without printing.
  EXPECT_EQ(Job("00001-a.txt", "t"), JobOutcome::Done);  // no cache, no rows: archived unprinted
  EXPECT_FALSE(fs::exists(site.Sink()));

  site.Printers({Printer("00001", "1")});
  EXPECT_EQ(Job("00001-b.txt", "t"), JobOutcome::Done);
  EXPECT_TRUE(fs::exists(site.Sink()));

  fs::remove(site.Sink());
  // This cache is not read, because rows are already loaded; the job still goes to the first port.
  site.Printers({Printer("00001", "1", site.root.path() + "other.prn")});
  EXPECT_EQ(Job("00001-c.txt", "t"), JobOutcome::Done);
  EXPECT_TRUE(fs::exists(site.Sink()));  // the rows already loaded are kept
  EXPECT_FALSE(fs::exists(site.root.path() + "other.prn"));
  // After the lookup, the dataset's filter is cleared.
  EXPECT_FALSE(module.cdsImpressoras->Filtered());  // every row visible again

  test_support::WriteFile(site.Cache(), "damaged");
  module.cdsImpressoras->EmptyDataSet();
  // The damaged cache yields a log line starting "PrintFile - O arquivo", and the job is still
  // archived.
  EXPECT_EQ(Job("00001-d.txt", "t"), JobOutcome::Done);  // a failed load is logged; the job is still archived
  auto log = Log();
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& m) { return m.starts_with("PrintFile - O arquivo"); }),
            log.end());
  EXPECT_EQ(ReadFile(site.Spool() + "0314/00001-d.txt"), "t");
}

// Deletion is tried kDeleteTries times. The sleeps show a 1000 ms wait after printing and then
// 5000 ms between tries, so three tries give {1000, 5000, 5000}. The outcome is Undeletable and
// the job is printed only once.
TEST_F(PrintJob, ASpoolFileThatCannotBeDeletedIsGivenUpAfterThreeTries) {
  Printers({Printer("00001", "1")});
  std::string path = site.Spool() + "00001-a.txt";
  site.Drop("00001-a.txt", "t");
  if (!MakeUndeletable(path, true)) GTEST_SKIP() << "the immutable flag cannot be set here";
  JobOutcome outcome = Run("00001-a.txt");
  // The flag is cleared before the asserts, so the temporary folder can be removed even when an
  // assert fails.
  MakeUndeletable(path, false);
  EXPECT_EQ(outcome, JobOutcome::Undeletable);
  EXPECT_EQ(Count("OpenTxtFile - erro ao apagar arquivo"), printserver::kDeleteTries);
  EXPECT_EQ(Log().back(), "OpenTxtFile - N\xE3o foi poss\xEDvel apagar o arquivo \"" + path +
                              "\": Operation not permitted; ele n\xE3o ser\xE1 impresso de novo");
  EXPECT_EQ(clock.Sleeps(), (std::vector<long long>{1000, 5000, 5000}));
  EXPECT_EQ(ReadFile(site.Sink()), kInit + "\x1BPt\r\n\x1Bw");  // printed once
  EXPECT_TRUE(fs::exists(path));
}

namespace {

// A clock under which another process deletes the spool file while the job is being printed.
class ThiefClock : public test_support::FixedClock {
 public:
  ThiefClock(std::string victim) : FixedClock({2014, 3, 5, 10, 0, 0, 0}), victim_(std::move(victim)) {}
  // Each wait first deletes the victim. The wait after printing therefore removes the spool file
  // before the job tries to delete it.
  void Sleep(std::chrono::milliseconds d) override {
    fs::remove(victim_);
    FixedClock::Sleep(d);
  }

 private:
  std::string victim_;
};

}  // namespace

TEST_F(PrintJob, ASpoolFileAnotherProcessDeletedEndsTheDeletion) {
  Printers({Printer("00001", "1")});
  site.Drop("00001-a.txt", "t");
  JobOutcome outcome;
  {
    ThiefClock thief(site.Spool() + "00001-a.txt");
    outcome = Run("00001-a.txt");
  }
  os::SetClock(&clock);
  EXPECT_EQ(outcome, JobOutcome::Done);
  // Finding the file already gone ends the deletion at once: no error line is logged, and the job
  // still ends as Done.
  EXPECT_EQ(Count("OpenTxtFile - erro ao apagar arquivo"), 0);
  EXPECT_EQ(Log().back(), "OpenTxtFile - arquivo apagado");
}
