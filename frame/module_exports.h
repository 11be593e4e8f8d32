// The four entry points of an in-process server module, shared by both modules. Each module's entry
// file defines the exported C functions and forwards them here.
#pragma once
#include "frame/class_factory.h"

#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace frame {

// For the module's class id, the factory's interface of `iid`; any other class id gives
// CLASS_E_CLASSNOTAVAILABLE and a null result.
HRESULT GetClassObject(TComponentFactory& factory, REFCLSID clsid, REFIID iid, void** object);
HRESULT RegisterModule(const ServerClass& serverClass);
HRESULT UnregisterModule(const ServerClass& serverClass);

}  // namespace frame
