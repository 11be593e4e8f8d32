// The polling loop: one thread per process that takes the spool files of the spool folder and prints
// them, on the library-wide instance PrintInstance. The module's load code runs executeLoop once its
// class factory exists; its unload code runs StopLoop.
#pragma once
#include <chrono>

#include "platform/vcl/thread.h"

namespace printserver {

class TrdmPrint;

// The instance the polling thread works on; null until executeLoop or Print creates it.
TrdmPrint* PrintInstance();
// Creates PrintInstance when it does not exist yet (once, whichever threads race for it).
TrdmPrint& EnsurePrintInstance();
// Frees PrintInstance. Only when no loop runs and no call can reach it (tests).
void ReleasePrintInstance();

class TLoop : public vcl::TThread {
 public:
  // A wait of the loop; StopLoop ends it at once.
  void Wait(std::chrono::milliseconds duration) { Pause(duration); }

 protected:
  void Execute() override = 0;
};

// Runs Loop on PrintInstance.
class onLoop final : public TLoop {
 protected:
  void Execute() override;
};

// The thread body: waits for the printer cache file (5000 ms between looks), takes the spool
// folder's lock (another process's loop holds it: 1000 ms between tries), loads the printer rows and
// then scans the spool folder until stopped. Each pass first archives the jobs that were sent but not
// archived yet (printed-jobs folder), then takes the jobs; a pass that prints nothing waits 1000 ms.
// A file that cannot be deleted, or that is not a job the folder accepts, is not taken up again; a
// printed file whose archive copy failed is only archived (and deleted) at the next passes, never
// printed again. A folder moved away or replaced is let go and the one at the path taken. A failure
// that reaches it is logged ("Loop - ") and ends it. It stops between two jobs, never inside one,
// except that a port write waiting for its printer ends at once (the job is kept).
void Loop(TrdmPrint& instance, TLoop& thread);

// Creates PrintInstance and starts the polling thread; one loop per process. Never raises. May run
// from a module's load code before the module's other statics are initialised: what the thread uses
// is constant-initialised or made at first use.
void executeLoop();
// Asks the loop to stop, waits until its current job is over and the thread has ended, and lets go
// of the spool folder. Does nothing when no loop runs.
void StopLoop();
// True while a polling thread exists and has not ended.
bool LoopRunning();

}  // namespace printserver
