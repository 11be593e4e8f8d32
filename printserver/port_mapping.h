// Port mapping: before a job for a printer whose port is mapped to a shared printer (DSENDPORTA not
// empty), the port is connected to that share with the network-use command.
#pragma once
#include <string>

namespace printserver {

class TrdmPrint;

// On the current row of the instance's cdsImpressoras: starts
//   velmora-net use <CDPORTAIMPR> \\<DSENDPORTA> /persistent:yes
// directly (each value one whole argument, no shell), does not wait for it, waits 1000 ms.
// No command and no wait when DSENDPORTA is empty. Failures are logged, never raised.
void DoPortMappings(TrdmPrint& instance);

// The network-use program: $VELMORA_NET when set; else velmora-net beside the running executable;
// else in the bin folder beside the loaded module's folder; else the bare name, searched on PATH.
std::string NetUseProgram();

}  // namespace printserver
