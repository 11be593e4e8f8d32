#include "platform/os/sigpipe.h"

#include <pthread.h>

#include <ctime>

namespace os {
namespace {

sigset_t PipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

SigpipeBlocked::SigpipeBlocked() {
  sigset_t pipe = PipeSet();
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  sigset_t pending;
  sigpending(&pending);
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlocked::~SigpipeBlocked() {
  // A SIGPIPE our writes raised is pending for this thread now: take it, unless one was pending
  // before (then it is somebody else's and stays).
  if (!wasPending_) {
    sigset_t pipe = PipeSet();
    timespec zero{0, 0};
    while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace os
