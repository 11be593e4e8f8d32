/*
 * Hands the polling loop's reports to a hook that the host executable may export, and sums one
 * pass's job outcomes into a status line. ReportLoop looks up the hook by name once and calls it
 * only when it was found. PassTally is fed one outcome per job through Count and is read through
 * Status.
 */
#include "printserver/loop_report.h"

#include <dlfcn.h>

namespace printserver {

void ReportLoop(const std::string& status, bool alive) {
  // Looked up once: the hook belongs to the executable, which does not change while the loop runs.
  static const auto hook = reinterpret_cast<LoopReportHook>(::dlsym(RTLD_DEFAULT, kLoopReportHook));
  if (hook) hook(status.c_str(), alive ? 1 : 0);
}

void PassTally::Count(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Done: ++done_; break;
    case JobOutcome::Failed: ++failed_; break;
    // Unarchived and Undeletable share one counter: both were printed, yet something of them stays
    // behind.
    case JobOutcome::Unarchived:
    case JobOutcome::Undeletable: ++leftOver_; break;
    case JobOutcome::Refused: ++refused_; break;
  }
}

std::string PassTally::Status(bool over) const {
  return "Polling " + spool_ + (over ? "; last pass: " : "; this pass so far: ") + std::to_string(done_) +
         " printed, " + std::to_string(failed_) + " failed (kept for the next pass), " +
         std::to_string(leftOver_) + " printed but not archived or not deleted, " + std::to_string(refused_) +
         " refused (not a job the spool folder takes)";
}

}  // namespace printserver
