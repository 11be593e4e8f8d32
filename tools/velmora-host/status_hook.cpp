#include "status_hook.h"

namespace host {

remote::StatusBoard& Board() {
  // Never destroyed: a module that stays loaded stops its threads in its own exit handler, and those
  // threads may still report here after the host's static objects are gone.
  static remote::StatusBoard* const board = new remote::StatusBoard;
  return *board;
}

}  // namespace host

extern "C" void velmora_host_status_report(const char* section, const char* json) {
  if (!section || !json) return;
  host::Board().PutModuleStatus(section, json);
}
