// Port output of print jobs: the printer control sequences and the four port operations, all on the
// one library-wide port handle PortFile. Each returns why it failed (empty on success) and never raises.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/os/printer_port.h"

namespace printserver {

// ESC/P: ESC @ initialises the printer; ESC M and ESC P select 12 and 10 characters per inch.
inline constexpr std::string_view kPrinterInit = "\x1B@";
inline constexpr std::string_view kPitch2 = "\x1BM";
inline constexpr std::string_view kPitch3 = "\x1BP";
inline constexpr std::string_view kClosingW = "\x1Bw";
inline constexpr std::string_view kClosingM = "\x1Bm";

// The pitch sequence of a pitch code (2, 3); empty for 0 and any other code.
std::string_view PitchSequence(int pitchCode);

os::PrinterPort& PortFile();

// Binds PortFile to the port and opens it for a job, creating or emptying a file port.
std::string OpenPort(const std::string& port);
// Opens afresh, writes the printer initialisation, closes.
std::string InitPrinter();
// A job's text handed over a piece at a time; an empty piece ends it. A piece that cannot be read
// raises (vcl::Exception), which ends the job there.
using TextPieces = std::function<std::string()>;

// InitPrinter, then opens afresh and writes the pitch sequence and the text, closes.
std::string SendText(const TextPieces& text, int pitchCode);
// Opens afresh, writes the bytes (none for an empty sequence), closes.
std::string SendCommand(std::string_view bytes);
// Ends the job on the port: a network printer's connection is closed.
void EndPortJob();

}  // namespace printserver
