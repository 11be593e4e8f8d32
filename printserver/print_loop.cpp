#include "printserver/print_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "printserver/Vopri00100.h"
#include "printserver/loop_report.h"
#include "printserver/loop_status.h"
#include "printserver/print_job.h"
#include "printserver/printer_port.h"
#include "printserver/printer_rows.h"
#include "printserver/spool_folder.h"

namespace printserver {
namespace {

using std::chrono::milliseconds;

std::mutex g_instanceMutex;
std::atomic<TrdmPrint*> g_instance{nullptr};

// The running loop. A plain pointer, never destroyed with the statics at exit: stopping the loop is
// StopLoop's, which runs before the module goes away.
std::mutex g_loopMutex;
onLoop* g_loop = nullptr;

// How often a failure that repeats for the same entry, for the same reason, is written again.
constexpr std::chrono::minutes kRepeatedFailureInterval{10};

// The platform clock's time as a point on one line (local time; a clock change only shortens or
// lengthens one quiet interval).
std::chrono::sys_seconds TimePoint(const os::LocalTime& t) {
  using namespace std::chrono;
  return sys_days{year{t.year} / t.month / t.day} + hours{t.hour} + minutes{t.minute} + seconds{t.second};
}

// The log of the loop's jobs. A job's lines go straight to the server log, except while its entry
// keeps failing for the same reason: the failure is written when it starts, when its reason changes
// and every 10 minutes after that, not at every pass (a folder named "*.txt" would otherwise fill the
// disk). Lines of such an entry are held until its outcome is known.
class JobLogFilter {
 public:
  explicit JobLogFilter(TrdmPrint& instance) : instance_(instance) {}

  // Starts an entry's attempt; returns the attempt's log.
  JobLog Begin(const std::string& name) {
    name_ = name;
    held_.clear();
    holding_ = failing_.count(name) > 0;
    return [this](const std::string& line) {
      if (holding_) held_.push_back(line);
      else instance_.WriteLog(line);
      last_ = line;
    };
  }
  // Ends the attempt: a failure repeated within the interval is dropped, anything else is written.
  void End(bool failed) {
    auto known = failing_.find(name_);
    auto now = TimePoint(os::Now());
    bool quiet = failed && known != failing_.end() && known->second.reason == last_ &&
                 now - known->second.written < kRepeatedFailureInterval;
    if (!quiet)
      for (const std::string& line : held_) instance_.WriteLog(line);
    if (!failed) failing_.erase(name_);
    else if (!quiet) failing_[name_] = {last_, now};
    held_.clear();
    last_.clear();
  }
  // Entries gone from the folder are forgotten.
  void Keep(const std::set<std::string>& names) {
    std::erase_if(failing_, [&](const auto& entry) { return !names.count(entry.first); });
  }

 private:
  struct Failure {
    std::string reason;
    std::chrono::sys_seconds written;
  };
  TrdmPrint& instance_;
  std::map<std::string, Failure> failing_;
  std::string name_, last_;
  std::vector<std::string> held_;
  bool holding_ = false;
};

// Takes the spool folder at its path and its lock, waiting 1000 ms between tries while another
// process's loop holds it; false when the loop was stopped first.
bool TakeSpoolFolder(SpoolFolder& spool, const std::string& path, TLoop& thread, LoopStatus& status) {
  while (!(spool.Open(path) && spool.TryLock())) {
    spool.Close();
    if (thread.Terminated()) return false;
    std::string line = "Waiting for the spool folder " + path + ", which another process polls";
    ReportLoop(line);
    status.Waiting(line);
    thread.Wait(milliseconds(1000));
  }
  return true;
}

}  // namespace

TrdmPrint* PrintInstance() { return g_instance.load(std::memory_order_acquire); }

TrdmPrint& EnsurePrintInstance() {
  if (TrdmPrint* existing = PrintInstance()) return *existing;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (TrdmPrint* existing = g_instance.load(std::memory_order_relaxed)) return *existing;
  // Made as the class factory makes every instance, but belonging to no caller.
  auto* created = static_cast<TrdmPrint*>(RdmPrintClass().createDataModule());
  g_instance.store(created, std::memory_order_release);
  return *created;
}

void ReleasePrintInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  delete g_instance.exchange(nullptr);
}

void onLoop::Execute() {
  if (TrdmPrint* instance = PrintInstance()) Loop(*instance, *this);
  Terminate();
}

void Loop(TrdmPrint& instance, TLoop& thread) {
  LoopStatus status;
  try {
    std::string cache = instance.ReturnPath("IMP") + kPrinterCacheFile;
    while (!os::FileExists(cache)) {
      if (thread.Terminated()) return;
      std::string line = "Waiting for the printer cache " + cache + " (Impressoras writes it)";
      ReportLoop(line);
      status.Waiting(line);
      thread.Wait(milliseconds(5000));
    }
    const std::string path = instance.ReturnPath("FILES");
    status.Spool(path);
    SpoolFolder spool;
    if (!TakeSpoolFolder(spool, path, thread, status)) return;
    // Loaded once the folder is ours, so a loop that waited for another process starts with the
    // printers of the moment it takes over.
    instance.cdsImpressoras->LoadFromFile(cache);
    ReportPrinters(*instance.cdsImpressoras, cache);
    // A port write that waits for its printer ends as soon as the loop is asked to stop.
    PortFile().SetCancel([&thread] { return thread.Terminated(); });
    struct CancelReset {
      ~CancelReset() { PortFile().SetCancel({}); }
    } cancelReset;

    using Identity = SpoolFolder::Identity;
    std::set<Identity> givenUp;     // printed but not deletable, or not a job: never taken up again
    std::set<Identity> unarchived;  // printed, still in the spool folder, waiting for their archive copy
    JobLogFilter filter(instance);
    while (!thread.Terminated()) {
      os::ReapChildren();
      // A folder moved away or replaced under the loop is let go: the loop takes whatever folder the
      // path names now, once no other loop holds it.
      if (!spool.StillAtItsPath() && !TakeSpoolFolder(spool, path, thread, status)) return;
      bool printed = false;
      PassTally tally(path);
      // Jobs that were sent before and still wait for their archive copy (after a full disk, or a
      // process stopped between the two): archived, never sent again.
      std::set<std::string> present;  // the entries of this pass, for the failure filter
      for (const std::string& name : spool.JobNames(/*printed=*/true)) {
        if (thread.Terminated()) return;
        // Known by the job's name: a failure that began before the job left the spool folder goes on.
        present.insert(name);
        JobLog log = filter.Begin(name);
        JobOutcome outcome = ArchiveTxtFile(spool, name, /*printed=*/true, log);
        filter.End(outcome != JobOutcome::Done);
        tally.Count(outcome);
        ReportLoop(tally.Status(false));  // a pass with many jobs still feeds the watchdog
      }
      std::vector<std::string> names = spool.JobNames();
      present.insert(names.begin(), names.end());
      filter.Keep(present);
      status.PassStarted(spool, names);
      for (const std::string& name : names) {
        if (thread.Terminated()) return;  // between two jobs
        Identity id = spool.IdentityOf(name);
        if (givenUp.count(id)) continue;
        JobLog log = filter.Begin(name);
        JobOutcome outcome;
        JobFacts facts;
        const bool archiveOnly = unarchived.count(id) > 0;
        if (archiveOnly) {
          outcome = ArchiveTxtFile(spool, name, /*printed=*/false, log);
        } else {
          log("Arquivo a ser impresso: " + os::Utf8ToAnsi(path + name));
          outcome = OpenTxtFile(instance, spool, name, PrinterCode(name), log, &facts);
        }
        filter.End(outcome == JobOutcome::Failed || outcome == JobOutcome::Unarchived);
        if (outcome != JobOutcome::Unarchived) unarchived.erase(id);
        switch (outcome) {
          case JobOutcome::Done: printed = true; break;
          case JobOutcome::Unarchived: unarchived.insert(id); break;
          case JobOutcome::Undeletable:
          case JobOutcome::Refused: givenUp.insert(id); break;
          case JobOutcome::Failed: break;
        }
        tally.Count(outcome);
        ReportLoop(tally.Status(false));
        // A job only archived now was shown when it was printed.
        if (!archiveOnly) status.Job(name, outcome, facts, tally.Status(false));
      }
      ReportLoop(tally.Status(true));
      status.PassEnded(tally.Status(true));
      ReportDatabase();
      // An empty folder, or a pass in which every entry failed, waits instead of spinning.
      if (!printed) thread.Wait(milliseconds(1000));
    }
  } catch (const std::exception& e) {
    instance.WriteLog(std::string("Loop - ") + e.what());
    ReportLoop("Polling loop ended: " + os::AnsiToUtf8(e.what()), false);
    status.Ended(e.what());
  }
}

void executeLoop() {
  try {
    EnsurePrintInstance();
    // A process that ends without unloading the module stops its loop at exit. What the loop uses
    // is never destroyed, so it may still be running while the statics go.
    static const bool stopAtExit = std::atexit([] { StopLoop(); }) == 0;
    (void)stopAtExit;
    std::lock_guard<std::mutex> lock(g_loopMutex);
    if (g_loop && !g_loop->Finished()) return;
    if (g_loop) {
      g_loop->WaitFor();
      delete std::exchange(g_loop, nullptr);
    }
    auto loop = std::make_unique<onLoop>();
    loop->Start();
    g_loop = loop.release();
  } catch (const std::exception& e) {
    if (TrdmPrint* instance = PrintInstance()) instance->WriteLog(std::string("executeLoop - ") + e.what());
  }
}

void StopLoop() {
  std::unique_ptr<onLoop> loop;
  {
    std::lock_guard<std::mutex> lock(g_loopMutex);
    loop.reset(std::exchange(g_loop, nullptr));
  }
  if (loop) {
    loop->Terminate();
    loop->WaitFor();
  }
  EndPortJob();
  os::ReapChildren();
}

bool LoopRunning() {
  std::lock_guard<std::mutex> lock(g_loopMutex);
  return g_loop && !g_loop->Finished();
}

}  // namespace printserver
