// Writing to a pipe whose reader has gone raises SIGPIPE, which ends the whole process unless it is
// caught. A library must not change the process's signal handling, so the writes of this system that
// may reach a pipe (printer ports, files a caller names) run with SIGPIPE blocked in their own thread:
// the write then fails with EPIPE and the signal it raised is taken back before the mask is restored.
#pragma once
#include <signal.h>

namespace os {

class SigpipeBlocked {
 public:
  SigpipeBlocked();
  ~SigpipeBlocked();
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

}  // namespace os
