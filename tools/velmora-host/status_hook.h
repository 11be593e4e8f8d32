// The host's status board, which its server renders and the loaded modules report to through
// velmora_host_status_report (declared in remote/status_board.h, exported by the executable).
#pragma once
#include "remote/status_board.h"

namespace host {

remote::StatusBoard& Board();

}  // namespace host
