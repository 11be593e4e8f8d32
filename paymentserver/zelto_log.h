// The payment log: "C:\VELMORA\LogZelto" + DDMM + ".txt" on the drive root. The name holds no year,
// so a day's file is appended to again in later years. Every line is its own open-append-close.
#pragma once
#include <string>
#include <string_view>

#include "platform/os/clock.h"

namespace zelto {

std::string PaymentLogPath(const os::LocalTime& day);

// Appends one log line (date and time, " - ", the message) to today's file, creating the file but
// never the folder. Raises vcl::EInOutError when the line cannot be written.
void WriteLog(std::string_view message);

}  // namespace zelto
