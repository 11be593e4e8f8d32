// The client side of the automation ABI, as the tools and tests use it: a ProgID is looked up in the
// registry (ProgID -> CLSID -> InprocServer32), the module is loaded with dlopen, and its class
// factory makes the object.
#pragma once
#include <string>

#include "platform/com/interfaces.h"

namespace com {

struct ClientFailure {
  HRESULT hr = S_OK;
  std::string message;  // Windows-1252; empty when hr succeeded
};

// Loads a server module (kept loaded for the life of the process).
void* LoadServerModule(const std::string& path, ClientFailure& failure);
// The address of one export of a loaded module, or null with the failure filled.
void* ModuleExport(void* module, const char* name, const std::string& path, ClientFailure& failure);

// Creates the object registered under `progId` through the runtime and returns its IDispatch (null on
// failure, with the description the runtime or the module left).
IDispatch* CreateObject(const std::string& progId, ClientFailure& failure);

// The description of the calling thread's error information, if any (taken).
std::string TakeErrorDescription();

}  // namespace com
