#include "printserver/printer_port.h"

#include "platform/vcl/exception.h"

namespace printserver {
namespace {

// One write in its own open and close.
std::string WriteFresh(std::string_view bytes) {
  os::PrinterPort& port = PortFile();
  if (std::string error = port.Open(); !error.empty()) return error;
  std::string written = bytes.empty() ? std::string() : port.Write(bytes);
  std::string closed = port.Close();
  return written.empty() ? closed : written;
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

std::string OpenPort(const std::string& port) { return PortFile().BeginJob(port); }

std::string InitPrinter() { return WriteFresh(kPrinterInit); }

std::string SendText(const TextPieces& text, int pitchCode) {
  if (std::string error = InitPrinter(); !error.empty()) return error;
  os::PrinterPort& port = PortFile();
  if (std::string error = port.Open(); !error.empty()) return error;
  std::string written;
  try {
    std::string piece(PitchSequence(pitchCode));
    do {
      if (!piece.empty()) written = port.Write(piece);
    } while (written.empty() && !(piece = text()).empty());
  } catch (const vcl::Exception& e) {
    written = e.what();
  }
  std::string closed = port.Close();
  return written.empty() ? closed : written;
}

std::string SendCommand(std::string_view bytes) { return WriteFresh(bytes); }

void EndPortJob() { PortFile().EndJob(); }

}  // namespace printserver
