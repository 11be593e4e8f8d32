// Vopri.so: load and unload of the print server module, and its four exports.
#include <cstdlib>
#include <exception>
#include <string>

#include "frame/module_exports.h"
#include "frame/module_info.h"
#include "platform/os/paths.h"
#include "printserver/Vopri00100.h"
#include "printserver/print_loop.h"
#include "siteconfig/Srv_Registro.h"

namespace {

frame::TComponentFactory& Factory() {
  static frame::TComponentFactory factory(printserver::RdmPrintClass());
  return factory;
}

__attribute__((constructor)) void LoadModule() {
  frame::SetLibraryPath(os::ModulePath(reinterpret_cast<const void*>(&LoadModule)));
  // A configuration that cannot be loaded leaves the module loaded but unable to create objects.
  try {
    siteconfig::LoadSiteSettings();
  } catch (const std::exception& e) {
    frame::SetInitFailure(siteconfig::kLoadFailurePrefix + std::string(e.what()));
  }
  Factory();
  // Every process that loads the print server polls the spool folder; a module that could not load
  // its configuration starts nothing.
  if (frame::InitFailure().empty()) {
    printserver::executeLoop();
    // At exit the loop must stop before static objects go: handlers registered now run before the
    // destructors of everything made so far.
    std::atexit(printserver::StopLoop);
  }
}

// Stops the polling loop between two jobs and lets go of the spool folder.
__attribute__((destructor)) void UnloadModule() { printserver::StopLoop(); }

}  // namespace

VELMORA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return frame::GetClassObject(Factory(), clsid, iid, object);
}
VELMORA_EXPORT HRESULT DllCanUnloadNow() { return frame::CanUnloadNow(); }
VELMORA_EXPORT HRESULT DllRegisterServer() { return frame::RegisterModule(printserver::RdmPrintClass()); }
VELMORA_EXPORT HRESULT DllUnregisterServer() { return frame::UnregisterModule(printserver::RdmPrintClass()); }
