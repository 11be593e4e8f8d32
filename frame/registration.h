// Registration of a server module's class in the registry (HKEY_CLASSES_ROOT): the type library, the
// class with its in-process server path and threading model, the ProgID, the version and type
// library of the class, the application-server component category, the AppID and the transports.
#pragma once
#include <string>

#include "frame/server_class.h"

namespace frame {

// S_OK, or E_FAIL when an entry cannot be written (nothing is written then).
HRESULT RegisterServer(const ServerClass& serverClass, const std::string& modulePath);
// Removes the entries in the reverse order; S_OK, or E_FAIL when the registry cannot be written.
HRESULT UnregisterServer(const ServerClass& serverClass);

// The platform's application-server component category.
extern const GUID CATID_ApplicationServers;  // {13E85B3C-9508-11D2-AB63-00C04FA35CFA}

}  // namespace frame
