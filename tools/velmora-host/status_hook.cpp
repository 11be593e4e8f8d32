#include "status_hook.h"

namespace host {

remote::StatusBoard& Board() {
  static remote::StatusBoard board;  // made before the modules load, left to the end of the process
  return board;
}

}  // namespace host

extern "C" void velmora_host_status_report(const char* section, const char* json) {
  if (!section || !json) return;
  host::Board().PutModuleStatus(section, json);
}
