// Port mappings before a job: the command started directly with whole arguments, the wait, the log
// line, and the real velmora-net connecting a port to a share.
#include "printserver/port_mapping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os/paths.h"
#include "print_fixture.h"
#include "test_support/fixed_clock.h"
#include "test_support/run_process.h"
#include "test_support/temp_dir.h"

using printserver::JobOutcome;
using test_support::ReadFile;
namespace fs = std::filesystem;

namespace {

using Record = std::vector<std::string>;

// The runs the recorder has written so far.
std::vector<Record> Records(const std::string& file) {
  std::vector<Record> out;
  std::string bytes = ReadFile(file);
  size_t pos = 0;
  auto number = [&](char end) {
    size_t stop = bytes.find(end, pos);
    int n = std::stoi(bytes.substr(pos, stop - pos));
    pos = stop + 1;
    return n;
  };
  while (pos < bytes.size()) {
    Record r;
    for (int i = number('\n'); i > 0; --i) {
      int len = number(':');
      r.push_back(bytes.substr(pos, size_t(len)));
      pos += size_t(len) + 1;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<Record> WaitForRecords(const std::string& file, size_t count) {
  for (int i = 0; i < 500 && Records(file).size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Records(file);
}

class PortMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.ClearSleeps();  // the module's connection attempts at its creation are not the job's waits
    recorder = os::FolderOf(os::ExecutablePath()) + "argv_recorder";
    argvFile = site.root.path() + "argv.txt";
    ::setenv("VELMORA_NET", recorder.c_str(), 1);
    ::setenv("VELMORA_TEST_ARGV_FILE", argvFile.c_str(), 1);
    oldCwd = fs::current_path();
    fs::current_path(workDir.path());  // where a shell would have made its files
  }
  void TearDown() override {
    fs::current_path(oldCwd);
    ::unsetenv("VELMORA_NET");
    ::unsetenv("VELMORA_TEST_ARGV_FILE");
  }
  JobOutcome Job(const printserver::PrinterRow& printer) {
    site.Printers({printer});
    module.cdsImpressoras->EmptyDataSet();
    site.Drop("00001-a.txt", "t");
    return printserver::OpenTxtFile(module, site.Spool() + "00001-a.txt", "00001-a.txt", "00001");
  }

  test_support::PrintSite site;
  test_support::TempDir workDir;
  test_support::FixedClock clock{{2014, 3, 5, 10, 0, 0, 0}};
  printserver::TrdmPrint module;
  std::string recorder, argvFile, oldCwd;
};

}  // namespace

TEST_F(PortMapping, HostileTextReachesTheOneCommandAsWholeArguments) {
  const std::string mapping = "srv\\Sala 2; touch PWNED1 $(touch PWNED2) `touch PWNED3` | touch PWNED4 & x\ny'\"";
  const std::string port = "LPT1 && touch PWNED5";
  ASSERT_EQ(Job({"00001", "Caixa", port, "1", mapping}), JobOutcome::Done);
  auto records = WaitForRecords(argvFile, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (Record{"velmora-net", "use", port, "\\\\" + mapping, "/persistent:yes"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Records(argvFile).size(), 1u);
  // Only the job reached the current folder, through the port name taken as a file name.
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(workDir.path())) made.push_back(e.path().filename());
  EXPECT_EQ(made, std::vector<std::string>{port});
  for (const auto& e : fs::recursive_directory_iterator(site.root.path()))
    EXPECT_EQ(e.path().filename().string().find("PWNED"), std::string::npos) << e.path();
  // The line break inside the mapping is escaped in the log: the line stays one line.
  std::string logged = mapping;
  logged.replace(logged.find('\n'), 1, "\\x0A");
  std::string line = recorder + " use " + port + " \\\\" + logged + " /persistent:yes\r\n";
  EXPECT_NE(ReadFile(site.Imp() + "IMP_Log_050314.txt").find(" - " + line), std::string::npos);
}

TEST_F(PortMapping, AnUnmappedPrinterStartsNothingAndWaitsOnlyAfterTheJob) {
  ASSERT_EQ(Job({"00001", "Caixa", "LPT1", "1", ""}), JobOutcome::Done);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(argvFile));
  EXPECT_EQ(clock.Sleeps(), std::vector<long long>{1000});
  EXPECT_EQ(site.LogMessages("050314"), std::vector<std::string>{"OpenTxtFile - arquivo apagado"});
}

TEST_F(PortMapping, TheCommandIsFoundByTheSettingOrBesideTheProgram) {
  EXPECT_EQ(printserver::NetUseProgram(), recorder);
  ::unsetenv("VELMORA_NET");
  // The tests run from the build tree, where velmora-net is neither beside them nor in ../bin.
  EXPECT_EQ(printserver::NetUseProgram(), "velmora-net");
}

// The real command, and real waits: the port is connected during the second after it starts.
TEST(PortMappingWithTheRealCommand, ConnectsThePortBeforeTheJobAndAgainHarmlessly) {
  test_support::PrintSite site;
  printserver::TrdmPrint module;
  ::setenv("VELMORA_NET", test_support::BuildPath("bin/velmora-net").c_str(), 1);
  fs::remove(site.root.path() + "dosdevices/lpt1");
  fs::create_directories(site.root.path() + "unc/srv");
  std::string shared = site.root.path() + "unc/srv/impressora1";  // where the site mounts the shared printer
  test_support::WriteFile(shared, "");
  site.Printers({{"00001", "Caixa", "LPT1", "1", "srv\\impressora1"}, {"00002", "Sala", "LPT2", "1", "srv\\..\\..\\x"}});

  for (const char* text : {"one", "two"}) {
    site.Drop("00001-a.txt", text);
    // The job waits a second for the command it started; on a loaded machine the link may come later,
    // and then the job stays for the loop's next pass, as here.
    JobOutcome outcome = JobOutcome::Failed;
    for (int pass = 0; pass < 5 && outcome == JobOutcome::Failed; ++pass)
      outcome = printserver::OpenTxtFile(module, site.Spool() + "00001-a.txt", "00001-a.txt", "00001");
    ASSERT_EQ(outcome, JobOutcome::Done);
    EXPECT_EQ(ReadFile(shared), "\x1B@\x1BP" + std::string(text) + "\r\n\x1Bw");
  }
  EXPECT_EQ(fs::read_symlink(site.root.path() + "dosdevices/lpt1"), shared);

  // A mapping that tries to leave the share folder makes no link: nothing is written, the job stays.
  site.Drop("00002-b.txt", "three");
  ASSERT_EQ(printserver::OpenTxtFile(module, site.Spool() + "00002-b.txt", "00002-b.txt", "00002"), JobOutcome::Failed);
  EXPECT_EQ(ReadFile(site.Spool() + "00002-b.txt"), "three");
  EXPECT_FALSE(fs::exists(site.root.path() + "dosdevices/lpt2"));
  EXPECT_FALSE(fs::exists(site.root.path() + "x"));
  ::unsetenv("VELMORA_NET");
}
