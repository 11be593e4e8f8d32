// One print job: a spool file read as job text, printed on the store printer whose code begins its
// name, copied into the monthly archive folder and deleted from the spool folder.
#pragma once
#include <string>
#include <string_view>

#include "platform/os/clock.h"

namespace printserver {

class TrdmPrint;

// The job text of a spool file's bytes: lines end at CR (an LF right after it belongs to the line
// end; an LF alone stays in the line), each line is followed by CR LF, a byte 0x1A ends the text.
std::string JobText(std::string_view fileBytes);
// The spool folder's archive subfolder of the month: "MMYY/".
std::string ArchiveFolder(const std::string& spoolFolder, const os::LocalTime& now);
// The printer code of a spool file name: its first five characters, extension included.
std::string PrinterCode(const std::string& fileName);

// Pitch code and closing sequence of a printer model; a model not in the table leaves both as given.
void ParamsImp(TrdmPrint& instance, const std::string& model, int& pitchCode, std::string& closing);

// Prints the job text on the printer whose NRSEQIMPRLOJA is the code (nothing when none is); then
// waits 1000 ms. Returns why the port could not be opened or written (the job did not reach the
// printer, no wait), empty otherwise; other failures are logged, never raised.
std::string PrintFile(TrdmPrint& instance, const std::string& code, const std::string& text);

enum class JobOutcome {
  Done,         // printed (or no printer matched), archived and gone from the spool folder
  Failed,       // not read, or its printer's port failed; the file stays for the next pass
  Unarchived,   // printed, but the archive copy could not be written; the file stays, not to be printed again
  Undeletable,  // printed and archived, but the spool file could not be deleted
};

// Tries to delete a printed spool file this often, 5000 ms apart, before giving up on it.
inline constexpr int kDeleteTries = 3;

// Prints, archives and deletes one spool file. Failures are logged, never raised.
JobOutcome OpenTxtFile(TrdmPrint& instance, const std::string& path, const std::string& name,
                       const std::string& code);
// The rest of a job whose archive copy failed: archives and deletes the spool file, printing nothing.
// Unarchived again while the copy still fails.
JobOutcome ArchiveTxtFile(TrdmPrint& instance, const std::string& path, const std::string& name);

}  // namespace printserver
