// Zelto.so: load and unload of the card-payment server module, and its four exports. The module is
// linked against the card library, so it does not load without it.
#include <exception>
#include <string>

#include "frame/module_exports.h"
#include "frame/module_info.h"
#include "paymentserver/Zelto00100.h"
#include "platform/os/paths.h"
#include "siteconfig/Srv_Registro.h"

namespace {

frame::TComponentFactory& Factory() {
  static frame::TComponentFactory factory(paymentserver::RdmZeltoClass());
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
}

}  // namespace

VELMORA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return frame::GetClassObject(Factory(), clsid, iid, object);
}
VELMORA_EXPORT HRESULT DllCanUnloadNow() { return frame::CanUnloadNow(); }
VELMORA_EXPORT HRESULT DllRegisterServer() { return frame::RegisterModule(paymentserver::RdmZeltoClass()); }
VELMORA_EXPORT HRESULT DllUnregisterServer() { return frame::UnregisterModule(paymentserver::RdmZeltoClass()); }
