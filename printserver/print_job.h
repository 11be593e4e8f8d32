// One print job: a spool file read as job text, printed on the store printer whose code begins its
// name, copied into the monthly archive folder and deleted from the spool folder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "printserver/printer_port.h"

namespace printserver {

class TrdmPrint;
class SpoolFolder;
class SpoolJob;

// The job text of a spool file's bytes: lines end at CR (an LF right after it belongs to the line
// end; an LF alone stays in the line), each line is followed by CR LF, a byte 0x1A ends the text.
std::string JobText(std::string_view fileBytes);

// The same conversion a piece at a time, so that a job of any size is printed in the same memory.
class JobTextConverter {
 public:
  // The job text of the next bytes of the file.
  std::string Convert(std::string_view bytes);
  // What the end of the file adds (the line end of a last line without one).
  std::string Finish();

 private:
  bool afterCr_ = false, lineOpen_ = false, ended_ = false;
};

// The job text of an open spool file, read from its start a piece at a time (empty at the end);
// a read failure raises vcl::EInOutError.
TextPieces JobTextOf(const SpoolJob& job, const std::string& pathForMessages);

// The printer code of a spool file name: its first five characters, extension included.
std::string PrinterCode(const std::string& fileName);

// Pitch code and closing sequence of a printer model; a model not in the table leaves both as given.
void ParamsImp(TrdmPrint& instance, const std::string& model, int& pitchCode, std::string& closing);

// What became of one job, for the host's status page: its printer, the bytes sent, why it failed.
struct JobFacts {
  std::string code;           // the printer code of the file name
  std::string printer, port;  // the matching printer's name and port (host code page); empty when none
  std::uint64_t bytes = 0;    // job text written to the port
  std::string reason;         // why it failed or was refused (host code page)
  bool portFailed = false;    // the printer's port could not be opened or written
};

// Prints the job text on the printer whose NRSEQIMPRLOJA is the code (nothing when none is); once the
// last byte has been written to the port runs `sent`, ends the port's job and waits 1000 ms. Returns why the port could not
// be opened or written (the job did not reach the printer, no wait), empty otherwise; other failures
// are logged, never raised. FACTS, when given, gets the printer and the bytes written.
std::string PrintFile(TrdmPrint& instance, const std::string& code, const TextPieces& text,
                      const std::function<void()>& sent = {}, JobFacts* facts = nullptr);

enum class JobOutcome {
  Done,         // printed (or no printer matched), archived and gone from the spool folder
  Failed,       // not read, or its printer's port failed; the file stays for the next pass
  Unarchived,   // printed, but the archive copy could not be written; kept, not to be printed again
  Undeletable,  // printed and archived, but the spool file could not be deleted
  Refused,      // not a job the spool folder accepts (a link, a device, another owner's file): left alone
};

// Tries to delete a printed spool file this often, 5000 ms apart, before giving up on it.
inline constexpr int kDeleteTries = 3;

// Where a job's lines go: the server log, or a filter that keeps a repeated failure quiet.
using JobLog = std::function<void(const std::string& message)>;

// Prints, archives and deletes one spool file of the open spool folder. A job whose last byte has
// been sent leaves the spool listing at once (the printed-jobs folder), before the wait after it, so
// that no later loop sends it again. Failures are logged, never raised. FACTS, when given, is filled.
JobOutcome OpenTxtFile(TrdmPrint& instance, const SpoolFolder& spool, const std::string& name, const std::string& code,
                       const JobLog& log, JobFacts* facts = nullptr);
// The same for a spool file named by its path (its folder opened for this job alone), logging to the
// server log.
JobOutcome OpenTxtFile(TrdmPrint& instance, const std::string& path, const std::string& name, const std::string& code);
// The rest of a job that was sent but whose archive copy failed (it waits in the printed-jobs folder,
// or in the spool folder when it could not be moved): archives and deletes it, printing nothing.
// Unarchived again while the copy still fails.
JobOutcome ArchiveTxtFile(const SpoolFolder& spool, const std::string& name, bool printed,
                          const JobLog& log);

}  // namespace printserver
