#include "frame/diagnostic_settings.h"

#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "platform/registry/registry.h"

namespace frame {
namespace {

// A folder text of the site with its final separator: empty is the root folder of the drive; any
// other text is a Windows name (host code page) as os::HostPath reads it.
std::string LogFolderFrom(const std::string& value) {
  if (value.empty()) return os::DriveRoot();
  return os::WithTrailingSlash(os::HostPath(os::AnsiToUtf8(value)));
}

template <class Read>
void ReadOr(Read read) {
  try {
    read();
  } catch (...) {
    // The default stays.
  }
}

}  // namespace

DiagnosticSettings ReadDiagnosticSettings() {
  DiagnosticSettings s;
  reg::Result<reg::Key> key = reg::Registry().Open(reg::Root::LocalMachine, kWebSrvKey, reg::Access::ReadWrite,
                                                   reg::OpenMode::CreateIfMissing);
  if (!key) {
    s.logFolder = os::TempFolder();
    return s;
  }
  ReadOr([&] { s.monitorLevel = int(int8_t(key->ReadInteger("SqlMonitor") & 0xFF)); });
  ReadOr([&] { s.monitorUsers = key->ReadString("SqlMonUser").substr(0, 255); });
  s.logFolder = os::TempFolder();
  ReadOr([&] { s.logFolder = LogFolderFrom(key->ReadString("TmpFileDir").substr(0, 200)); });
  ReadOr([&] { s.sessionRegistration = (key->ReadInteger("TunningID") & 0xFF) == 1; });
  return s;
}

const DiagnosticSettings& Diagnostics() {
  static const DiagnosticSettings settings = ReadDiagnosticSettings();
  return settings;
}

}  // namespace frame
