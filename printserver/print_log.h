// The print server's own log and folders: "IMP_Log_DDMMYY.txt" in the IMP folder of the running
// program's drive, one line per open-append-close; the IMP and spool folders, created when missing.
#pragma once
#include <string>
#include <string_view>

namespace printserver {

class PrintServerLog {
 public:
  // Appends one line; never fails (a line whose file is busy or cannot be written is lost).
  void WriteLog(std::string_view message);
  // "IMP" -> <drive>/VELMORA/IMP/, "FILES" -> <drive>/VELMORA/IMP/FILES/ (created when missing, last
  // level only); any other key -> "".
  std::string ReturnPath(const std::string& key);

  const std::string& LogDir() const { return logDir_; }

 private:
  std::string logDir_;  // FLogDir: set by the first line written, kept afterwards
};

}  // namespace printserver
