// The host's word to systemd, through sd_notify: ready once the modules are loaded, the polling loop's
// reports as watchdog pings and status lines, stopping on a stop signal. Without $NOTIFY_SOCKET (not
// started by systemd, or a unit that is not Type=notify) every call does nothing.
#pragma once
#include <cstddef>

namespace host {

void NotifyReady(std::size_t modules);
void NotifyStopping(const char* signalName);

}  // namespace host

// The polling loop's report (see printserver/loop_report.h): STATUS in UTF-8; ALIVE non-zero feeds the
// watchdog, zero (the loop has ended on a failure) asks systemd to act on the watchdog at once.
extern "C" __attribute__((visibility("default"))) void velmora_host_loop_report(const char* status, int alive);
