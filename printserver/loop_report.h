// What the polling loop tells the program that hosts it: that it is alive, and how its passes go.
// velmora-host passes each report on to systemd (watchdog and status line); a program that offers no
// hook (velmora-call, the tests) hears nothing, and the loop behaves the same either way.
#pragma once
#include <string>

#include "printserver/print_job.h"

namespace printserver {

// The hook a host program exports (C linkage, in its dynamic symbol table) to hear the loop. ALIVE is
// 0 only in the loop's last report, when a failure has ended it.
inline constexpr const char* kLoopReportHook = "velmora_host_loop_report";
using LoopReportHook = void (*)(const char* status, int alive);

// Hands STATUS (UTF-8) to the host's hook, when the program has one. Never raises.
void ReportLoop(const std::string& status, bool alive = true);

// The outcomes of one pass over the spool folder, as a status line.
class PassTally {
 public:
  explicit PassTally(std::string spool) : spool_(std::move(spool)) {}
  void Count(JobOutcome outcome);
  // "Polling FOLDER; this pass so far: ..." while under way, "...; last pass: ..." once over.
  std::string Status(bool over) const;

 private:
  std::string spool_;
  int done_ = 0, failed_ = 0, leftOver_ = 0, refused_ = 0;
};

}  // namespace printserver
