/*
 * Writes the print server's daily log lines and hands out its IMP and FILES folders, both under
 * the running program's drive root.
 */
#include "printserver/print_log.h"

#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"

namespace printserver {

void PrintServerLog::WriteLog(std::string_view message) {
  try {
    // A blank log folder is filled in on the first write and kept, so later writes skip creating
    // it.
    if (os::Trim(logDir_).empty()) {
      logDir_ = os::DriveRoot() + "VELMORA/IMP/";
      os::CreateFolder(logDir_);
    }
    os::LocalTime now = os::Now();
    // The current local time formatted as ddMMyy picks the file, so each day gets its own log
    // file.
    os::AppendEntry(logDir_ + "IMP_Log_" + os::FormatTime(now, "ddMMyy") + ".txt", os::LogLine(now, message));
  } catch (...) {
    // The log never fails its caller.
  }
}

std::string PrintServerLog::ReturnPath(const std::string& key) {
  std::string folder;
  if (key == "FILES") folder = os::DriveRoot() + "VELMORA/IMP/FILES/";
  else if (key == "IMP") folder = os::DriveRoot() + "VELMORA/IMP/";
  else return {};
  if (!os::FolderExists(folder)) os::CreateFolder(folder);
  return folder;
}

}  // namespace printserver
