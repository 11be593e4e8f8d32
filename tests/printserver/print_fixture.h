// A print server instance on a temporary drive, with a printer file behind LPT1, the spool folder
// and the server log at hand.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "printserver/Vopri00100.h"
#include "printserver/print_job.h"
#include "printserver/printer_rows.h"
#include "test_support/drive_root.h"

namespace test_support {

// Waits up to ten seconds for a condition.
template <class Condition>
bool Eventually(Condition done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A helper program built beside the running test (spool_worker, spool_writer, module_loader, ...).
inline std::string HelperProgram(const std::string& name) { return os::FolderOf(os::ExecutablePath()) + name; }

// Starts a program (its path, then its arguments) with this process's environment; -1 when it cannot.
// With `holdStopSignals`, the program starts with SIGTERM and SIGINT blocked, for programs that take
// them with sigwait as a host does: a stop sent while such a program is still starting (slow under
// the sanitizers on a loaded machine) then waits for it instead of killing it before it runs.
inline pid_t SpawnProgram(std::vector<std::string> args, bool holdStopSignals = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  if (holdStopSignals) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ::posix_spawnattr_setsigmask(&attributes, &stop);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), ::environ);
  ::posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

// Starts spool_worker, which runs the polling loop until SIGTERM.
inline pid_t SpawnSpoolWorker(int divisor) {
  return SpawnProgram({HelperProgram("spool_worker"), std::to_string(divisor)}, true);
}

// Waits for a program started here to end; its exit code, or -1 when a signal ended it.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PrintSite {
 public:
  PrintSite() {
    std::filesystem::create_directories(root.path() + "VELMORA/IMP/FILES");
    std::filesystem::create_directories(root.path() + "dosdevices");
    std::filesystem::create_symlink(Sink(), root.path() + "dosdevices/lpt1");
  }
  std::string Imp() const { return root.path() + "VELMORA/IMP/"; }
  std::string Spool() const { return Imp() + "FILES/"; }
  std::string Sink() const { return root.path() + "impressora1.prn"; }  // the printer behind LPT1
  std::string Cache() const { return Imp() + printserver::kPrinterCacheFile; }
  void Printers(const std::vector<printserver::PrinterRow>& rows) { printserver::WritePrinterCache(Cache(), rows); }
  void Drop(const std::string& name, const std::string& bytes) { WriteFile(Spool() + name, bytes); }

  // The messages of the server log of a day ("DDMMYY"), without their date and time.
  std::vector<std::string> LogMessages(const std::string& day) const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(Imp() + "IMP_Log_" + day + ".txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t dash = line.find(" - ");
      out.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
    }
    return out;
  }

  DriveRoot root;
};

}  // namespace test_support
