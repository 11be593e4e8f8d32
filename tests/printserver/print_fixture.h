// A print server instance on a temporary drive, with a printer file behind LPT1, the spool folder
// and the server log at hand.
#pragma once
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
