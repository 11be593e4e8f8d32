/*
 * Shared bodies of a module's exported class-object and registration entry points; any exception
 * from registration becomes E_FAIL, so none escapes through the C functions.
 */
#include "frame/module_exports.h"

#include "frame/module_info.h"
#include "frame/registration.h"

namespace frame {

HRESULT GetClassObject(TComponentFactory& factory, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == factory.Class().clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

HRESULT RegisterModule(const ServerClass& serverClass) {
  try {
    return RegisterServer(serverClass, LibraryPath());
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT UnregisterModule(const ServerClass& serverClass) {
  try {
    return UnregisterServer(serverClass);
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace frame
