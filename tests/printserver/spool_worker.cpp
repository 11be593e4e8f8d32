// A process that runs the print server's polling loop until SIGTERM, as a host does, for the tests of
// several processes on one spool folder. Usage: spool_worker DIVISOR (waits last 1/DIVISOR).
#include <signal.h>

#include <cstdlib>

#include "printserver/print_loop.h"
#include "test_support/scaled_clock.h"

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the loop's thread exists
  test_support::ScaledClock clock(argc > 1 ? std::atoi(argv[1]) : 1);
  printserver::executeLoop();
  int sig = 0;
  sigwait(&stop, &sig);
  printserver::StopLoop();
  printserver::ReleasePrintInstance();
  return 0;
}
