// A process that runs the print server's polling loop until SIGTERM, as a host does, for the tests of
// several processes on one spool folder. Usage: spool_worker DIVISOR [EXIT_AFTER_MS]: waits last
// 1/DIVISOR of their time; with EXIT_AFTER_MS the process calls exit() after that long instead, as a
// short-lived client does, without stopping the loop itself.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
  if (argc > 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    std::exit(0);
  }
  int sig = 0;
  sigwait(&stop, &sig);
  printserver::StopLoop();
  printserver::ReleasePrintInstance();
  return 0;
}
