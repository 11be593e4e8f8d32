/*
 * Names the day's payment log from its day and month, and appends each message to it as one
 * timestamped line.
 */
#include "paymentserver/zelto_log.h"

#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "platform/vcl/exception.h"

namespace zelto {

std::string PaymentLogPath(const os::LocalTime& day) {
  return os::OnDrive("C:\\VELMORA\\LogZelto" + os::FormatTime(day, "ddMM") + ".txt");
}

void WriteLog(std::string_view message) {
  os::LocalTime now = os::Now();
  // One clock reading names both the file and the line's stamp.
  os::AppendResult result = os::AppendEntry(PaymentLogPath(now), os::LogLine(now, message));
  if (!result.written) throw vcl::EInOutError(result.error);
}

}  // namespace zelto
