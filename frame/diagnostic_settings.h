// The frame's switches in the WebSrv key, each read once per process at first use and kept:
// SqlMonitor (monitor level), SqlMonUser (selected operators), TmpFileDir (log folder) and TunningID
// (session registration). A value that cannot be read takes its default; a failed read is not retried.
#pragma once
#include <string>

namespace frame {

struct DiagnosticSettings {
  int monitorLevel = 0;        // SqlMonitor: low byte as a signed 8-bit number; > 0 turns the monitor log on
  std::string monitorUsers;    // SqlMonUser: first 255 characters
  std::string logFolder;       // TmpFileDir with a final "/", on the drive root; the temp folder without the key
  bool sessionRegistration = false;  // TunningID: low byte exactly 1
};

// Read at the first call (safe when first calls arrive together) and kept for the process.
const DiagnosticSettings& Diagnostics();

// Reads the settings from the registry now (what Diagnostics() does once).
DiagnosticSettings ReadDiagnosticSettings();

// The WebSrv key of the site configuration.
inline constexpr const char* kWebSrvKey = "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv";

}  // namespace frame
