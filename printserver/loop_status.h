// What the print server shows on its host's status page: the polling loop (jobs waiting and the
// oldest's age, the last jobs printed, the failing ports), the printer cache (store and printers) and
// the database pool. Each goes to the host as a JSON section through the hook the host program
// exports; a program without the hook (velmora-call, the tests) hears nothing and the loop does no
// more work than before. printserver/README.md documents the sections' shapes.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "printserver/print_job.h"

namespace vcl {
class TClientDataSet;
}

namespace printserver {

class SpoolFolder;

// The hook a host program exports (C linkage, in its dynamic symbol table) to take the sections.
inline constexpr const char* kStatusReportHook = "velmora_host_status_report";
using StatusReportHook = void (*)(const char* section, const char* json);

// True when the host program offers the hook.
bool StatusReporting();
// Hands a section (a JSON object in UTF-8) to the hook, when there is one. Never raises.
void ReportStatus(const char* section, const std::string& json);

// The polling loop's section "printloop", kept by the loop's thread and sent after every job and
// pass and while it waits. Every method does nothing without the hook.
class LoopStatus {
 public:
  static constexpr std::size_t kRecentJobs = 20;

  LoopStatus();
  // The spool folder the loop polls.
  void Spool(const std::string& path) { spool_ = path; }
  // Waiting for the printer cache or the spool folder; STATUS is the loop's status line.
  void Waiting(const std::string& status);
  // A pass begins on these spool entries: the jobs waiting are those not left alone, each aged by its
  // modification time (read once per entry, the first time it is seen).
  void PassStarted(const SpoolFolder& spool, const std::vector<std::string>& names);
  // One entry done with (FACTS as the job filled them), then the section is sent.
  void Job(const std::string& name, JobOutcome outcome, const JobFacts& facts, const std::string& status);
  void PassEnded(const std::string& status);
  // The loop ended on a failure (its text in the host code page).
  void Ended(const std::string& reason);

 private:
  struct Recent {
    std::string file, printer, port, outcome, reason;
    std::uint64_t bytes = 0;
    double at = 0;
  };
  struct FailingPort {
    std::string printer, port, reason;
    double since = 0;
  };
  void Send();

  bool on_;
  std::string spool_, state_ = "waiting", status_, endedBecause_;
  double lastPassAt_ = 0;
  std::map<std::string, std::int64_t> mtimes_;  // the spool entries seen, with their modification time
  std::set<std::string> waiting_, leftAlone_;
  std::map<std::string, std::string> lastFailure_;  // entry -> reason of its last failure, to list it once
  std::deque<Recent> recent_;
  std::map<std::string, FailingPort> failingPorts_;  // by printer code
  std::uint64_t printed_ = 0, failed_ = 0, bytes_ = 0;
};

// Sends the section "printers": the rows of a printer table just loaded from the cache file CACHE.
// BRANCH and STORE, when given, are the store whose printers Impressoras read; a later report without
// them keeps the last store this process read.
void ReportPrinters(vcl::TClientDataSet& printers, const std::string& cache, const std::string& branch = {},
                    const std::string& store = {});
// Sends the section "database.Vopri": the print server's pooled connections.
void ReportDatabase();

}  // namespace printserver
