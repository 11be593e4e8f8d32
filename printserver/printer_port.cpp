#include "printserver/printer_port.h"

namespace printserver {
namespace {

// One write in its own open and close.
bool WriteFresh(std::string_view bytes) {
  os::PrinterPort& port = PortFile();
  if (!port.Open().empty()) return false;
  bool written = bytes.empty() || port.Write(bytes).empty();
  bool closed = port.Close().empty();
  return written && closed;
}

}  // namespace

std::string_view PitchSequence(int pitchCode) {
  switch (pitchCode) {
    case 2: return kPitch2;
    case 3: return kPitch3;
    default: return {};
  }
}

os::PrinterPort& PortFile() {
  // Used by the polling thread only; never destroyed, so a loop still ending while the process's
  // statics go away finds it intact.
  static os::PrinterPort& port = *new os::PrinterPort;
  return port;
}

bool OpenPort(const std::string& port) { return PortFile().BeginJob(port).empty(); }

bool InitPrinter() { return WriteFresh(kPrinterInit); }

bool SendText(const std::string& text, int pitchCode) {
  if (!InitPrinter()) return false;
  std::string bytes(PitchSequence(pitchCode));
  bytes += text;
  return WriteFresh(bytes);
}

bool SendCommand(std::string_view bytes) { return WriteFresh(bytes); }

void EndPortJob() { PortFile().EndJob(); }

}  // namespace printserver
