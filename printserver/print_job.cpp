/*
 * Turns a spool file into printer text and carries one job from opening to archiving.
 * JobTextConverter and JobTextOf stream the file in pieces, turning carriage returns into CRLF and
 * stopping at byte 0x1A. PrintFile finds the printer row by code in the cached table, maps its
 * port, then sends the text and the closing command. OpenTxtFile ties these to the spool folder
 * and turns each path into a JobOutcome; after a send, ArchiveAndDelete copies the file to the
 * archive and removes it. ArchiveTxtFile does the archiving and removal for an entry without
 * printing it.
 */
#include "printserver/print_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "platform/vcl/exception.h"
#include "printserver/Vopri00100.h"
#include "printserver/port_mapping.h"
#include "printserver/printer_port.h"
#include "printserver/printer_rows.h"
#include "printserver/spool_folder.h"

namespace printserver {
namespace {

using std::chrono::milliseconds;

struct ModelParams {
  std::array<std::string_view, 6> models;
  int pitchCode;
  std::string_view closing;
};

// Each row's model codes share a pitch code and a closing sequence. Rows with fewer than six codes
// leave empty views, which ParamsImp skips.
constexpr std::array<ModelParams, 3> kModels{{
    {{"1", "2", "3", "4", "7", "9"}, 3, kClosingW},
    {{"5", "6", "8", "11"}, 3, kClosingM},
    {{"10", "13", "14"}, 2, kClosingM},
}};

}  // namespace

// The state carries across calls, so a CR that ends one piece and an LF that starts the next make
// one line end: "A\r" then "\nB" give "A\r\n" then "B". A lone LF passes through as an ordinary
// byte. Once 0x1A is seen, every later byte of this and later pieces is dropped.
std::string JobTextConverter::Convert(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 2);
  for (char c : bytes) {
    if (ended_) break;
    if (c == '\x1A') {
      ended_ = true;
    } else if (afterCr_ && c == '\n') {
      afterCr_ = false;  // belongs to the line end already written
    } else if (c == '\r') {
      text += "\r\n";
      afterCr_ = true;
      lineOpen_ = false;
    } else {
      text += c;
      afterCr_ = false;
      lineOpen_ = true;
    }
  }
  return text;
}

// Adds a CRLF only when the last line has text without a line end ("A\r\nB" gets one, "A\r" does
// not). It resets lineOpen_, so a second call returns "".
std::string JobTextConverter::Finish() {
  bool open = lineOpen_;
  lineOpen_ = false;
  return open ? "\r\n" : "";
}

std::string JobText(std::string_view bytes) {
  JobTextConverter converter;
  std::string text = converter.Convert(bytes);
  return text + converter.Finish();
}

TextPieces JobTextOf(const SpoolJob& job, const std::string& pathForMessages) {
  struct State {
    JobTextConverter converter;
    off_t offset = 0;
    bool finished = false;
  };
  // Shared, so copies of the returned function read on from the same offset and converter; pread
  // leaves the descriptor's position untouched. The descriptor belongs to JOB, which must stay
  // open while the function is called.
  auto state = std::make_shared<State>();
  int fd = job.fd();
  return [state, fd, pathForMessages]() -> std::string {
    char buffer[65536];
    while (!state->finished) {
      // Reads 64 KiB at a time. A read that converts to nothing, such as an LF after a CR or
      // anything after 0x1A, moves on to the next read, so an empty piece means the end. Every
      // call after that returns empty too.
      ssize_t n = ::pread(fd, buffer, sizeof buffer, state->offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw vcl::EInOutError(os::FileErrorText("N\xE3o foi poss\xEDvel ler o arquivo", pathForMessages, errno));
      if (n == 0) {
        state->finished = true;
        return state->converter.Finish();
      }
      state->offset += n;
      std::string text = state->converter.Convert(std::string_view(buffer, size_t(n)));
      if (!text.empty()) return text;
    }
    return {};
  };
}

// The first five characters; a shorter name is returned whole.
std::string PrinterCode(const std::string& fileName) { return fileName.substr(0, 5); }

void ParamsImp(TrdmPrint& instance, const std::string& model, int& pitchCode, std::string& closing) {
  try {
    for (const ModelParams& p : kModels)
      for (std::string_view m : p.models)
        if (!m.empty() && m == model) {
          // When the model matches no row, PITCHCODE and CLOSING keep the caller's values;
          // PrintFile passes 0 and an empty string.
          pitchCode = p.pitchCode;
          closing = std::string(p.closing);
          return;
        }
  } catch (const std::exception& e) {
    instance.WriteLog(std::string("ParamsImp - ") + e.what());
  }
}

std::string PrintFile(TrdmPrint& instance, const std::string& code, const TextPieces& text,
                      const std::function<void()>& sent, JobFacts* facts) {
  vcl::TClientDataSet& printers = *instance.cdsImpressoras;
  try {
    std::string cache = instance.ReturnPath("IMP") + kPrinterCacheFile;
    // The cache file is read only when the table is empty. The filter narrows the table to CODE,
    // and ShowAllRows undoes it on both the normal path and the exception path.
    if (printers.IsEmpty() && os::FileExists(cache)) printers.LoadFromFile(cache);
    printers.FilterEquals("NRSEQIMPRLOJA", code);
    std::string portError;
    // With no row for CODE nothing is sent and no port error is returned; SENT is not called.
    if (!printers.IsEmpty()) {
      DoPortMappings(instance);
      int pitchCode = 0;
      std::string closing;
      ParamsImp(instance, printers.FieldByName("IDMODEIMPRES").AsString(), pitchCode, closing);
      TextPieces counted = text;
      if (facts) {
        facts->printer = printers.FieldByName("NMIMPRLOJA").AsString();
        facts->port = printers.FieldByName("CDPORTAIMPR").AsString();
        // Captures TEXT by reference, which is valid because SendText runs it within this call.
        // The bytes counted are the converted text, not the file's size.
        counted = [&text, facts] {
          std::string piece = text();
          facts->bytes += piece.size();
          return piece;
        };
      }
      // A port that cannot be opened or written stops the job there: the caller keeps the file and
      // the whole job is sent again once the port works.
      portError = OpenPort(printers.FieldByName("CDPORTAIMPR").AsString());
      // Each step runs only after the previous one succeeded, while EndPortJob runs either way.
      if (portError.empty()) portError = SendText(counted, pitchCode);
      if (portError.empty()) portError = SendCommand(closing);
      // Recorded as sent the moment the last byte has been written, before the connection is closed
      // and the wait: a process that dies from here on does not send the job again.
      if (portError.empty() && sent) sent();
      EndPortJob();
      if (portError.empty()) os::Sleep(milliseconds(1000));
    }
    printers.ShowAllRows();
    return portError;
  } catch (const vcl::Exception& e) {
    printers.ShowAllRows();
    instance.WriteLog(std::string("PrintFile - ") + e.what());
    return {};
  }
}

namespace {

// Archives a job that was sent (or that no printer matched) and deletes it: from the printed-jobs
// folder when it was moved there, else from the spool folder, where a deletion that fails is tried
// again 5000 ms apart before the file is given up on.
JobOutcome ArchiveAndDelete(const SpoolFolder& spool, const SpoolJob& job, const std::string& name, bool printed,
                            const JobLog& log) {
  // Without its archive copy the job is kept (a full disk must not lose it); the loop tries the copy
  // again without printing it again.
  if (std::string error = spool.Archive(job, name, os::Now()); !error.empty()) {
    log("OpenTxtFile - " + error + "; o arquivo fica na pasta at\xE9 ser arquivado");
    return JobOutcome::Unarchived;
  }
  // ENOENT counts as deleted. A file in the printed folder gets a single try; one in the spool
  // folder gets up to kDeleteTries, with a 5000 ms wait between tries.
  for (int attempt = 1;; ++attempt) {
    int err = spool.Remove(name, printed);
    if (err == 0 || err == ENOENT) break;  // ENOENT: already gone
    log("OpenTxtFile - erro ao apagar arquivo");
    if (attempt == kDeleteTries || printed) {
      // The path in the message names the printed folder when the file was moved there.
      std::string where = spool.Path() + (printed ? std::string(SpoolFolder::kPrintedFolder) + "/" : "") + name;
      log("OpenTxtFile - " + os::FileErrorText("N\xE3o foi poss\xEDvel apagar o arquivo", where, err) +
          "; ele n\xE3o ser\xE1 impresso de novo");
      return JobOutcome::Undeletable;
    }
    os::Sleep(milliseconds(5000));
  }
  log("OpenTxtFile - arquivo apagado");
  return JobOutcome::Done;
}

JobOutcome Refusal(const JobRefusal& refusal, const JobLog& log, JobFacts* facts) {
  log("OpenTxtFile - " + refusal.message);
  if (facts) facts->reason = refusal.message;
  // Only NotAJob becomes Refused; every other refusal is Failed, like a port error.
  return refusal.kind == JobRefusal::NotAJob ? JobOutcome::Refused : JobOutcome::Failed;
}

}  // namespace

JobOutcome OpenTxtFile(TrdmPrint& instance, const SpoolFolder& spool, const std::string& name, const std::string& code,
                       const JobLog& log, JobFacts* facts) {
  if (facts) facts->code = code;
  try {
    SpoolJob job;
    // A JobRefusal that tests true means the entry was not opened as a job.
    if (JobRefusal refusal = spool.OpenJob(name, job)) return Refusal(refusal, log, facts);
    bool moved = false;
    std::string portError = PrintFile(instance, code, JobTextOf(job, spool.Path() + name),
                                      [&] { moved = spool.MoveToPrinted(name); }, facts);
    if (!portError.empty()) {
      log("OpenTxtFile - " + portError + "; ele ser\xE1 impresso de novo");
      if (facts) {
        facts->reason = portError;
        facts->portFailed = true;
      }
      return JobOutcome::Failed;
    }
    return ArchiveAndDelete(spool, job, name, moved, log);
  } catch (const vcl::Exception& e) {
    log(std::string("OpenTxtFile - ") + e.what());
    if (facts) facts->reason = e.what();
    return JobOutcome::Failed;
  }
}

JobOutcome OpenTxtFile(TrdmPrint& instance, const std::string& path, const std::string& name, const std::string& code) {
  SpoolFolder spool;
  // Opens the folder that contains PATH, and errno is read straight after the failed Open. This
  // overload passes no facts and logs through WriteLog.
  if (!spool.Open(os::FolderOf(path))) {
    instance.WriteLog("OpenTxtFile - " + os::FileErrorText("N\xE3o foi poss\xEDvel ler o arquivo", path, errno));
    return JobOutcome::Failed;
  }
  return OpenTxtFile(instance, spool, name, code, [&](const std::string& line) { instance.WriteLog(line); });
}

JobOutcome ArchiveTxtFile(const SpoolFolder& spool, const std::string& name, bool printed,
                          const JobLog& log) {
  try {
    SpoolJob job;
    // Unlike OpenTxtFile, every refusal and every exception here yields Unarchived, never Failed
    // or Refused.
    if (JobRefusal refusal = spool.OpenJob(name, job, printed)) {
      log("OpenTxtFile - " + refusal.message);
      return JobOutcome::Unarchived;
    }
    return ArchiveAndDelete(spool, job, name, printed, log);
  } catch (const vcl::Exception& e) {
    log(std::string("OpenTxtFile - ") + e.what());
    return JobOutcome::Unarchived;
  }
}

}  // namespace printserver
