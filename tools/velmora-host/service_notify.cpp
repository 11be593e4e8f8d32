#include "service_notify.h"

#include <systemd/sd-daemon.h>

#include <string>

namespace host {
namespace {

// A status line is one line: a newline would start another assignment in the message.
std::string OneLine(const char* text) {
  std::string line = text ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

}  // namespace

void NotifyReady(std::size_t modules) {
  sd_notifyf(0, "READY=1\nSTATUS=%zu module(s) loaded", modules);
}

void NotifyStopping(const char* signalName) {
  sd_notifyf(0, "STOPPING=1\nSTATUS=%s received, unloading", signalName);
}

}  // namespace host

extern "C" void velmora_host_loop_report(const char* status, int alive) {
  std::string line = host::OneLine(status);
  // WATCHDOG=trigger makes systemd handle the service as if its watchdog had run out.
  sd_notifyf(0, "%s\nSTATUS=%s", alive ? "WATCHDOG=1" : "WATCHDOG=trigger", line.c_str());
}
