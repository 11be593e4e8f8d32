// TThread: a thread object whose body is Execute. Terminate asks the body to stop: it looks at
// Terminated between steps, and its Pause ends at once. The owner starts the thread with Start and
// must collect it with WaitFor before freeing it (so no body runs code of a module being unloaded).
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/os/clock.h"

namespace vcl {

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();  // a thread still running is told to stop and waited for
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  void WaitFor();

  // Runs on the thread once the body is over (DoTerminate's default).
  std::function<void()> OnTerminate;
  // The message of a failure that left the body, empty when none did (read after WaitFor).
  const std::string& FatalError() const { return fatalError_; }

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  // A wait through the clock (so a test clock sees it) that Terminate ends at once.
  void Pause(std::chrono::milliseconds duration) { os::SleepUnlessWoken(duration, wake_); }

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  os::WakeSignal wake_;
  std::string fatalError_;
};

}  // namespace vcl
