/*
 * Builds the JSON sections for the host's status page and hands them to a hook looked up by name
 * in the executable. LoopStatus keeps the polling loop's state between calls. PassStarted rebuilds
 * the set of waiting entries from the folder listing. Job updates the totals, the recent jobs and
 * the failing ports. Waiting, Job, PassEnded and Ended each end by sending the whole section
 * again. ReportPrinters and ReportDatabase build one-off sections from a printer table and from a
 * snapshot of the connection pool. Every entry point returns at once without the hook, and JSON
 * failures are swallowed.
 */
#include "printserver/loop_status.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/engines/kit/pool.h"
#include "platform/os/codepage.h"
#include "platform/vcl/clientdataset.h"
#include "printserver/spool_folder.h"

namespace printserver {
namespace {

using nlohmann::json;

StatusReportHook Hook() {
  // Looked up once: the hook belongs to the executable, which does not change while the module runs.
  static const auto hook = reinterpret_cast<StatusReportHook>(::dlsym(RTLD_DEFAULT, kStatusReportHook));
  return hook;
}

// Seconds with fractions, the unit of every "at", "since", "loadedAt" and "lastPassAt" value; Send
// compares it with modification times in nanoseconds.
double EpochSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Texts of the module (printer rows, log lines, failure reasons) are in the host code page.
std::string Text(const std::string& ansi) { return os::AnsiToUtf8(ansi); }

const char* OutcomeText(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::Done: return "printed";
    case JobOutcome::Failed: return "failed";
    case JobOutcome::Unarchived: return "printed, not archived yet";
    case JobOutcome::Undeletable: return "printed, not deleted";
    case JobOutcome::Refused: return "refused";
  }
  // Reached only if OUTCOME holds a value outside the enumerators.
  return "unknown";
}

// The branch and store of the last Impressoras. Made on first use: the polling loop can start while the
// module's static objects are still being constructed, so a namespace-scope string could be used unmade.
struct KnownStore {
  std::mutex mutex;
  std::string branch, store;
};
KnownStore& Known() {
  static KnownStore known;
  return known;
}

}  // namespace

// The hook is resolved once, so the answer stays the same for the whole process.
bool StatusReporting() { return Hook() != nullptr; }

void ReportStatus(const char* section, const std::string& text) {
  if (auto hook = Hook()) hook(section, text.c_str());
}

// on_ is fixed here; since the lookup is cached, a LoopStatus made without the hook stays silent.
LoopStatus::LoopStatus() : on_(StatusReporting()) {}

void LoopStatus::Waiting(const std::string& status) {
  if (!on_) return;
  state_ = "waiting";
  status_ = status;
  Send();
}

void LoopStatus::PassStarted(const SpoolFolder& spool, const std::vector<std::string>& names) {
  if (!on_) return;
  state_ = "running";
  std::map<std::string, std::int64_t> mtimes;
  waiting_.clear();
  for (const std::string& name : names) {
    auto known = mtimes_.find(name);
    // A name already seen keeps its stored time, so IdentityOf runs once per entry: an entry
    // listed in three passes is read only on the first.
    mtimes[name] = known != mtimes_.end() ? known->second : spool.IdentityOf(name).mtimeNs;
    if (!leftAlone_.count(name)) waiting_.insert(name);
  }
  mtimes_ = std::move(mtimes);
  // Entries gone from the folder are forgotten.
  std::erase_if(leftAlone_, [&](const std::string& n) { return !mtimes_.count(n); });
  std::erase_if(lastFailure_, [&](const auto& entry) { return !mtimes_.count(entry.first); });
}

void LoopStatus::Job(const std::string& name, JobOutcome outcome, const JobFacts& facts, const std::string& status) {
  if (!on_) return;
  status_ = status;
  const double now = EpochSeconds();
  // Unarchived and Undeletable jobs reached the printer, so they count in the printed totals and
  // clear their port's failure.
  const bool printed = outcome == JobOutcome::Done || outcome == JobOutcome::Unarchived || outcome == JobOutcome::Undeletable;
  // Any outcome but Failed ends the entry's wait; a failed entry stays in waiting_ and keeps its
  // age.
  if (outcome != JobOutcome::Failed) {
    waiting_.erase(name);
    lastFailure_.erase(name);
    // A job printed and deleted is gone; one that stays without being printed again is left alone.
    if (outcome == JobOutcome::Done) mtimes_.erase(name);
    else leftAlone_.insert(name);
  }
  if (printed) {
    ++printed_;
    bytes_ += facts.bytes;
    // failingPorts_ is keyed by printer code, so one printed job clears that printer's record
    // whatever port failed before.
    if (!facts.port.empty()) failingPorts_.erase(facts.code);
  } else if (outcome == JobOutcome::Failed) {
    ++failed_;
    if (facts.portFailed) {
      // try_emplace sets since only on the first failure while printer, port and reason are
      // refreshed: failures at 100 s and 160 s report since 100.
      auto [it, added] = failingPorts_.try_emplace(facts.code);
      if (added) it->second.since = now;
      it->second.printer = Text(facts.printer);
      it->second.port = Text(facts.port);
      it->second.reason = Text(facts.reason);
    }
  }
  // A job that keeps failing for the same reason is listed once, not at every pass.
  bool repeat = false;
  if (outcome == JobOutcome::Failed) {
    auto [it, added] = lastFailure_.try_emplace(name, facts.reason);
    // Repeat holds only when the entry's previous failure had the same reason; a first failure or
    // a changed reason is listed.
    repeat = !added && it->second == facts.reason;
    it->second = facts.reason;
  }
  if (!repeat) {
    recent_.push_front({name, Text(facts.printer), Text(facts.port), OutcomeText(outcome), Text(facts.reason),
                        facts.bytes, now});
    // Newest first, at most kRecentJobs: the 21st entry pushes out the oldest.
    if (recent_.size() > kRecentJobs) recent_.pop_back();
  }
  Send();
}

void LoopStatus::PassEnded(const std::string& status) {
  if (!on_) return;
  status_ = status;
  lastPassAt_ = EpochSeconds();
  Send();
}

void LoopStatus::Ended(const std::string& reason) {
  if (!on_) return;
  state_ = "ended";
  endedBecause_ = Text(reason);
  Send();
}

void LoopStatus::Send() {
  try {
    const double now = EpochSeconds();
    json section = {{"state", state_},           {"status", status_},        {"spool", spool_},
                    {"passIntervalMs", 1000},    {"jobsWaiting", waiting_.size()},
                    {"leftAlone", leftAlone_.size()}, {"printedTotal", printed_}, {"failedTotal", failed_},
                    {"bytesTotal", bytes_}};
    // lastPassAt_ stays 0 until the first PassEnded, so the key is absent before then.
    if (lastPassAt_ > 0) section["lastPassAt"] = lastPassAt_;
    if (state_ == "ended") section["endedBecause"] = endedBecause_;
    std::int64_t oldest = 0;
    bool any = false;
    for (const std::string& name : waiting_) {
      auto it = mtimes_.find(name);
      // A time of 0 is skipped, so an entry without a known time does not report an age counted
      // from the epoch.
      if (it == mtimes_.end() || it->second == 0) continue;
      oldest = any ? std::min(oldest, it->second) : it->second;
      any = true;
    }
    // Nanoseconds to seconds: an mtime of 1.7e18 ns gives 1.7e9 s. max clamps a modification time
    // in the future to age 0.
    if (any) section["oldestWaitingSeconds"] = std::max(0.0, now - double(oldest) / 1e9);
    json jobs = json::array();
    for (const Recent& r : recent_)
      jobs.push_back({{"file", r.file}, {"printer", r.printer}, {"port", r.port}, {"bytes", r.bytes},
                      {"outcome", r.outcome}, {"reason", r.reason}, {"at", r.at}});
    section["recentJobs"] = std::move(jobs);
    json ports = json::array();
    for (const auto& [code, p] : failingPorts_)
      ports.push_back({{"code", code}, {"printer", p.printer}, {"port", p.port}, {"reason", p.reason}, {"since", p.since}});
    section["failingPorts"] = std::move(ports);
    // File names are the file system's bytes: what is not UTF-8 is replaced.
    ReportStatus("printloop", section.dump(-1, ' ', false, json::error_handler_t::replace));
  } catch (const std::exception&) {
    // The status page is a view: a report that cannot be made never disturbs the loop.
  }
}

void ReportPrinters(vcl::TClientDataSet& printers, const std::string& cache, const std::string& branch,
                    const std::string& store) {
  if (!StatusReporting()) return;
  try {
    std::string knownBranch, knownStore;
    {
      KnownStore& known = Known();
      // Guarded because Impressoras and the polling loop may both report; giving neither BRANCH
      // nor STORE keeps the last pair, while giving only one replaces both.
      std::lock_guard lock(known.mutex);
      if (!branch.empty() || !store.empty()) {
        known.branch = branch;
        known.store = store;
      }
      knownBranch = known.branch;
      knownStore = known.store;
    }
    json rows = json::array();
    // Walks the dataset's own cursor, leaving it past the last row for the caller.
    for (printers.First(); !printers.Eof(); printers.Next())
      rows.push_back({{"code", Text(printers.FieldByName("NRSEQIMPRLOJA").AsString())},
                      {"name", Text(printers.FieldByName("NMIMPRLOJA").AsString())},
                      {"port", Text(printers.FieldByName("CDPORTAIMPR").AsString())},
                      {"model", Text(printers.FieldByName("IDMODEIMPRES").AsString())},
                      {"mapping", Text(printers.FieldByName("DSENDPORTA").AsString())}});
    json section = {{"cache", cache}, {"loadedAt", EpochSeconds()}, {"printers", std::move(rows)}};
    if (!knownBranch.empty() || !knownStore.empty()) {
      section["branch"] = Text(knownBranch);
      section["store"] = Text(knownStore);
    }
    ReportStatus("printers", section.dump(-1, ' ', false, json::error_handler_t::replace));
  } catch (const std::exception&) {
  }
}

void ReportDatabase() {
  if (!StatusReporting()) return;
  try {
    json pools = json::array();
    for (const auto& p : engines::ConnectionPool::Instance().Snapshot())
      pools.push_back({{"kit", p.kit}, {"dataSource", Text(p.dataSource)}, {"database", Text(p.database)},
                       {"open", p.open}, {"idle", p.idle}, {"inUse", p.open - p.idle}});
    json section = {{"module", "Vopri"}, {"pools", std::move(pools)}};
    ReportStatus("database.Vopri", section.dump(-1, ' ', false, json::error_handler_t::replace));
  } catch (const std::exception&) {
  }
}

}  // namespace printserver
