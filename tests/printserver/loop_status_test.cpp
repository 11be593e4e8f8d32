// The polling loop's status sections, sent to the hook this test program exports as velmora-host does:
// a printed job with its printer and bytes, a failing port with its reason and the job waiting for it
// (listed once however many passes fail), an entry left alone, the printer cache, the pool, and a loop
// that a failure ended, which the host's board then reports as not healthy.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "print_fixture.h"
#include "printserver/print_loop.h"
#include "remote/status_board.h"
#include "test_support/scaled_clock.h"
#include "test_support/tcp_sink.h"

using nlohmann::json;
using test_support::Eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What reached the hook: the last object of every section, and any text that was not one.
struct Reports {
  std::mutex mutex;
  std::map<std::string, json> last;
  std::map<std::string, int> count;
  std::vector<std::string> malformed;
  remote::StatusBoard* board = nullptr;  // also handed every report, when set
};
Reports g_reports;

json Last(const std::string& section) {
  std::lock_guard lock(g_reports.mutex);
  auto it = g_reports.last.find(section);
  return it == g_reports.last.end() ? json() : it->second;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void velmora_host_status_report(const char* section, const char* text) {
  json parsed = json::parse(text, nullptr, false);
  std::lock_guard lock(g_reports.mutex);
  if (!parsed.is_object()) {
    g_reports.malformed.push_back(std::string(section) + ": " + text);
    return;
  }
  g_reports.last[section] = parsed;
  ++g_reports.count[section];
  if (g_reports.board) g_reports.board->PutModuleStatus(section, text);
}

namespace {

// The entries of the section's recent jobs for one file.
std::vector<json> JobsOf(const json& loop, const std::string& file) {
  std::vector<json> out;
  if (loop.contains("recentJobs"))
    for (const json& j : loop["recentJobs"])
      if (j.value("file", "") == file) out.push_back(j);
  return out;
}

class LoopStatusReports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(g_reports.mutex);
    g_reports.last.clear();
    g_reports.count.clear();
    g_reports.malformed.clear();
  }
  void TearDown() override {
    printserver::StopLoop();
    printserver::ReleasePrintInstance();
    std::lock_guard lock(g_reports.mutex);
    g_reports.board = nullptr;
    EXPECT_EQ(g_reports.malformed, std::vector<std::string>{}) << "reports that are not JSON objects";
  }
  void PointLpt2At(const std::string& target) {
    fs::remove(site.root.path() + "dosdevices/lpt2");
    fs::create_symlink(target, site.root.path() + "dosdevices/lpt2");
  }
  // Waits for a printloop report that satisfies DONE.
  bool LoopReport(const std::function<bool(const json&)>& done) {
    return Eventually([&] { return done(Last("printloop")); });
  }

  test_support::TcpSink counter, kitchen;
  test_support::PrintSite site;
  test_support::ScaledClock clock{50};  // waits last 1/50 of their time
};

TEST_F(LoopStatusReports, PrintedJobsAFailingPortAndTheJobWaitingForIt) {
  // Printer rows as anyone may write them: markup and a name in the host code page.
  site.Printers({{"00001", "Caixa <b>&\xE9", counter.Url(), "1", ""},
                 {"00002", "Cozinha", "LPT2", "1", ""}});
  PointLpt2At(site.root.path() + "nowhere/lp0");
  site.Drop("00002-kitchen.txt", "bife\r");
  site.Drop("00001-a.txt", "abc\r");
  printserver::executeLoop();

  ASSERT_TRUE(LoopReport([](const json& l) { return !JobsOf(l, "00001-a.txt").empty() && !l.value("failingPorts", json::array()).empty(); }))
      << Last("printloop").dump(2);
  json loop = Last("printloop");
  json printed = JobsOf(loop, "00001-a.txt").at(0);
  EXPECT_EQ(printed["printer"], "Caixa <b>&\xC3\xA9");
  EXPECT_EQ(printed["port"], counter.Url());
  EXPECT_EQ(printed["bytes"], 5);  // "abc" and its line end
  EXPECT_EQ(printed["outcome"], "printed");
  json failing = loop["failingPorts"].at(0);
  EXPECT_EQ(failing["printer"], "Cozinha");
  EXPECT_EQ(failing["port"], "LPT2");
  EXPECT_NE(failing["reason"].get<std::string>().find("N\xC3\xA3o foi poss\xC3\xADvel abrir a porta"), std::string::npos)
      << failing.dump();
  EXPECT_EQ(loop["state"], "running");
  EXPECT_NE(loop["spool"].get<std::string>().find("FILES"), std::string::npos);

  // Passes go by: the job still waits, its age grows from its file's time, and it is listed once.
  long long passes = clock.Count(1000);
  ASSERT_TRUE(Eventually([&] { return clock.Count(1000) >= passes + 3; }));
  ASSERT_TRUE(LoopReport([](const json& l) { return l.contains("lastPassAt"); }));
  loop = Last("printloop");
  EXPECT_EQ(loop["jobsWaiting"], 1);
  EXPECT_GE(loop["oldestWaitingSeconds"].get<double>(), 0);
  EXPECT_EQ(JobsOf(loop, "00002-kitchen.txt").size(), 1u) << loop.dump(2);
  EXPECT_EQ(loop["printedTotal"], 1);
  EXPECT_GE(loop["failedTotal"].get<int>(), 3);

  // The printer comes back: the job prints, the port leaves the failing list, nothing waits.
  PointLpt2At(kitchen.Url());
  ASSERT_TRUE(kitchen.WaitForJobs(1, 10s));
  ASSERT_TRUE(LoopReport([](const json& l) {
    auto jobs = JobsOf(l, "00002-kitchen.txt");
    return !jobs.empty() && jobs[0]["outcome"] == "printed" && l.value("jobsWaiting", -1) == 0;
  })) << Last("printloop").dump(2);
  loop = Last("printloop");
  EXPECT_TRUE(loop["failingPorts"].empty());
  EXPECT_FALSE(loop.contains("oldestWaitingSeconds"));
  EXPECT_EQ(loop["printedTotal"], 2);
  EXPECT_EQ(loop["bytesTotal"], 5 + 6);

  // The printer cache as the loop loaded it, and the print server's pool.
  json printers = Last("printers");
  ASSERT_EQ(printers["printers"].size(), 2u) << printers.dump(2);
  EXPECT_EQ(printers["printers"][0]["name"], "Caixa <b>&\xC3\xA9");
  EXPECT_EQ(printers["printers"][1]["port"], "LPT2");
  EXPECT_EQ(printers["cache"], site.Cache());
  EXPECT_FALSE(printers.contains("store"));  // no Impressoras in this process
  json database = Last("database.Vopri");
  EXPECT_EQ(database["module"], "Vopri");
  EXPECT_TRUE(database["pools"].is_array());
}

TEST_F(LoopStatusReports, AnEntryThatIsNoJobIsLeftAloneNotWaiting) {
  site.Printers({{"00001", "Caixa", counter.Url(), "1", ""}});
  test_support::WriteFile(site.root.path() + "elsewhere.txt", "secret");
  fs::create_symlink(site.root.path() + "elsewhere.txt", site.Spool() + "00001-link.txt");
  printserver::executeLoop();
  ASSERT_TRUE(LoopReport([](const json& l) { return !JobsOf(l, "00001-link.txt").empty(); }));
  long long passes = clock.Count(1000);
  ASSERT_TRUE(Eventually([&] { return clock.Count(1000) >= passes + 2; }));
  ASSERT_TRUE(LoopReport([](const json& l) { return l.contains("lastPassAt"); }));
  json loop = Last("printloop");
  EXPECT_EQ(loop["jobsWaiting"], 0);
  EXPECT_EQ(loop["leftAlone"], 1);
  auto jobs = JobsOf(loop, "00001-link.txt");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["outcome"], "refused");
  EXPECT_FALSE(jobs[0]["reason"].get<std::string>().empty());
  EXPECT_EQ(counter.Jobs(), std::vector<std::string>{});
}

TEST_F(LoopStatusReports, ALoopThatAFailureEndedMakesTheHostUnhealthy) {
  remote::StatusBoard board;
  {
    std::lock_guard lock(g_reports.mutex);
    g_reports.board = &board;
  }
  test_support::WriteFile(site.Cache(), "not a table");
  printserver::executeLoop();
  ASSERT_TRUE(Eventually([] { return !printserver::LoopRunning(); }));
  json loop = Last("printloop");
  EXPECT_EQ(loop["state"], "ended");
  EXPECT_NE(loop["endedBecause"].get<std::string>().find("danificado"), std::string::npos) << loop.dump();
  EXPECT_FALSE(board.Healthy());
  EXPECT_NE(board.HealthText().find("danificado"), std::string::npos);
  {
    std::lock_guard lock(g_reports.mutex);
    g_reports.board = nullptr;
  }
}

}  // namespace
