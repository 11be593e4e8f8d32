#include "printserver/print_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "platform/vcl/exception.h"
#include "printserver/Vopri00100.h"
#include "printserver/port_mapping.h"
#include "printserver/printer_port.h"
#include "printserver/printer_rows.h"

namespace printserver {
namespace {

using std::chrono::milliseconds;

struct ModelParams {
  std::array<std::string_view, 6> models;
  int pitchCode;
  std::string_view closing;
};

constexpr std::array<ModelParams, 3> kModels{{
    {{"1", "2", "3", "4", "7", "9"}, 3, kClosingW},
    {{"5", "6", "8", "11"}, 3, kClosingM},
    {{"10", "13", "14"}, 2, kClosingM},
}};

[[noreturn]] void FileFailure(const char* action, const std::string& path, int errnum) {
  throw vcl::EInOutError(os::FileErrorText(action, path, errnum));
}

// The whole spool file. A directory or other non-file fails; so does a file whose writer holds a
// lock on it (a writer that locks while writing is never read half-written).
std::string ReadSpoolFile(const std::string& path) {
  constexpr const char* kRead = "N\xE3o foi poss\xEDvel ler o arquivo";
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) FileFailure(kRead, path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) FileFailure(kRead, path, errno);
  if (S_ISDIR(st.st_mode)) FileFailure(kRead, path, EISDIR);
  if (!S_ISREG(st.st_mode)) FileFailure(kRead, path, EINVAL);
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw vcl::EInOutError("O arquivo \"" + path + "\" est\xE1 em uso por outro processo");
    FileFailure(kRead, path, errno);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FileFailure(kRead, path, errno);
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

}  // namespace

std::string JobText(std::string_view bytes) {
  size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  std::string text;
  text.reserve(bytes.size() + 2);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t cr = bytes.find('\r', start);
    if (cr == std::string_view::npos) cr = bytes.size();
    text.append(bytes.substr(start, cr - start));
    text += "\r\n";
    start = cr + 1;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return text;
}

std::string ArchiveFolder(const std::string& spoolFolder, const os::LocalTime& now) {
  return os::WithTrailingSlash(spoolFolder) + os::FormatTime(now, "MMyy") + "/";
}

std::string PrinterCode(const std::string& fileName) { return fileName.substr(0, 5); }

void ParamsImp(TrdmPrint& instance, const std::string& model, int& pitchCode, std::string& closing) {
  try {
    for (const ModelParams& p : kModels)
      for (std::string_view m : p.models)
        if (!m.empty() && m == model) {
          pitchCode = p.pitchCode;
          closing = std::string(p.closing);
          return;
        }
  } catch (const std::exception& e) {
    instance.WriteLog(std::string("ParamsImp - ") + e.what());
  }
}

std::string PrintFile(TrdmPrint& instance, const std::string& code, const std::string& text) {
  vcl::TClientDataSet& printers = *instance.cdsImpressoras;
  try {
    std::string cache = instance.ReturnPath("IMP") + kPrinterCacheFile;
    if (printers.IsEmpty() && os::FileExists(cache)) printers.LoadFromFile(cache);
    printers.FilterEquals("NRSEQIMPRLOJA", code);
    std::string portError;
    if (!printers.IsEmpty()) {
      DoPortMappings(instance);
      int pitchCode = 0;
      std::string closing;
      ParamsImp(instance, printers.FieldByName("IDMODEIMPRES").AsString(), pitchCode, closing);
      // A port that cannot be opened or written stops the job there: the caller keeps the file and
      // the whole job is sent again once the port works.
      portError = OpenPort(printers.FieldByName("CDPORTAIMPR").AsString());
      if (portError.empty()) portError = SendText(text, pitchCode);
      if (portError.empty()) portError = SendCommand(closing);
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

// Copies the job's bytes into the archive folder of the month and deletes the spool file.
JobOutcome ArchiveAndDelete(TrdmPrint& instance, const std::string& path, const std::string& name,
                            const std::string& bytes) {
  std::string archive = ArchiveFolder(os::FolderOf(path), os::Now());
  if (!os::FolderExists(archive)) os::CreateFolder(archive);
  // Without its archive copy the printed job is kept in the spool folder (a full disk must not lose
  // it); the loop tries the copy again without printing it again.
  if (std::string error = os::WriteWholeFile(archive + name, bytes); !error.empty()) {
    instance.WriteLog("OpenTxtFile - " + error + "; o arquivo fica na pasta at\xE9 ser arquivado");
    return JobOutcome::Unarchived;
  }

  for (int attempt = 1;; ++attempt) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) break;  // ENOENT: already gone
    int err = errno;
    instance.WriteLog("OpenTxtFile - erro ao apagar arquivo");
    if (attempt == kDeleteTries) {
      instance.WriteLog("OpenTxtFile - " + os::FileErrorText("N\xE3o foi poss\xEDvel apagar o arquivo", path, err) +
                        "; ele n\xE3o ser\xE1 impresso de novo");
      return JobOutcome::Undeletable;
    }
    os::Sleep(milliseconds(5000));
  }
  instance.WriteLog("OpenTxtFile - arquivo apagado");
  return JobOutcome::Done;
}

}  // namespace

JobOutcome OpenTxtFile(TrdmPrint& instance, const std::string& path, const std::string& name,
                       const std::string& code) {
  try {
    std::string bytes = ReadSpoolFile(path);
    if (std::string portError = PrintFile(instance, code, JobText(bytes)); !portError.empty()) {
      instance.WriteLog("OpenTxtFile - " + portError + "; ele ser\xE1 impresso de novo");
      return JobOutcome::Failed;
    }
    return ArchiveAndDelete(instance, path, name, bytes);
  } catch (const vcl::Exception& e) {
    instance.WriteLog(std::string("OpenTxtFile - ") + e.what());
    return JobOutcome::Failed;
  }
}

JobOutcome ArchiveTxtFile(TrdmPrint& instance, const std::string& path, const std::string& name) {
  try {
    return ArchiveAndDelete(instance, path, name, ReadSpoolFile(path));
  } catch (const vcl::Exception& e) {
    instance.WriteLog(std::string("OpenTxtFile - ") + e.what());
    return JobOutcome::Unarchived;
  }
}

}  // namespace printserver
