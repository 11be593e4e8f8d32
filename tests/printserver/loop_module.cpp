// A module that starts the polling loop when loaded and stops it when unloaded, as the print
// server's module does; for the tests of processes that exit with it loaded.
#include "printserver/print_loop.h"

namespace {

__attribute__((constructor)) void Load() { printserver::executeLoop(); }
__attribute__((destructor)) void Unload() { printserver::StopLoop(); }

}  // namespace
