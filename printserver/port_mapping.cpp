#include "printserver/port_mapping.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/vcl/exception.h"
#include "printserver/Vopri00100.h"

namespace printserver {

std::string NetUseProgram() {
  if (const char* fromEnv = std::getenv("VELMORA_NET"); fromEnv && *fromEnv) return fromEnv;
  for (const std::string& folder : {os::FolderOf(os::ExecutablePath()),
                                    os::FolderOf(os::ModulePath(reinterpret_cast<const void*>(&NetUseProgram))) + "../bin/"}) {
    std::string candidate = folder + "velmora-net";
    if (os::IsExecutable(candidate)) return candidate;
  }
  return "velmora-net";
}

void DoPortMappings(TrdmPrint& instance) {
  try {
    std::string mapping = instance.cdsImpressoras->FieldByName("DSENDPORTA").AsString();
    if (mapping.empty()) return;
    std::string port = instance.cdsImpressoras->FieldByName("CDPORTAIMPR").AsString();
    std::string share = "\\\\" + mapping;
    std::string program = NetUseProgram();
    instance.WriteLog(program + " use " + port + " " + share + " /persistent:yes");
    // Started and left alone: a failure to start or a refusal of the command goes unnoticed, and
    // the job is written to the port all the same.
    os::StartProgram(program, {"velmora-net", "use", port, share, "/persistent:yes"});
    os::Sleep(std::chrono::milliseconds(1000));
  } catch (const vcl::Exception& e) {
    instance.WriteLog(std::string("DoPortMappings - ") + e.what());
  }
}

}  // namespace printserver
